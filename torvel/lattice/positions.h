// Residue positions as the energy terms read them: the lattice point of a residue on the lattice,
// its off-lattice position otherwise, in lattice units.
#pragma once

#include <cstddef>  // std::size_t

#include "torvel/core/vec.h"      // Point
#include "torvel/lattice/view.h"  // ChainView

namespace torvel {

// Position of residue i (1..L): (x, y, z) of `chain1` when movable(i) >= 1, else `echain1`.
inline Point pos(const ChainView& c, int i) {
  const auto u = static_cast<std::size_t>(i);
  if (c.mask.movable[u] >= 1)
    return {static_cast<float>(c.chain.x[u]), static_cast<float>(c.chain.y[u]), static_cast<float>(c.chain.z[u])};
  return {c.off.ex[u], c.off.ey[u], c.off.ez[u]};
}

// The arrays of a chain view taken once, for a loop that reads many positions in one call: each
// read then loads its array's start from here instead of going through the view's references.
struct ChainArrays {
  const int* movable;
  const int* x;
  const int* y;
  const int* z;
  const float* ex;
  const float* ey;
  const float* ez;
};

inline ChainArrays arrays_of(const ChainView& c) {
  return ChainArrays{c.mask.movable.data(), c.chain.x.data(), c.chain.y.data(), c.chain.z.data(),
                     c.off.ex.data(),       c.off.ey.data(),  c.off.ez.data()};
}

// Position of residue i, as pos(ChainView, i).
inline Point pos(const ChainArrays& c, int i) {
  if (c.movable[i] >= 1) return {static_cast<float>(c.x[i]), static_cast<float>(c.y[i]), static_cast<float>(c.z[i])};
  return {c.ex[i], c.ey[i], c.ez[i]};
}

inline float aax(const ChainView& c, int i) {
  const auto u = static_cast<std::size_t>(i);
  return c.mask.movable[u] >= 1 ? static_cast<float>(c.chain.x[u]) : c.off.ex[u];
}
inline float aay(const ChainView& c, int i) {
  const auto u = static_cast<std::size_t>(i);
  return c.mask.movable[u] >= 1 ? static_cast<float>(c.chain.y[u]) : c.off.ey[u];
}
inline float aaz(const ChainView& c, int i) {
  const auto u = static_cast<std::size_t>(i);
  return c.mask.movable[u] >= 1 ? static_cast<float>(c.chain.z[u]) : c.off.ez[u];
}

}  // namespace torvel
