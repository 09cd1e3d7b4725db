// The alpha-carbon positions of the chain, gathered into contiguous arrays as the long-range pair
// loops and the pair memo's snapshot read them.
#pragma once

#include <array>  // std::array

namespace torvel {

struct EnergyView;

// Gathers the positions of residues 1..L into (px, py, pz) (1..L) and returns their centroid,
// summed in residue order.
std::array<float, 3> gather_positions(const EnergyView& ev, float* px, float* py, float* pz);

}  // namespace torvel
