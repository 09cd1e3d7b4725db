// A compact self-avoiding lattice walk for tests and benchmarks: each bond an allowed successor of
// the last, each residue at least min_d2 (squared lattice units) from every residue three or more
// back, going nearest to the origin (ties broken by a small generator), restarting when stuck.
#pragma once

#include <climits>  // UINT32_MAX
#include <cstdint>  // std::uint32_t
#include <vector>   // std::vector

#include "torvel/lattice/lattice.h"

namespace testsupport {

// Residues 0..L-1; v[k] is the bond vector from residue k-1 to k (v[0] = 0).
struct CompactWalk {
  std::vector<int> x, y, z, v;
};

inline CompactWalk compact_walk(const torvel::Lattice& lat, int L, float min_d2, std::uint32_t seed) {
  auto at = [](int i) { return static_cast<std::size_t>(i); };
  for (;;) {
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    CompactWalk w{{0}, {0}, {0}, {0}};
    int prev = static_cast<int>(next() % static_cast<std::uint32_t>(lat.nwmax1)) + 1;
    bool stuck = false;
    while (static_cast<int>(w.x.size()) < L && !stuck) {
      int best = 0;
      std::uint32_t best_key = UINT32_MAX;
      for (int b = 1; b <= lat.nwmax1; ++b) {
        if (!lat.logica(prev, b)) continue;
        const int nx = w.x.back() + lat.vx[at(b)], ny = w.y.back() + lat.vy[at(b)], nz = w.z.back() + lat.vz[at(b)];
        bool clear = true;
        for (std::size_t k = 0; k + 2 < w.x.size() && clear; ++k) {
          const int dx = nx - w.x[k], dy = ny - w.y[k], dz = nz - w.z[k];
          clear = static_cast<float>(dx * dx + dy * dy + dz * dz) >= min_d2;
        }
        if (!clear) continue;
        const auto key = static_cast<std::uint32_t>(nx * nx + ny * ny + nz * nz) * 16u + (next() >> 28);
        if (key < best_key) best_key = key, best = b;
      }
      stuck = best == 0;
      if (stuck) break;
      w.x.push_back(w.x.back() + lat.vx[at(best)]);
      w.y.push_back(w.y.back() + lat.vy[at(best)]);
      w.z.push_back(w.z.back() + lat.vz[at(best)]);
      w.v.push_back(best);
      prev = best;
    }
    if (!stuck) return w;
  }
}

}  // namespace testsupport
