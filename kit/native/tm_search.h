// TM-score and GDT-TS of C-alpha frames against one reference (residue k paired with residue k),
// searched from fragments of the paired residues: the compiled search torvel-kit loads with ctypes.
#pragma once

#include <cstdint>  // std::int64_t

namespace tmsearch {

// The search's inputs. model: frames x n x 3 (x, y, z of residue 1, then residue 2, ...); ref: n x 3;
// seed_start / seed_length: the first fragments of every frame's searches (0-based start, length).
struct Problem {
  const double* model = nullptr;
  std::int64_t frames = 0;
  std::int64_t n = 0;
  const double* ref = nullptr;
  double norm_length = 0.0;  // the reference's residue count: TM-score, GDT-TS and d0 are normalised by it
  const std::int64_t* seed_start = nullptr;
  const std::int64_t* seed_length = nullptr;
  std::int64_t seeds = 0;
  std::int64_t iterations = 0;  // superpositions on the close pairs after each fragment's, at most
};

// Status of a search.
enum Status : int { kOk = 0, kBadArgument = 1, kNoMemory = 2 };

// For every frame, the largest TM-score and GDT-TS over the superpositions tried: each fragment's,
// then repeatedly the one on the pairs closer than d0_search + 1 (the fragment's own step uses
// d0_search - 1; a set of fewer than 3 pairs is widened by 0.5 Angstrom at a time when n > 3) until
// the set no longer changes or `iterations` superpositions are done. A set that its frame has
// already superposed on, as early or earlier in a search, ends the search: it would only repeat
// superpositions already tried. tm and gdt_ts: frames values each; NaN for a frame with a
// coordinate that is not a finite number (all frames when the reference has one).
Status tm_gdt(const Problem& p, double* tm, double* gdt_ts);

}  // namespace tmsearch

// The C entry point of the shared library (same arguments as Problem, in order); returns a Status.
extern "C" int torvel_tm_gdt(const double* model, std::int64_t frames, std::int64_t n, const double* ref,
                             double norm_length, const std::int64_t* seed_start, const std::int64_t* seed_length,
                             std::int64_t seeds, std::int64_t iterations, double* tm, double* gdt_ts);
