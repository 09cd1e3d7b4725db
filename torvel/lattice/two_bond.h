// Two-bond alternatives: `mov2` keyed by the pair of bonds replaced, `w2c`/`w2a`/`w2b` keyed by the
// span of two bonds.
//
// The alternatives of an allowed pair (i, k) are exactly the allowed pairs whose vectors add up to
// the same span v(i) + v(k), listed by increasing first vector; the span list of that sum holds the
// same pairs in the same order (for one first vector the second is fixed by the span). So both
// tables read one packed list per span, and a pair finds its list from the sum of its two vectors'
// parts of the span cell, with one bit per pair saying whether it is allowed. For 416 vectors the
// pair lookups touch about 60 KB (the bits and the list offsets) and the lists take 0.5 MB, where
// one fixed-capacity table of alternatives per pair would take over 100 MB; the moves draw from
// these tables many times per attempt, so they stay in the cache.
#pragma once

#include <cassert>  // assert
#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint16_t, std::uint32_t
#include <vector>   // std::vector

namespace torvel {

struct Lattice;

struct TwoBond {
  // One two-bond alternative: first and second bond vector.
  struct Pair {
    std::uint16_t a, b;
  };
  // Where the alternatives of a consecutive pair start in `pairs`, and how many there are.
  struct Slice {
    std::uint32_t first = 0;
    std::uint16_t count = 0;
  };

  static constexpr int kSpan = 10;                // span components lie in -10..10
  static constexpr int kSide = 2 * kSpan + 1;
  static constexpr int kCells = kSide * kSide * kSide;

  int stride = 0;                        // nwmax1 + 1
  std::vector<Pair> pairs;               // every allowed pair, grouped by span, (i outer, k inner)
  std::vector<std::uint32_t> span_at;    // kCells + 1 offsets into `pairs`, one span cell after another
  std::vector<std::uint64_t> allowed_bits;  // bit i * stride + k: logica(i, k) = 1, i, k in 0..nwmax1
  std::vector<int> span_part;            // per vector: its part of the span cell of a pair

  // Largest np2 and w2c, allowed pairs and sum of np2, as reported in out.d.
  int max_np2 = 0, max_w2c = 0, n_pairs = 0;
  long long sum_np2 = 0;

  static int cell(int dx, int dy, int dz) {
    return ((dx + kSpan) * kSide + (dy + kSpan)) * kSide + (dz + kSpan);
  }
  static bool in_span(int dx, int dy, int dz) {
    return dx >= -kSpan && dx <= kSpan && dy >= -kSpan && dy <= kSpan && dz >= -kSpan && dz <= kSpan;
  }

  // Span cell of vectors i and k added: cell() is linear in the components.
  static constexpr int kCellBase = (kSpan * kSide + kSpan) * kSide + kSpan;

  // Whether vector k may follow vector i: `logica`(i, k) = 1.
  bool allowed(int i, int k) const {
    const auto b = static_cast<std::size_t>(i) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(k);
    return ((allowed_bits[b >> 6] >> (b & 63u)) & 1u) != 0;
  }
  // The alternatives of the pair (i, k): its span's list; none when the pair is not allowed.
  Slice slice(int i, int k) const {
    if (!allowed(i, k)) return Slice{};
    const auto c = static_cast<std::size_t>(span_part[static_cast<std::size_t>(i)] + span_part[static_cast<std::size_t>(k)] + kCellBase);
    return Slice{span_at[c], static_cast<std::uint16_t>(span_at[c + 1] - span_at[c])};
  }
  // `np2`(i, k): number of alternatives of the consecutive pair (i, k), 0 when it is not allowed.
  int np2(int i, int k) const { return slice(i, k).count; }
  // `m2a`(i, k, j), `m2b`(i, k, j), j = 1..np2(i, k): the j-th alternative, by increasing first vector.
  int m2a(int i, int k, int j) const { return alternative(i, k, j).a; }
  int m2b(int i, int k, int j) const { return alternative(i, k, j).b; }
  const Pair& alternative(int i, int k, int j) const {
    const Slice s = slice(i, k);
    assert(j >= 1 && j <= s.count);
    return pairs[s.first + static_cast<std::uint32_t>(j - 1)];
  }

  // `w2c`(dx, dy, dz): number of allowed pairs spanning (dx, dy, dz); 0 outside -10..10.
  int w2c(int dx, int dy, int dz) const {
    if (!in_span(dx, dy, dz)) return 0;
    const auto c = static_cast<std::size_t>(cell(dx, dy, dz));
    return static_cast<int>(span_at[c + 1] - span_at[c]);
  }
  // `w2a`, `w2b`(dx, dy, dz, n), n = 1..w2c: the n-th pair of that span, in the order the pairs
  // (i outer, k inner) were met.
  int w2a(int dx, int dy, int dz, int n) const { return span_pair(dx, dy, dz, n).a; }
  int w2b(int dx, int dy, int dz, int n) const { return span_pair(dx, dy, dz, n).b; }
  const Pair& span_pair(int dx, int dy, int dz, int n) const {
    assert(n >= 1 && n <= w2c(dx, dy, dz));
    return pairs[span_at[static_cast<std::size_t>(cell(dx, dy, dz))] + static_cast<std::uint32_t>(n - 1)];
  }
};

// Builds the two-bond tables from the vector set and the allowed-pair table.
void build_two_bond(TwoBond& t, const Lattice& lat);

}  // namespace torvel
