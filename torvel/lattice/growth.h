// Greedy growth of a lattice chain along target points: residue 1 at the lattice point nearest its
// target, then each next residue at the end of the bond vector (allowed after the previous one)
// that brings it nearest its target among those the clash rule lets through. The starting
// structures of normal mode and the template chains of template mode grow this way and differ
// only in the clash rule.
#pragma once

#include <cmath>    // std::lround
#include <cstddef>  // std::size_t
#include <vector>   // std::vector

#include "torvel/core/vec.h"          // Vec3
#include "torvel/lattice/lattice.h"  // Lattice

namespace torvel {

// Only growth scores (squared distances to the target) below this can win.
inline constexpr float kNoGrowthScore = 1.0e6f;

// Grows residues 1..L (L >= 1) into x, y, z along the targets w[1..L] (lattice units).
// clear(i, cx, cy, cz): whether residue i may take the lattice point (cx, cy, cz), with residues
// 1..i-1 already placed. Returns 0, or the first residue no allowed vector could place.
template <class Clear>
int grow_greedy(const Lattice& lat, const std::vector<Vec3>& w, int L, std::vector<int>& x, std::vector<int>& y,
                std::vector<int>& z, Clear&& clear) {
  x[1] = static_cast<int>(std::lround(w[1][0]));  // nearest point, halves away from zero
  y[1] = static_cast<int>(std::lround(w[1][1]));
  z[1] = static_cast<int>(std::lround(w[1][2]));
  int prev = 0;
  for (int i = 2; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const int px = x[u - 1], py = y[u - 1], pz = z[u - 1];
    float best = kNoGrowthScore;
    int choice = 0;
    for (int v = 1; v <= lat.nwmax1; ++v) {
      if (i >= 3 && lat.logica(prev, v) == 0) continue;
      const auto uv = static_cast<std::size_t>(v);
      const int cx = px + lat.vx[uv], cy = py + lat.vy[uv], cz = pz + lat.vz[uv];
      const float dx = static_cast<float>(cx) - w[u][0];
      const float dy = static_cast<float>(cy) - w[u][1];
      const float dz = static_cast<float>(cz) - w[u][2];
      const float score = dx * dx + dy * dy + dz * dz;
      // A candidate that cannot beat the best so far is never chosen, clash or not; skipping its
      // clash test leaves the choice unchanged.
      if (!(score < best)) continue;
      if (!clear(i, cx, cy, cz)) continue;
      best = score;
      choice = v;
    }
    if (choice == 0) return i;
    const auto uc = static_cast<std::size_t>(choice);
    x[u] = px + lat.vx[uc];
    y[u] = py + lat.vy[uc];
    z[u] = pz + lat.vz[uc];
    prev = choice;
  }
  return 0;
}

}  // namespace torvel
