// One dynamic programme for the alignment with affine gaps and free end gaps, filled row by row of
// the first sequence; with the step taken at every cell recorded it gives the aligned pairs, without
// it only the score (the library scan, one row of the programme in memory).
#include "kit/native/seq_align.h"

#include <algorithm>  // std::max, std::min
#include <limits>     // std::numeric_limits
#include <new>        // std::bad_alloc
#include <utility>    // std::swap
#include <vector>     // std::vector

namespace seqalign {

namespace {

// Longest sequence and largest score magnitudes accepted: with them no score of the programme,
// including the "no alignment yet" value below minus a gap, leaves the range of a 32-bit integer.
constexpr std::int64_t kMaxLength = std::int64_t{1} << 20;
constexpr std::int32_t kMaxScore = 127;
// Most cells of a programme whose steps are recorded (one byte each).
constexpr std::int64_t kMaxTracedCells = std::int64_t{1} << 32;
// Score of a gap state that cannot be reached (a gap before the first residue of a row or column).
constexpr std::int32_t kUnreachable = std::numeric_limits<std::int32_t>::min() / 2;

// The step into a cell: bits 0-1 the source of its best score (0 diagonal, 1 gap in a, 2 gap in
// b); bit 2 set when its gap-in-a score extends the gap of the cell to the left, bit 3 when its
// gap-in-b score extends the gap of the cell above.
constexpr std::uint8_t kFromGapInA = 1;
constexpr std::uint8_t kFromGapInB = 2;
constexpr std::uint8_t kExtendsGapInA = 4;
constexpr std::uint8_t kExtendsGapInB = 8;

bool valid_scoring(const Scoring& s) {
  if (!s.matrix || s.alphabet < 1 || s.alphabet > 64) return false;
  if (s.open < 0 || s.open > kMaxScore || s.extend < 0 || s.extend > kMaxScore) return false;
  for (std::int32_t k = 0; k < s.alphabet * s.alphabet; ++k)
    if (s.matrix[k] < -kMaxScore || s.matrix[k] > kMaxScore) return false;
  return true;
}

bool valid_sequence(const std::uint8_t* x, std::int64_t n, std::int32_t alphabet) {
  if (n < 0 || n > kMaxLength || (n > 0 && !x)) return false;
  for (std::int64_t i = 0; i < n; ++i)
    if (x[i] >= alphabet) return false;
  return true;
}

// Where the best alignment ends and its score.
struct End {
  std::int64_t i = 0, j = 0;
  std::int32_t score = 0;
};

// Working rows of the programme, sized for the longest b seen.
struct Rows {
  std::vector<std::int32_t> h;      // H of the row above, then of this row, by column 0..m
  std::vector<std::int32_t> f;      // best score ending in a gap in b, by column
  std::vector<std::int32_t> right;  // H of the last column, by row 0..n
};

// H[i][j], the best score of a[0..i) with b[0..j) ending at that cell, is the largest of the
// diagonal step H[i-1][j-1] + s(a[i-1], b[j-1]), the gap in a E[i][j] = max(H[i][j-1] - open -
// extend, E[i][j-1] - extend) and the gap in b F[i][j] = max(H[i-1][j] - open - extend, F[i-1][j] -
// extend). Row 0 and column 0 are 0: an overhang at the start costs nothing. The alignment ends at
// the best cell of the last row or the last column: an overhang at the end costs nothing either.
// steps (when given) receives the step into every cell, row by row, (m + 1) per row.
End fill(const Scoring& s, const std::uint8_t* a, std::int64_t n, const std::uint8_t* b, std::int64_t m, Rows& w,
         std::uint8_t* steps) {
  const std::int32_t open_cost = s.open + s.extend;
  const std::int32_t ext = s.extend;
  const auto width = static_cast<std::size_t>(m) + 1;
  if (w.h.size() < width) w.h.resize(width), w.f.resize(width);
  if (w.right.size() < static_cast<std::size_t>(n) + 1) w.right.resize(static_cast<std::size_t>(n) + 1);
  std::int32_t* h = w.h.data();
  std::int32_t* f = w.f.data();
  std::fill(h, h + width, 0);
  std::fill(f, f + width, kUnreachable);
  w.right[0] = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    const std::int32_t* row = s.matrix + static_cast<std::ptrdiff_t>(s.alphabet) * a[i - 1];
    std::uint8_t* step = steps ? steps + static_cast<std::size_t>(i) * width : nullptr;
    std::int32_t diag = h[0];  // H[i-1][j-1]
    std::int32_t left = 0;     // H[i][j-1]: column 0 is an overhang of a
    std::int32_t e = kUnreachable;
    for (std::int64_t j = 1; j <= m; ++j) {
      std::uint8_t d = 0;
      const std::int32_t e_open = left - open_cost, e_ext = e - ext;
      if (e_ext >= e_open) {
        e = e_ext;
        d |= kExtendsGapInA;
      } else {
        e = e_open;
      }
      const std::int32_t f_open = h[j] - open_cost, f_ext = f[j] - ext;
      std::int32_t fj = f_open;
      if (f_ext >= f_open) {
        fj = f_ext;
        d |= kExtendsGapInB;
      }
      f[j] = fj;
      std::int32_t best = diag + row[b[j - 1]];
      if (best < e || best < fj) {
        if (e >= fj) {
          best = e;
          d |= kFromGapInA;
        } else {
          best = fj;
          d |= kFromGapInB;
        }
      }
      diag = h[j];
      h[j] = best;
      left = best;
      if (step) step[j] = d;
    }
    w.right[static_cast<std::size_t>(i)] = m > 0 ? h[m] : 0;
  }
  // The last row is in h; the end is its largest column with the best score, else the last
  // column's largest row.
  End end{n, m, h[m]};
  for (std::int64_t j = m - 1; j >= 0; --j)
    if (h[j] > end.score) end = End{n, j, h[j]};
  for (std::int64_t i = n - 1; i >= 0; --i)
    if (w.right[static_cast<std::size_t>(i)] > end.score) end = End{i, m, w.right[static_cast<std::size_t>(i)]};
  return end;
}

}  // namespace

