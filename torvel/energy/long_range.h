// Long-range energy of a stretch against the whole chain: side-chain/alpha-carbon repulsion,
// packing, side-chain contacts with their counters, clashes, cooperativity, hydrogen bonds.
#pragma once

namespace torvel {

struct Model;

// Long-range energy of residues i1..i2; mode +1 for a trial or whole-chain evaluation (adds its
// contacts to the working counts), -1 for the committed conformation of a move (removes them and
// sets de_co). Also sets the centroid that eshort reads.
float ehb(Model& m, int i1, int i2, int mode);

}  // namespace torvel
