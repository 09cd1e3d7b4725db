// Chain records: sizing, loading a slot into the working chain, and the rigid-piece pair flags.
#include "torvel/lattice/chain.h"

#include <algorithm>  // std::fill_n

#include "torvel/lattice/lattice.h"
#include "torvel/lattice/positions.h"

namespace torvel {

void reset_excluded(PairFlags& f, int L) {
  f.L = L;
  f.flag.assign(static_cast<std::size_t>(L + 1) * static_cast<std::size_t>(L + 1), 1);
}

void size_chain_records(Chain& c, OffLattice& off, ChainMask& mask, SlotStore& slots, int L, int n_slots) {
  const auto n = static_cast<std::size_t>(L) + 1;
  c.ivec.assign(n, 0);
  c.x.assign(n, 0);
  c.y.assign(n, 0);
  c.z.assign(n, 0);
  off.ex.assign(n, 0.0f);
  off.ey.assign(n, 0.0f);
  off.ez.assign(n, 0.0f);
  mask.movable.assign(n + 10, 0);
  SlotStore& s = slots;
  s.L = L;
  s.n_slots = n_slots < 0 ? 0 : n_slots;
  const std::size_t cells = n * (static_cast<std::size_t>(s.n_slots) + 1);
  s.xs.assign(cells, 0);
  s.ys.assign(cells, 0);
  s.zs.assign(cells, 0);
}

void set_current(Chain& c, const SlotStore& s, int slot, const Lattice& lat, int L) {
  const int r = slot;
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    c.x[u] = s.xr(i, r);
    c.y[u] = s.yr(i, r);
    c.z[u] = s.zr(i, r);
  }
  rebuild_bonds(c, lat, L);
}

void rebuild_bonds(Chain& c, const Lattice& lat, int L) {
  for (int i = 1; i <= L - 1; ++i) {
    const auto u = static_cast<std::size_t>(i);
    c.ivec[u] = lat.vindex(c.x[u + 1] - c.x[u], c.y[u + 1] - c.y[u], c.z[u + 1] - c.z[u]);
  }
  // The end copies stand for the bond before residue 1 and after residue L. A chain of fewer than
  // three residues has no bond 2 to copy: its copies are 0, a vector that no pair allows.
  const auto uL = static_cast<std::size_t>(L);
  c.ivec[0] = L >= 3 ? c.ivec[2] : 0;
  if (L >= 2) c.ivec[uL] = c.ivec[uL - 2];
}

void get_vvv(PairFlags& f, const ChainView& chain, int L, float dmin2) {
  // The chain's arrays taken once: the flag stores below may alias anything, and would make every
  // read through the view's references load them again.
  const ChainArrays a = arrays_of(chain);
  const int* const mv = a.movable;
  for (int i = 1; i <= L; ++i) {
    const int mi = mv[i];
    // A residue in no piece tests every pair: its row is all 1.
    if (mi >= 0) {
      std::fill_n(&f.at(i, 1), L, static_cast<signed char>(1));
      continue;
    }
    for (int j = 1; j <= L; ++j) {
      signed char& e = f.at(i, j);
      e = 1;
      const int mj = mv[j];
      if (mj >= 0) continue;
      if (mi == mj) {
        e = -1;
      } else {
        const Point p = pos(a, i), q = pos(a, j);
        const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        if (dx * dx + dy * dy + dz * dz < dmin2) e = -2;
      }
    }
  }
}

}  // namespace torvel