Status align(const Scoring& s, const std::uint8_t* a, std::int64_t n, const std::uint8_t* b, std::int64_t m,
             std::int32_t* score, std::int64_t* pairs, std::int64_t* n_pairs) {
  if (!valid_scoring(s) || !valid_sequence(a, n, s.alphabet) || !valid_sequence(b, m, s.alphabet) || !score ||
      !n_pairs || (std::min(n, m) > 0 && !pairs))
    return kBadArgument;
  if ((n + 1) * (m + 1) > kMaxTracedCells) return kNoMemory;
  try {
    Rows w;
    std::vector<std::uint8_t> steps(static_cast<std::size_t>((n + 1) * (m + 1)), 0);
    const End end = fill(s, a, n, b, m, w, steps.data());
    const auto width = static_cast<std::size_t>(m) + 1;
    // Back from the end cell; the state says which score of the cell the path is in.
    enum State { kBest, kGapInA, kGapInB } state = kBest;
    std::int64_t i = end.i, j = end.j, k = 0;
    while (i > 0 && j > 0) {
      const std::uint8_t d = steps[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(j)];
      if (state == kBest) {
        if ((d & 3) == 0) {
          pairs[2 * k] = i - 1;
          pairs[2 * k + 1] = j - 1;
          ++k;
          --i, --j;
        } else {
          state = (d & 3) == kFromGapInA ? kGapInA : kGapInB;
        }
      } else if (state == kGapInA) {
        state = (d & kExtendsGapInA) ? kGapInA : kBest;
        --j;
      } else {
        state = (d & kExtendsGapInB) ? kGapInB : kBest;
        --i;
      }
    }
    // Collected from the end: put them in order.
    for (std::int64_t p = 0, q = k - 1; p < q; ++p, --q) {
      std::swap(pairs[2 * p], pairs[2 * q]);
      std::swap(pairs[2 * p + 1], pairs[2 * q + 1]);
    }
    *score = end.score;
    *n_pairs = k;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return kOk;
}

Status score_library(const Scoring& s, const std::uint8_t* query, std::int64_t n, const std::uint8_t* library,
                     const std::int64_t* offsets, std::int64_t count, std::int32_t* scores) {
  if (!valid_scoring(s) || !valid_sequence(query, n, s.alphabet) || count < 0 || (count > 0 && (!offsets || !scores)))
    return kBadArgument;
  for (std::int64_t k = 0; k < count; ++k) {
    const std::int64_t from = offsets[k], to = offsets[k + 1];
    if (from < 0 || to < from || !valid_sequence(library ? library + from : nullptr, to - from, s.alphabet))
      return kBadArgument;
  }
  try {
    Rows w;
    for (std::int64_t k = 0; k < count; ++k)
      scores[k] = fill(s, query, n, library + offsets[k], offsets[k + 1] - offsets[k], w, nullptr).score;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return kOk;
}

}  // namespace seqalign

extern "C" int torvel_align(const std::int32_t* matrix, std::int32_t alphabet, std::int32_t open, std::int32_t extend,
                            const std::uint8_t* a, std::int64_t n, const std::uint8_t* b, std::int64_t m,
                            std::int32_t* score, std::int64_t* pairs, std::int64_t* n_pairs) {
  return seqalign::align(seqalign::Scoring{matrix, alphabet, open, extend}, a, n, b, m, score, pairs, n_pairs);
}

extern "C" int torvel_align_scores(const std::int32_t* matrix, std::int32_t alphabet, std::int32_t open,
                                   std::int32_t extend, const std::uint8_t* query, std::int64_t n,
                                   const std::uint8_t* library, const std::int64_t* offsets, std::int64_t count,
                                   std::int32_t* scores) {
  return seqalign::score_library(seqalign::Scoring{matrix, alphabet, open, extend}, query, n, library, offsets, count,
                                 scores);
}
