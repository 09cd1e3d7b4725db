// Side-chain geometry: the local frame (along-chain, normal, bisector) of a lattice residue for
// every ordered pair of bond vectors, and the per-type side-chain centre and C-beta offsets.
#include <cmath>   // std::sqrt
#include <string>  // std::string, std::to_string

#include "textio/reader.h"
#include "torvel/energy/tables.h"
#include "torvel/run/model.h"

namespace torvel {

namespace {

using V3 = std::array<float, 3>;

// v / |v|; the zero vector (a reversal or a straight continuation, pairs that are never looked
// up) stays zero instead of turning into not-a-number.
V3 unit(const V3& v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len == 0.0f) return V3{0.0f, 0.0f, 0.0f};
  return V3{v[0] / len, v[1] / len, v[2] / len};
}

// Bond vector n as a unit vector: integer components times 1 / sqrt(integer squared length).
V3 unit_bond(const Lattice& lat, int n) {
  const auto k = static_cast<std::size_t>(n);
  const int x = lat.vx[k], y = lat.vy[k], z = lat.vz[k];
  const float inv = 1.0f / std::sqrt(static_cast<float>(x * x + y * y + z * z));
  return V3{static_cast<float>(x) * inv, static_cast<float>(y) * inv, static_cast<float>(z) * inv};
}

// Two offset rows of one type: one skipped title record, then six reals (below 105 degrees, then
// 105 degrees or more).
void read_rows(textio::TextReader& in, std::array<std::array<float, 3>, 2>& rows, int t, const char* what) {
  const std::string type = std::string(what) + " of type " + std::to_string(t);
  in.skip(type + ": title record");
  auto r = in.free();
  for (std::size_t w = 0; w < 2; ++w)
    for (std::size_t k = 0; k < 3; ++k) rows[w][k] = r.real(type + ": offset");
}

}  // namespace

void prepare_beta(Model& m) {
  Tables& tab = m.tab;
  textio::TextReader& in = m.files.sidechain;
  for (int t = 0; t < kResidueTypes; ++t) read_rows(in, tab.beta[static_cast<std::size_t>(t)].sg, t, "side-chain centre");
  for (int t = 0; t < kResidueTypes; ++t) read_rows(in, tab.beta[static_cast<std::size_t>(t)].cb, t, "C-beta");

  const Lattice& lat = m.lat;
  const int nw = lat.nwmax1;
  tab.nvec = nw + 1;
  tab.frames.assign(static_cast<std::size_t>(tab.nvec) * static_cast<std::size_t>(tab.nvec), SideFrame{});
  for (int n = 1; n <= nw; ++n) {
    const V3 a = unit_bond(lat, n);
    for (int k = 1; k <= nw; ++k) {
      const V3 b = unit_bond(lat, k);
      SideFrame& f = tab.frames[static_cast<std::size_t>(n) * static_cast<std::size_t>(tab.nvec) + static_cast<std::size_t>(k)];
      f.h = unit(V3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]});
      f.d = unit(V3{a[0] - b[0], a[1] - b[1], a[2] - b[2]});
      f.s = unit(V3{a[0] + b[0], a[1] + b[1], a[2] + b[2]});
      f.wide = lat.three(n, k) < 105.0f ? 0 : 1;
    }
  }
}

}  // namespace torvel
