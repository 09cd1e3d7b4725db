// Side-chain geometry of lattice residues kept per residue across calls: a residue's type and two
// bonds give its side-chain offset, normal and bisector, and its bonds rarely change between
// moves. The long-range pairs and the short-range alignment terms read the same entries.
#pragma once

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint32_t

#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/tables.h"
#include "torvel/energy/view.h"

namespace torvel {

// What a side-chain lookup reads, taken from a view once per evaluation: the hot loops then load
// each array's start once per call instead of going through the view's references per residue.
struct SideLookup {
  const int* movable;     // chainm: which residues are on the lattice
  const int* ivec;        // chain1's bonds, with the end copies
  const int* type;        // residue types
  SideOffset* kept;       // the bookkeeping's entries, one per residue
  const Vec3* esg;        // off-lattice side-chain centres (template mode)
  const Vec3* enrm;       // off-lattice normals
  const Vec3* ebis;       // off-lattice bisectors
  const Tables* tab;      // bond frames and side-chain offsets
  int nvec;               // bond vectors, the key's base
};

inline SideLookup side_lookup(EnergyView& ev) {
  return SideLookup{ev.chain.mask.movable.data(), ev.chain.chain.ivec.data(), ev.seq.res_type.data(),
                    ev.bk.side_off.data(),        ev.tpl.esg.data(),         ev.tpl.enrm.data(),
                    ev.tpl.ebis.data(),           &ev.tab,                   ev.tab.nvec};
}

// The entry of lattice residue i for its type and its bonds ivec(i-1), ivec(i) (the end copies
// serve residues 1 and L): kept while those stay the same, built again from the unit bonds when
// they change.
inline const SideOffset& lattice_side(const SideLookup& s, int i) {
  const auto u = static_cast<std::size_t>(i);
  const int a = s.ivec[u - 1], b = s.ivec[u], t = s.type[u];
  const auto key = static_cast<std::uint32_t>((t * s.nvec + a) * s.nvec + b) + 1u;
  SideOffset& o = s.kept[u];
  if (o.key != key) {
    const SideFrame f = s.tab->frame(a, b);
    o.key = key;
    o.off = place(f, s.tab->beta[static_cast<std::size_t>(t)].sg[static_cast<std::size_t>(f.wide)]);
    o.n = f.h;
    o.b = f.d;
  }
  return o;
}

}  // namespace torvel
