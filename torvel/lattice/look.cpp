// The clash test: integer lattice variant and mixed lattice/off-lattice variant.
#include "torvel/lattice/look.h"

#include <algorithm>  // std::max
#include <cassert>    // assert
#include <climits>    // INT_MAX

#include "torvel/lattice/clones.h"
#include "torvel/lattice/positions.h"
#include "torvel/run/model.h"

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
TORVEL_AVX2_CLONES bool look_lattice(const Model& m, int first, int last) {
  const int L = m.cfg.L;
  const float dmin2 = m.cfg.dmin2();
  const int* x = m.chain1.x.data();
  const int* y = m.chain1.y.data();
  const int* z = m.chain1.z.data();
  for (int i = first; i <= last; ++i) {
    const int xi = x[i], yi = y[i], zi = z[i];
    if (clash_lattice(x, y, z, 1, i - 3, xi, yi, zi, dmin2)) return false;
    if (clash_lattice(x, y, z, std::max(i + 3, last + 1), L, xi, yi, zi, dmin2)) return false;
  }
  return true;
}

// Residues k1..k2 against the position p of residue i, skipping pairs the flags exclude.
inline bool clash_mixed(const Model& m, int i, int k1, int k2, Point p, float dmin2) {
  for (int k = k1; k <= k2; ++k) {
    if (m.excluded(k, i) <= 0) continue;
    const Point q = pos(m, k);
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    if (dx * dx + dy * dy + dz * dz < dmin2) return true;
  }
  return false;
}

bool look_mixed(const Model& m, int first, int last) {
  const int L = m.cfg.L;
  const float dmin2 = m.cfg.dmin2();
  for (int i = first; i <= last; ++i) {
    const Point p = pos(m, i);
    if (clash_mixed(m, i, 1, i - 3, p, dmin2)) return false;
    if (clash_mixed(m, i, std::max(i + 3, last + 1), L, p, dmin2)) return false;
  }
  return true;
}

}  // namespace

bool look(const Model& m, int first, int last) {
  if (first > last) return true;
  assert(first >= 1 && last <= m.cfg.L);
  return m.cfg.initialinput == 1 ? look_lattice(m, first, last) : look_mixed(m, first, last);
}

}  // namespace torvel
