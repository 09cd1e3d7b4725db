// The clash test: integer lattice variant and mixed lattice/off-lattice variant.
#include "torvel/lattice/look.h"

#include <algorithm>  // std::max, std::min
#include <bit>        // std::bit_cast
#include <cassert>    // assert
#include <climits>    // INT_MAX
#include <cstddef>    // std::size_t
#include <cstdint>    // std::uint32_t

#include "torvel/core/clones.h"
#include "torvel/lattice/positions.h"

namespace torvel {

namespace {

// Residues k1..k2 against the lattice point (xi, yi, zi). Differences stay below 5 (L - 1) lattice
// units along a connected chain, so the squared distance fits an int for every accepted length.
// The residues are taken in blocks whose smallest squared distance is compared once: the loop
// over a block has no exit and runs in vector registers, and the result is the same, since
// converting to real keeps the order of the values.
inline bool clash_lattice(const int* x, const int* y, const int* z, int k1, int k2, int xi, int yi, int zi,
                          float dmin2) {
  constexpr int kBlock = 16;
  int k = k1;
  for (; k + kBlock - 1 <= k2; k += kBlock) {
    int nearest = INT_MAX;
#pragma GCC unroll 1  // keep the block a loop, so it is vectorised and not unrolled to scalars
    for (int j = 0; j < kBlock; ++j) {
      const int dx = x[k + j] - xi, dy = y[k + j] - yi, dz = z[k + j] - zi;
      const int d2 = dx * dx + dy * dy + dz * dz;
      nearest = d2 < nearest ? d2 : nearest;
    }
    if (static_cast<float>(nearest) < dmin2) return true;
  }
  for (; k <= k2; ++k) {
    const int dx = x[k] - xi, dy = y[k] - yi, dz = z[k] - zi;
    const int d2 = dx * dx + dy * dy + dz * dz;
    if (static_cast<float>(d2) < dmin2) return true;
  }
  return false;
}

// Built twice: where the processor has AVX2, the blocks multiply eight 32-bit lanes at a time
// (the baseline instruction set has no 32-bit vector multiply); the integer result is the same.
TORVEL_AVX2_CLONES bool look_lattice(const ClashTest& t, int first, int last) {
  const int L = t.L;
  const float dmin2 = t.dmin2;
  const int* x = t.chain.chain.x.data();
  const int* y = t.chain.chain.y.data();
  const int* z = t.chain.chain.z.data();
  for (int i = first; i <= last; ++i) {
    const int xi = x[i], yi = y[i], zi = z[i];
    if (clash_lattice(x, y, z, 1, i - 3, xi, yi, zi, dmin2)) return false;
    if (clash_lattice(x, y, z, std::max(i + 3, last + 1), L, xi, yi, zi, dmin2)) return false;
  }
  return true;
}

// Residue positions as the mixed clash test reads them: the lattice point of `chain1` where the
// mask is 1 or above, `echain1` otherwise. Both position arrays and the mask cover 1..L, so both
// are read for every residue and one is kept, without a branch.
struct MixedRows {
  const int *x, *y, *z, *movable;
  const float *ex, *ey, *ez;
};

// a where `keep_a` has every bit set, b where it is zero: a choice made on the bits, so a loop of
// them has no branch and the lattice point is converted to real for every residue.
inline float pick(std::uint32_t keep_a, float a, float b) {
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & keep_a) | (std::bit_cast<std::uint32_t>(b) & ~keep_a));
}

// Squared distance from residue k to p, the same operations in the same order for every residue.
inline float mixed_d2(const MixedRows& r, int k, Point p) {
  const std::uint32_t on = r.movable[k] >= 1 ? ~0u : 0u;
  const float qx = pick(on, static_cast<float>(r.x[k]), r.ex[k]);
  const float qy = pick(on, static_cast<float>(r.y[k]), r.ey[k]);
  const float qz = pick(on, static_cast<float>(r.z[k]), r.ez[k]);
  const float dx = qx - p.x, dy = qy - p.y, dz = qz - p.z;
  return dx * dx + dy * dy + dz * dz;
}

