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

// The entry of lattice residue i for its type and its bonds ivec(i-1), ivec(i) (the end copies
// serve residues 1 and L): kept while those stay the same, built again from the unit bonds when
// they change.
inline const SideOffset& lattice_side(EnergyView& ev, int i) {
  const auto u = static_cast<std::size_t>(i);
  const int a = ev.chain.chain.ivec[u - 1], b = ev.chain.chain.ivec[u], t = ev.seq.res_type[u];
  const auto key = static_cast<std::uint32_t>((t * ev.tab.nvec + a) * ev.tab.nvec + b) + 1u;
  SideOffset& o = ev.bk.side_off[u];
  if (o.key != key) {
    const SideFrame f = ev.tab.frame(a, b);
    o.key = key;
    o.off = place(f, ev.tab.beta[static_cast<std::size_t>(t)].sg[static_cast<std::size_t>(f.wide)]);
    o.n = f.h;
    o.b = f.d;
  }
  return o;
}

}  // namespace torvel
