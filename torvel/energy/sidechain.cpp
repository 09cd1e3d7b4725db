// Side-chain geometry: what the local frame (along-chain, normal, bisector) of a lattice residue
// is built from for every ordered pair of bond vectors (the unit bonds and the bond-angle split),
// and the per-type side-chain centre and C-beta offsets.
#include <cmath>    // std::sqrt
#include <cstdint>  // std::uint64_t
#include <string>  // std::string, std::to_string

#include "textio/reader.h"
#include "torvel/energy/tables.h"
#include "torvel/lattice/lattice.h"

namespace torvel {

namespace {

using V3 = std::array<float, 3>;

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
    for (std::size_t k = 0; k < 3; ++k) rows[w][k] = r.real_within(kMaxEnergyFactor, type + ": offset");
}

}  // namespace

void prepare_frames(Tables& tab, const Lattice& lat) {
  const int nw = lat.nwmax1;
  tab.nvec = nw + 1;
  const auto cells = static_cast<std::size_t>(tab.nvec) * static_cast<std::size_t>(tab.nvec);
  tab.unit_bonds.assign(static_cast<std::size_t>(tab.nvec), V3{0.0f, 0.0f, 0.0f});
  tab.wide_bits.assign((cells + 63) / 64, 0);
  for (int n = 1; n <= nw; ++n) tab.unit_bonds[static_cast<std::size_t>(n)] = unit_bond(lat, n);
  for (int n = 1; n <= nw; ++n)
    for (int k = 1; k <= nw; ++k)
      if (!(lat.three(n, k) < 105.0f)) {
        const auto c = static_cast<std::size_t>(n) * static_cast<std::size_t>(tab.nvec) + static_cast<std::size_t>(k);
        tab.wide_bits[c >> 6] |= std::uint64_t{1} << (c & 63u);
      }
}

void prepare_beta(Tables& tab, textio::TextReader& in, const Lattice& lat) {
  for (int t = 0; t < kResidueTypes; ++t) read_rows(in, tab.beta[static_cast<std::size_t>(t)].sg, t, "side-chain centre");
  for (int t = 0; t < kResidueTypes; ++t) read_rows(in, tab.beta[static_cast<std::size_t>(t)].cb, t, "C-beta");

  prepare_frames(tab, lat);
}

}  // namespace torvel
