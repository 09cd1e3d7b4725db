// Checks of the working chain shared by the move tests: a valid lattice chain and its end copies.
#pragma once

#include <string>

#include "torvel/run/model.h"

namespace testsupport {

// Empty when chain1 is a valid lattice chain: every bond 1..L-1 a vector of the set joining its two
// residues, every consecutive pair of ivec(0..L) allowed (the end copies included), and no two
// residues three or more apart closer than dmin2. Otherwise a description of the first fault.
inline std::string chain_fault(const torvel::Model& m) {
  const int L = m.cfg.L;
  const auto& c = m.chain1;
  const auto& lat = m.lat;
  auto u = [](int k) { return static_cast<std::size_t>(k); };
  for (int i = 1; i < L; ++i) {
    const int v = c.ivec[u(i)];
    if (v < 1 || v > lat.nwmax1) return "bond " + std::to_string(i) + " is no vector";
    if (c.x[u(i + 1)] - c.x[u(i)] != lat.vx[u(v)] || c.y[u(i + 1)] - c.y[u(i)] != lat.vy[u(v)] ||
        c.z[u(i + 1)] - c.z[u(i)] != lat.vz[u(v)])
      return "bond " + std::to_string(i) + " does not join its residues";
  }
  for (int i = 1; i <= L; ++i)
    if (lat.logica(c.ivec[u(i - 1)], c.ivec[u(i)]) != 1) return "pair " + std::to_string(i) + " not allowed";
  const float dmin2 = m.cfg.dmin2();
  for (int i = 1; i <= L; ++i)
    for (int k = i + 3; k <= L; ++k) {
      const int dx = c.x[u(i)] - c.x[u(k)], dy = c.y[u(i)] - c.y[u(k)], dz = c.z[u(i)] - c.z[u(k)];
      if (static_cast<float>(dx * dx + dy * dy + dz * dz) < dmin2)
        return "residues " + std::to_string(i) + " and " + std::to_string(k) + " clash";
    }
  return {};
}

}  // namespace testsupport
