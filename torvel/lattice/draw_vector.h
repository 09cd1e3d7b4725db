// A bond vector drawn uniformly from the lattice's whole set, as the moves that regrow a bond
// draw it.
#pragma once

#include "torvel/core/rng.h"         // Rng, aranzy
#include "torvel/lattice/lattice.h"  // Lattice

namespace torvel {

// Vector number 1..nwmax1: trunc(u * fnwmax) + 1 of one draw u of the stream.
inline int draw_vector(const Lattice& lat, Rng& rng) { return static_cast<int>(aranzy(rng) * lat.fnwmax) + 1; }

}  // namespace torvel
