// What the lattice layer reads of the working chain: `ChainView` (the chain, its mask and the
// off-lattice positions) and `ClashTest` (a chain view with the pair flags and the clash distance).
// Built by run/views.h from the run's records; held by reference, so a view is cheap to make and
// sees every change of the records it names.
#pragma once

#include "torvel/lattice/chain.h"  // Chain, ChainMask, OffLattice, PairFlags

namespace torvel {

struct ChainView {
  const Chain& chain;     // chain1: bond vectors and lattice points
  const ChainMask& mask;  // chainm: which residues are on the lattice
  const OffLattice& off;  // echain1: positions of the others
};

struct ClashTest {
  ChainView chain;
  const PairFlags& flags;  // excluded: pairs of one rigid piece, or of pieces already in contact
  int L;                   // residues 1..L
  float dmin2;             // squared clash distance, lattice units
  bool lattice_only;       // every residue on the lattice (initialinput 1): the test runs in integers
};

}  // namespace torvel
