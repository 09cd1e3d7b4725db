// What template mode measures on a replica's structure: its RMSD to the reference structure, the
// RMSD between candidate decoys, the satisfied hydrogen-bond restraints and the residues in helical
// and extended windows.
#pragma once

#include <span>    // std::span
#include <vector>  // std::vector

#include "torvel/energy/template_records.h"

namespace torvel {

// Lattice units to Angstrom, one single-precision multiplication per coordinate.
inline constexpr float kLatticeToAngstrom = 0.87f;

// The hydrogen-bond restraint pairs p = 1..n_hb (entry 0 unused): residues hb_i(p), hb_j(p) and
// the target distance hb_dist(p), lattice units.
struct HbPairs {
  int n_hb = 0;
  std::span<const int> hb_i, hb_j;
  std::span<const float> hb_dist;
};

// Buffers of the superpositions (3 x n doubles per set, unit weights), grown to the largest set.
struct RmsdScratch {
  std::vector<double> x, y, w;
  void room(int n);
};

// RMSD in Angstrom between a replica (positions in lattice units, residues 1..L at indices 1..L,
// taken times 0.87) and the reference structure (Angstrom, same indexing) over residues
// first..last, after optimal superposition. 0 for an empty range.
float ezyrmsd(std::span<const Vec3> pos, std::span<const Vec3> ref, int first, int last, RmsdScratch& fit);

// Candidate slots of a bin: slot k (1-based) holds 3 x L doubles, the positions of a decoy in
// Angstrom. 1 when slot n lies at least `edge` (RMSD over all L residues after optimal
// superposition) from every slot 1..n-1, with `sum` the sum of those n-1 RMSDs (single precision,
// slot 1 first); else 0, stopping at the first slot that is closer.
int pairrmsd(std::span<const double> cand, int L, int n, float edge, RmsdScratch& fit, float& sum);

// Number of satisfied hydrogen-bond restraints of a replica (positions in lattice units): the
// distance d of the pair, truncated to an integer, lies in 5.2..8.05 and within 0.55 of the target.
int nhbstatis(std::span<const Vec3> pos, const HbPairs& hb);

// Residues c = 3..L-2 of a replica (positions in lattice units, measured in Angstrom) whose window
// c-2..c+2 has all six distances within the tolerance of the ideal: kind 1 helical, 2 extended.
int secalloc(std::span<const Vec3> pos, int L, int kind);

}  // namespace torvel
