// Building the two-bond alternative tables.
#include "torvel/lattice/two_bond.h"

#include <algorithm>  // std::max

#include "torvel/lattice/lattice.h"

namespace torvel {

void build_two_bond(TwoBond& t, const Lattice& lat) {
  const int n = lat.nwmax1;
  t.stride = n + 1;
  t.allowed_bits = lat.logica_bits;
  t.span_part.assign(static_cast<std::size_t>(t.stride), 0);
  for (int i = 1; i <= n; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    t.span_part[ui] = (lat.vx[ui] * TwoBond::kSide + lat.vy[ui]) * TwoBond::kSide + lat.vz[ui];
  }
  auto span_cell = [&lat](int i, int k) {
    const auto ui = static_cast<std::size_t>(i), uk = static_cast<std::size_t>(k);
    return static_cast<std::size_t>(TwoBond::cell(lat.vx[ui] + lat.vx[uk], lat.vy[ui] + lat.vy[uk], lat.vz[ui] + lat.vz[uk]));
  };

  // Count the allowed pairs of every span, then lay the span lists out one after another.
  std::vector<std::uint32_t> count(TwoBond::kCells, 0);
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= n; ++k)
      if (lat.logica(i, k) == 1) ++count[span_cell(i, k)];
  t.span_at.assign(TwoBond::kCells + 1, 0);
  for (std::size_t c = 0; c < count.size(); ++c) t.span_at[c + 1] = t.span_at[c] + count[c];
  t.pairs.assign(t.span_at.back(), TwoBond::Pair{0, 0});

  // Fill the span lists in (i outer, k inner) order. Pair (i, k) takes the whole list of its span
  // as its alternatives: they are the allowed pairs of the same sum, by increasing first vector.
  std::vector<std::uint32_t> filled(TwoBond::kCells, 0);
  t.max_np2 = t.max_w2c = t.n_pairs = 0;
  t.sum_np2 = 0;
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= n; ++k) {
      if (lat.logica(i, k) != 1) continue;
      const std::size_t c = span_cell(i, k);
      t.pairs[t.span_at[c] + filled[c]] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(k)};
      ++filled[c];
      t.max_w2c = std::max(t.max_w2c, static_cast<int>(filled[c]));
      const auto np2 = static_cast<std::uint16_t>(count[c]);
      t.sum_np2 += np2;
      ++t.n_pairs;
      t.max_np2 = std::max(t.max_np2, static_cast<int>(np2));
    }
}

}  // namespace torvel
