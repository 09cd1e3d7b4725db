// Residue positions as the energy terms read them: the lattice point of a residue on the lattice,
// its off-lattice position otherwise, in lattice units.
#pragma once

#include <cstddef>  // std::size_t

#include "torvel/run/model.h"

namespace torvel {

struct Point {
  float x, y, z;
};

// Position of residue i (1..L): (x, y, z) of `chain1` when movable(i) >= 1, else `echain1`.
inline Point pos(const Model& m, int i) {
  const auto u = static_cast<std::size_t>(i);
  if (m.chainm.movable[u] >= 1)
    return {static_cast<float>(m.chain1.x[u]), static_cast<float>(m.chain1.y[u]), static_cast<float>(m.chain1.z[u])};
  return {m.echain1.ex[u], m.echain1.ey[u], m.echain1.ez[u]};
}

inline float aax(const Model& m, int i) {
  const auto u = static_cast<std::size_t>(i);
  return m.chainm.movable[u] >= 1 ? static_cast<float>(m.chain1.x[u]) : m.echain1.ex[u];
}
inline float aay(const Model& m, int i) {
  const auto u = static_cast<std::size_t>(i);
  return m.chainm.movable[u] >= 1 ? static_cast<float>(m.chain1.y[u]) : m.echain1.ey[u];
}
inline float aaz(const Model& m, int i) {
  const auto u = static_cast<std::size_t>(i);
  return m.chainm.movable[u] >= 1 ? static_cast<float>(m.chain1.z[u]) : m.echain1.ez[u];
}

}  // namespace torvel
