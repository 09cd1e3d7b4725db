// Three-component vectors: `Vec3` for stored coordinates and directions (off-lattice positions,
// side-chain centres, reference structures), `Point` for a residue position as the energy terms
// and the clash test read it. Both in lattice units unless a record says otherwise.
#pragma once

#include <array>  // std::array

namespace torvel {

using Vec3 = std::array<float, 3>;

struct Point {
  float x, y, z;
};

}  // namespace torvel