// Whether residues k..k+kBlock-1 hold a pair that clashes with p and that the flags test, counting
// only residues within k1..k2 when `kWithin` is set. The loop has no exit and runs in vector
// registers (32 flags fill one AVX2 register); every test gives a mask of all ones or zero of the
// same width, so the verdicts combine without narrowing.
constexpr int kBlock = 32;
template <bool kWithin>
inline bool block_clashes(const MixedRows& r, const signed char* flags, int k, int k1, int k2, Point p,
                          float dmin2) {
  int hit = 0;
#pragma GCC unroll 1  // keep the block a loop, so it is vectorised and not unrolled to scalars
  for (int j = 0; j < kBlock; ++j) {
    const int within = !kWithin || (k + j >= k1 && k + j <= k2) ? -1 : 0;
    const int tested = flags[k + j] > 0 ? -1 : 0;
    const int close = mixed_d2(r, k + j, p) < dmin2 ? -1 : 0;
    hit |= within & tested & close;
  }
  return hit != 0;
}

// Residues k1..k2 against the position p of residue i, skipping pairs whose flag is 0 or below.
// `flags` is row i of the pair flags: the flags are symmetric, so flags[k] is the flag of (k, i).
// On a chain of a block or more the range is taken in whole blocks that lie within 1..L. A range
// of a block or more: blocks from k1, the last one ending at k2 and overlapping the one before
// (the result is only whether a clash exists, so testing a pair twice changes nothing). A shorter
// range: one block around it, residues outside the range left out. A chain shorter than a block
// is taken pair by pair.
inline bool clash_mixed(const MixedRows& r, const signed char* flags, int L, int k1, int k2, Point p, float dmin2) {
  if (k1 > k2) return false;
  if (L < kBlock) {
    for (int k = k1; k <= k2; ++k)
      if (flags[k] > 0 && mixed_d2(r, k, p) < dmin2) return true;
    return false;
  }
  if (k2 - k1 + 1 < kBlock) return block_clashes<true>(r, flags, std::min(k1, L - kBlock + 1), k1, k2, p, dmin2);
  for (int k = k1;; k += kBlock) {
    if (k > k2 - kBlock + 1) k = k2 - kBlock + 1;
    if (block_clashes<false>(r, flags, k, k1, k2, p, dmin2)) return true;
    if (k == k2 - kBlock + 1) return false;
  }
}

// Built twice, as the lattice variant: the AVX2 build selects positions and compares eight residues
// at a time; only single-precision subtractions, multiplications and additions without
// contraction, so both builds give the same bits.
TORVEL_AVX2_CLONES bool look_mixed(const ClashTest& t, int first, int last) {
  const int L = t.L;
  const float dmin2 = t.dmin2;
  const Chain& c = t.chain.chain;
  const MixedRows r{c.x.data(),          c.y.data(),          c.z.data(),          t.chain.mask.movable.data(),
                    t.chain.off.ex.data(), t.chain.off.ey.data(), t.chain.off.ez.data()};
  const signed char* flag = t.flags.flag.data();
  const auto row = static_cast<std::size_t>(L + 1);
  for (int i = first; i <= last; ++i) {
    const Point p = pos(t.chain, i);
    const signed char* flags = flag + static_cast<std::size_t>(i) * row;
    if (clash_mixed(r, flags, L, 1, i - 3, p, dmin2)) return false;
    if (clash_mixed(r, flags, L, std::max(i + 3, last + 1), L, p, dmin2)) return false;
  }
  return true;
}

}  // namespace

bool look(const ClashTest& t, int first, int last) {
  if (first > last) return true;
  assert(first >= 1 && last <= t.L);
  return t.lattice_only ? look_lattice(t, first, last) : look_mixed(t, first, last);
}

bool look_by_pair(const ClashTest& t, int first, int last) {
  const int L = t.L;
  const float dmin2 = t.dmin2;
  const Chain& c = t.chain.chain;
  // Squared distance of residues k and i: in integers on the lattice, as positions otherwise.
  const auto d2 = [&](int k, int i) {
    const auto uk = static_cast<std::size_t>(k), ui = static_cast<std::size_t>(i);
    if (t.lattice_only) {
      const int dx = c.x[uk] - c.x[ui], dy = c.y[uk] - c.y[ui], dz = c.z[uk] - c.z[ui];
      return static_cast<float>(dx * dx + dy * dy + dz * dz);
    }
    const Point q = pos(t.chain, k), p = pos(t.chain, i);
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    return dx * dx + dy * dy + dz * dz;
  };
  for (int i = first; i <= last; ++i) {
    for (int k = 1; k <= L; ++k) {
      if (k > i - 3 && k < std::max(i + 3, last + 1)) continue;
      if (!t.lattice_only && t.flags(k, i) <= 0) continue;
      if (d2(k, i) < dmin2) return false;
    }
  }
  return true;
}

}  // namespace torvel
