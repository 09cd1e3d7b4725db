// Long-range energy of a stretch against the whole chain: side-chain/alpha-carbon repulsion,
// packing, side-chain contacts with their counters, clashes, cooperativity, hydrogen bonds.
#pragma once

#include "torvel/core/vec.h"  // Vec3

namespace torvel {

struct EnergyView;

// Long-range energy of residues i1..i2; mode +1 for a trial or whole-chain evaluation (adds its
// contacts to the working counts), -1 for the committed conformation of a move (removes them and
// sets de_co). Also sets the centroid that eshort reads.
float ehb(EnergyView& ev, int i1, int i2, int mode);
// ehb(m, first, last, 1) for the trial of a move in chain1, with the same result and the same
// effects; the residues next to the stretch take their pairs with the rest of the chain from the
// memo of the committed conformation when it has them.
float ehb_trial(EnergyView& ev, int first, int last);
// ehb(m, i1, i2, -1) for the committed conformation in chain1, with the same result and the same
// effects; the pair terms of each residue are remembered in the bookkeeping's memo while chain1
// stays the same conformation, and replayed from there.
float ehb_committed(EnergyView& ev, int i1, int i2);

// Helix hydrogen-bond score of residues j and i with weight w, d = P(i) - P(j) and the normals
// n(j), n(i).
float energyhba(const EnergyView& ev, int j, int i, float w, const Vec3& d, const Vec3& nj, const Vec3& ni);
// Strand hydrogen-bond score, likewise.
float energyhbb(const EnergyView& ev, int j, int i, float w, const Vec3& d, const Vec3& nj, const Vec3& ni);
// Attractive i,i+4 score centred on residue j for a contact of sequence separation k (0 when k <= 5
// or j is within two residues of a chain end).
float ei5(const EnergyView& ev, int j, int k);
// Cosine of the angle between p2 - p1 and p4 - p3 (0.000001 added to the product of the lengths).
float avv(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4);

}  // namespace torvel
