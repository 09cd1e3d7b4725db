// Building the bond-vector set, the bond-angle table and the allowed-pair table.
#include "torvel/lattice/lattice.h"

#include <cmath>  // std::sqrt, std::acos

namespace torvel {

void set_lattice_kind(Lattice& lat, int ltype) {
  lat.ltype = ltype;
  if (ltype == 1) {
    lat.r2min = 14;
    lat.r2max = 25;
    lat.nwmax1 = 312;
  } else {
    lat.r2min = 12;
    lat.r2max = 26;
    lat.nwmax1 = 416;
  }
  // Kept just under nwmax1 so that trunc(u * fnwmax) + 1 stays within 1..nwmax1 for every u in [0,
  // 1), even at u close to 1.
  lat.fnwmax = static_cast<float>(lat.nwmax1) - 0.00001f;
}

VectorSetSummary prepare_vectors(Lattice& lat) {
  lat.vx.assign(static_cast<std::size_t>(lat.nwmax1) + 1, 0);
  lat.vy.assign(lat.vx.size(), 0);
  lat.vz.assign(lat.vx.size(), 0);
  // Numbers go up in x, y, z loop order over the -5..5 cube; the cube maps components back to that
  // number, and 0 marks a non-bond.
  lat.vindex_cube.assign(11 * 11 * 11, 0);
  int n = 0;
  float s = 0.0f;
  for (int x = -5; x <= 5; ++x)
    for (int y = -5; y <= 5; ++y)
      for (int z = -5; z <= 5; ++z) {
        int r2 = x * x + y * y + z * z;
        if (r2 < lat.r2min || r2 > lat.r2max) continue;
        ++n;
        if (n > lat.nwmax1) continue;  // cannot happen: the ranges give exactly nwmax1 vectors
        lat.vindex_cube[static_cast<std::size_t>(((x + 5) * 11 + (y + 5)) * 11 + (z + 5))] = n;
        lat.vx[static_cast<std::size_t>(n)] = x;
        lat.vy[static_cast<std::size_t>(n)] = y;
        lat.vz[static_cast<std::size_t>(n)] = z;
        // Adds the length scaled by sqrt(0.7569) = 0.87 per lattice unit, which gives the Angstrom
        // mean returned below.
        s += std::sqrt(static_cast<float>(r2) * 0.7569f);
      }
  return VectorSetSummary{n, s / static_cast<float>(n)};
}

void prepare_neighbors(Lattice& lat) {
  const int n = lat.nwmax1;
  lat.stride = n + 1;
  const std::size_t cells = static_cast<std::size_t>(lat.stride) * static_cast<std::size_t>(lat.stride);
  lat.three_tab.assign(cells, 0.0f);
  // One bit per (i, k) cell, rounded up to whole 64-bit words; row and column 0 stay clear.
  lat.logica_bits.assign((cells + 63) / 64, 0);
  for (int i = 1; i <= n; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    for (int k = 1; k <= n; ++k) {
      const auto uk = static_cast<std::size_t>(k);
      int ax = lat.vx[ui], ay = lat.vy[ui], az = lat.vz[ui];
      int bx = lat.vx[uk], by = lat.vy[uk], bz = lat.vz[uk];
      float a = static_cast<float>(ax * ax + ay * ay + az * az);
      float b = static_cast<float>(bx * bx + by * by + bz * bz);
      int cx = ax + bx, cy = ay + by, cz = az + bz;
      float c = static_cast<float>(cx * cx + cy * cy + cz * cz);
      // c = |a + b|^2 = a + b + 2 a.b, so this is minus the cosine between the vectors, i.e. the
      // angle at the shared residue: k == i gives c = 4a, cosv = -1, 180 degrees.
      float cosv = (a + b - c) / (2.0f * std::sqrt(a * b));
      float angle = std::acos(cosv) * 57.295784f;
      lat.three_tab[ui * static_cast<std::size_t>(lat.stride) + uk] = angle;
      // Both bounds are strict, so a straight continuation (180 degrees) is never allowed.
      if (angle > 65.0f && angle < 165.0f) {
        const std::size_t b = ui * static_cast<std::size_t>(lat.stride) + uk;
        lat.logica_bits[b >> 6] |= std::uint64_t{1} << (b & 63u);
      }
    }
  }
}

}  // namespace torvel
