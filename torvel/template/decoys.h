// The decoy store of one template: low-temperature structures collected into bins of RMSD to the
// reference structure, with the per-bin counters, the kept lists of the selection and its limits.
#pragma once

#include <array>        // std::array
#include <cstddef>      // std::size_t
#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "torvel/template/decoy_metrics.h"
#include "torvel/energy/template_records.h"

namespace torvel {

struct Model;
struct Rng;

// Limits of one template's store. The store grows as decoys come and stops collecting at a limit.
inline constexpr int kMaxDecoys = 20000;         // decoys of one template
inline constexpr int kMaxCollectedPerBin = 10000;
inline constexpr int kMaxKeptPerBin = 5000;
inline constexpr int kMaxCandidateSlots = 10000;
// Bins whose edge is computed at the start of template mode (0..200); n_bins is at most 199 so
// that the counter lines of trajinfo hold at most 200 numbers.
inline constexpr int kEdgeBins = 201;
inline constexpr int kMaxBins = 199;

// A decoy kept by the selection: its running output number in the template and its decoy number.
struct KeptDecoy {
  int i_tr = 0;
  int d = 0;
};

// Why a template stopped collecting (none while it still collects).
enum class DecoyLimit { kNone, kDecoys, kCollectedPerBin, kKeptPerBin };

struct DecoyStore {
  int L = 0, n_bins = 0;
  float bin_width = 0.0f;
  // `armsinfo`: minimum RMSD between two kept decoys of bin b, bins 0..200.
  std::array<float, kEdgeBins> bin_edge{};
  // Per-bin counters, bins 0..n_bins-1, with the totals at index n_bins.
  std::vector<int> n_all, n_dcy, cnt_col;
  std::vector<float> bin_rmsd_sum;  // sum, after selection the mean, of the accepted pair RMSDs
  std::vector<int> bin_npair;

  // Decoys 1..ndcy in collection order: one entry per decoy after an unused entry 0, and in coord0
  // L positions per decoy (Angstrom) from decoy 1 on; read them through xyz(d).
  int ndcy = 0;
  std::vector<Vec3> coord0;
  std::vector<float> dcyrmsd, energ, dsec, eva;
  std::vector<int> ncycl, nhbond;
  std::vector<std::array<int, 2>> secdcy;  // residues in helical and in extended windows

  std::vector<std::vector<int>> ndord0;       // per bin: decoys collected, in collection order
  std::vector<std::vector<KeptDecoy>> ndord;  // per bin: decoys kept, in the order kept
  int i_tr = 0;                                // kept decoys of the template so far

  float dsec_max = 0.0f;
  int last_bin = -1;  // -1: no structure examined yet in this template
  float last_rmsd = 0.0f;

  DecoyLimit limit = DecoyLimit::kNone;  // the first limit reached in this template
  bool limit_told = false;               // whether the limit was written out

  // Scratch of the superpositions: candidate slots (3 x L doubles each) and two fit sets.
  std::vector<double> cand;
  RmsdScratch fit;
  // The positions of the replica being examined, lattice units, residues 1..L at indices 1..L.
  std::vector<Vec3> examined;

  // Positions of decoy d (1..ndcy), residues 1..L at indices 0..L-1.
  std::span<const Vec3> xyz(int d) const {
    return {coord0.data() + static_cast<std::size_t>(d - 1) * static_cast<std::size_t>(L), static_cast<std::size_t>(L)};
  }
};

// bin_edge(b) = (b + 1) L bin_width 0.001 for b = 0..200, once at the start of template mode.
void set_bin_edges(DecoyStore& s, int L, float bin_width);

// Empties the store and zeroes the counters for a new template with n_bins bins (0..kMaxBins).
void reset_decoys(DecoyStore& s, int L, int n_bins, float bin_width);

// What one examined structure carries into the store: its RMSD to the reference structure, its
// positions (lattice units, residues 1..L at indices 1..L), its energy and the cycle.
struct Examined {
  float rmsd = 0.0f;
  std::span<const Vec3> pos;
  float energy = 0.0f;
  int icycle = 0;
};

// Decoy collection of one structure. Its bin b = int(rmsd / bin_width): a bin of n_bins or more is
// only counted in the total n_all(n_bins). Otherwise the structure is a decoy when b differs from
// the last bin examined (no draw), or, in the same bin, when a draw u < 0.5 succeeds and the RMSD
// differs from the last saved one by more than 0.2 A (the draw is made either way). Once a limit
// is reached the store keeps what it has: the draws and counts go on, so the random stream does
// not depend on the limits. Returns the new decoy's number, or 0.
int collect_decoy(DecoyStore& s, Rng& rng, const Examined& e, const HbPairs& hb);

// The same, and the first time a limit is reached the message on standard error and in out.d.
int collect_decoy(Model& m, const Examined& e, const HbPairs& hb);

// Text of a limit for the messages, naming the template index.
std::string limit_message(DecoyLimit limit, int tmpuse);

// Writes the limit message once per template, to standard error and out.d.
void tell_limit(Model& m);

}  // namespace torvel
