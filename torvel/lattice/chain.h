// The working chain `chain1`, the per-slot store `sw2`, off-lattice positions `echain1`, the
// lattice mask `chainm` and the clash-test pair flags `excluded`.
#pragma once

#include <vector>  // std::vector

namespace torvel {

struct Chain {};       // `chain1`: ivec(0..L), x, y, z
struct SlotStore {};   // `sw2`: xr, yr, zr (residue, slot)
struct OffLattice {};  // `echain1`: ex, ey, ez
struct ChainMask {};   // `chainm`: movable(1..L+10)

// `excluded`(i, j), i, j in 1..L: 1 test the pair, -1 same rigid piece, -2 pieces already in contact.
struct PairFlags {
  int L = 0;
  std::vector<signed char> flag;  // (L + 1) x (L + 1)
  int operator()(int i, int j) const { return flag[static_cast<std::size_t>(i * (L + 1) + j)]; }
  signed char& at(int i, int j) { return flag[static_cast<std::size_t>(i * (L + 1) + j)]; }
};

// Sizes the flags for residues 1..L and sets every pair to 1.
void reset_excluded(PairFlags& f, int L);

}  // namespace torvel
