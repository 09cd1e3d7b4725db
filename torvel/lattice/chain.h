// The working chain `chain1`, the per-slot store `sw2`, off-lattice positions `echain1`, the
// lattice mask `chainm` and the clash-test pair flags `excluded`.
#pragma once

#include <cassert>  // assert
#include <cstddef>  // std::size_t
#include <vector>   // std::vector

namespace torvel {

struct ChainView;
struct Lattice;

// `chain1`: the conformation being moved. ivec(i) is the bond vector from residue i to i+1 for
// i = 1..L-1; ivec(0) and ivec(L) are the end copies made when a slot is loaded. x, y, z are the
// lattice coordinates of residues 1..L (index 0 unused).
struct Chain {
  std::vector<int> ivec;     // 0..L
  std::vector<int> x, y, z;  // 1..L
};

// `sw2`: the lattice conformation of every replica slot, residues 1..L of slots 1..n_slots. Each
// slot's residues lie contiguously, so loading or storing a slot walks memory in order.
struct SlotStore {
  int L = 0, n_slots = 0;
  std::vector<int> xs, ys, zs;  // (L + 1) entries per slot, slots 0..n_slots (0 unused)

  std::size_t at(int i, int r) const {
    assert(i >= 0 && i <= L && r >= 0 && r <= n_slots);
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(L + 1) + static_cast<std::size_t>(i);
  }
  int& xr(int i, int r) { return xs[at(i, r)]; }
  int& yr(int i, int r) { return ys[at(i, r)]; }
  int& zr(int i, int r) { return zs[at(i, r)]; }
  int xr(int i, int r) const { return xs[at(i, r)]; }
  int yr(int i, int r) const { return ys[at(i, r)]; }
  int zr(int i, int r) const { return zs[at(i, r)]; }
};

// `echain1`: positions of residues whose mask is not positive, lattice units, not rounded.
struct OffLattice {
  std::vector<float> ex, ey, ez;  // 1..L
};

// `chainm`: movable(i) > 0 puts residue i on the lattice; 0 or below takes its position from
// `echain1`, and residues sharing one negative value form one rigid piece. Room for 1..L+10: the
// ten entries past the chain end are marked too, so no window of movable residues runs past it.
struct ChainMask {
  std::vector<int> movable;  // 0..L+10
};

// `excluded`(i, j), i, j in 1..L: 1 test the pair, -1 same rigid piece, -2 pieces already in contact.
// Symmetric, excluded(i, j) == excluded(j, i): the clash test reads the flags of a residue along
// its own row.
struct PairFlags {
  int L = 0;
  std::vector<signed char> flag;  // (L + 1) x (L + 1)
  int operator()(int i, int j) const { return flag[static_cast<std::size_t>(i * (L + 1) + j)]; }
  signed char& at(int i, int j) { return flag[static_cast<std::size_t>(i * (L + 1) + j)]; }
};

// Sizes the flags for residues 1..L and sets every pair to 1.
void reset_excluded(PairFlags& f, int L);

// Sizes the working chain, the off-lattice positions and the mask for residues 1..L and the slot
// store for slots 1..n_slots, all zero.
void size_chain_records(Chain& c, OffLattice& off, ChainMask& mask, SlotStore& slots, int L, int n_slots);

// Loads slot `slot` from the slot store into the working chain of residues 1..L, recomputes its
// bond vectors and makes the end copies ivec(0) = ivec(2), ivec(L) = ivec(L-2). The stored
// conformation must be a lattice chain; a difference that is not a bond vector gives vector number 0.
void set_current(Chain& c, const SlotStore& slots, int slot, const Lattice& lat, int L);

// Recomputes the bond vectors of the working chain (residues 1..L) from its positions, with the
// end copies.
void rebuild_bonds(Chain& c, const Lattice& lat, int L);

// Sets the pair flags from the mask and the current positions: -1 for two residues of one rigid
// piece, -2 for residues of two pieces already closer than dmin2, 1 otherwise.
void get_vvv(PairFlags& f, const ChainView& chain, int L, float dmin2);

}  // namespace torvel
