// Short-range energy of a stretch: local distance scores, local helix and strand geometry, targets,
// zig-zag penalty, restraints, frozen-piece fit and reference-structure terms; refreshes the
// burial factors of the stretch.
#pragma once

#include <vector>  // std::vector

namespace torvel {

struct EnergyView;

// Unweighted sums of the last eshort call, one per term, each started at zero by the call.
struct ShortTerms {
  float ss = 0.0f;   // secondary-structure restraints
  float e13 = 0.0f;  // i,i+2 scores
  float e14 = 0.0f;  // i,i+3 scores
  float e15 = 0.0f;  // i,i+4 scores
  float b = 0.0f;    // local helix/strand bonus
  float a = 0.0f;    // normal and bisector alignment
  float z = 0.0f;    // zig-zag penalty
  float t = 0.0f;    // helix and strand targets
  float f = 0.0f;    // frozen-piece fit
  float g = 0.0f;    // reference distances
  float h = 0.0f;    // reference fit
};

// What eshort keeps between calls besides the shared bookkeeping: the sums of its last call and
// the point sets it hands to the superposition, sized once for a whole chain so that no call
// allocates.
struct ShortRange {
  ShortTerms terms;
  std::vector<double> fit_w;  // unit weights, one per point
  std::vector<double> fit_x;  // the set moved onto the other (reference or set-up positions), 3 x n
  std::vector<double> fit_y;  // current positions, 3 x n
};

// Sizes the superposition scratch for up to L points.
void size_short_range(ShortRange& s, int L);

// Short-range energy of residues i1..i2 (1 <= i1 <= i2 <= L); mode 10 for a whole-chain evaluation,
// +1 / -1 for the trial / committed conformation of a move. Reads the centroid of the preceding
// ehb call. Writes rfac(i1..i2), the per-term sums (ev.esh.terms; eshortenergy1..4 hold the
// restraint, frozen-piece fit, reference fit and reference distance sums), defo_rmsd when a fit is
// made, and the best-fit record when the reference fit finds a lower RMSD.
float eshort(EnergyView& ev, int i1, int i2, int mode);

}  // namespace torvel
