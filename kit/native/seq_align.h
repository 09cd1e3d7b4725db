// Pairwise alignment of residue sequences with a substitution matrix, affine gap costs and free end
// gaps (overhangs of either sequence cost nothing): the compiled aligner torvel-kit loads with ctypes.
#pragma once

#include <cstdint>  // std::int32_t, std::int64_t, std::uint8_t

namespace seqalign {

// How a pair of sequences is scored. matrix: alphabet x alphabet, row-major, the score of residue
// codes x and y at matrix[alphabet * x + y]; sequences hold codes 0..alphabet-1. A gap of g
// residues inside the alignment costs open + g * extend; gaps before the first and after the last
// aligned pair cost nothing.
struct Scoring {
  const std::int32_t* matrix = nullptr;
  std::int32_t alphabet = 0;
  std::int32_t open = 0;
  std::int32_t extend = 0;
};

// Status of an alignment.
enum Status : int { kOk = 0, kBadArgument = 1, kNoMemory = 2 };

// The best alignment of a (n residues) with b (m residues): its score and its aligned pairs (0-based
// index in a, index in b; at most min(n, m) of them, written to pairs as a0 b0 a1 b1 ...).
// Ties are broken the same way every time: a cell takes the diagonal step before a gap in a and a
// gap in a before a gap in b, a gap extends rather than opens, and the alignment ends at the last
// row's largest column, else the last column's largest row, among the best end cells.
Status align(const Scoring& s, const std::uint8_t* a, std::int64_t n, const std::uint8_t* b, std::int64_t m,
             std::int32_t* score, std::int64_t* pairs, std::int64_t* n_pairs);

// The best score of query against each of `count` library sequences, the k-th being
// library[offsets[k] .. offsets[k + 1]) (offsets: count + 1 values, non-decreasing).
Status score_library(const Scoring& s, const std::uint8_t* query, std::int64_t n, const std::uint8_t* library,
                     const std::int64_t* offsets, std::int64_t count, std::int32_t* scores);

}  // namespace seqalign

// The C entry points of the shared library (the arguments of Scoring, then those above, in order);
// each returns a Status.
extern "C" int torvel_align(const std::int32_t* matrix, std::int32_t alphabet, std::int32_t open, std::int32_t extend,
                            const std::uint8_t* a, std::int64_t n, const std::uint8_t* b, std::int64_t m,
                            std::int32_t* score, std::int64_t* pairs, std::int64_t* n_pairs);
extern "C" int torvel_align_scores(const std::int32_t* matrix, std::int32_t alphabet, std::int32_t open,
                                   std::int32_t extend, const std::uint8_t* query, std::int64_t n,
                                   const std::uint8_t* library, const std::int64_t* offsets, std::int64_t count,
                                   std::int32_t* scores);
