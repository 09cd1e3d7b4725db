// Side-chain geometry of lattice residues kept per residue across calls: a residue's type and two
// bonds give its side-chain offset, normal and bisector, and its bonds rarely change between
// moves. The long-range pairs and the short-range alignment terms read the same entries.
#pragma once

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint32_t

#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/tables.h"
#include "torvel/run/model.h"

namespace torvel {

// The entry of lattice residue i for its type and its bonds ivec(i-1), ivec(i) (the end copies
// serve residues 1 and L): kept while those stay the same, built again from the unit bonds when
// they change.
inline const SideOffset& lattice_side(Model& m, int i) {
  const auto u = static_cast<std::size_t>(i);
  const int a = m.chain1.ivec[u - 1], b = m.chain1.ivec[u], t = m.seq.res_type[u];
  const auto key = static_cast<std::uint32_t>((t * m.tab.nvec + a) * m.tab.nvec + b) + 1u;
  SideOffset& o = m.bk.side_off[u];
  if (o.key != key) {
    const SideFrame f = m.tab.frame(a, b);
    o.key = key;
    o.off = place(f, m.tab.beta[static_cast<std::size_t>(t)].sg[static_cast<std::size_t>(f.wide)]);
    o.n = f.h;
    o.b = f.d;
  }
  return o;
}

}  // namespace torvel
