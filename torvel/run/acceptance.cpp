// Acceptance tests on energy differences: moves (metro) and replica exchanges (metro_swap, swap).
#include "torvel/run/acceptance.h"

#include <algorithm>  // std::swap_ranges
#include <cmath>      // std::exp
#include <utility>    // std::swap

#include "torvel/run/model.h"

namespace torvel {

float weight12(Model& m, float de) {
  Ladder& l = m.lad;
  float w;
  if (l.ichos == 1) {
    w = std::exp(-de / l.t_cur);
    l.ichos = 2;
  } else {
    w = std::exp(-square2(de) / l.ats_cur);
    l.ichos = 1;
  }
  return w;
}

void metro(Model& m, float de, int& result) {
  result = kAccept;
  if (de <= 0.0f) return;
  const float r = aranzy(m.rng);  // the draw comes before the weight
  const float w = weight12(m, de);
  if (r > w) result = kReject;
}

int metro_swap(Model& m, int i, int j) {
  const auto& t = m.lad.t_rep;
  const auto& e = m.drv.e_rep;
  const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
  const float exponent = ((-1.0f / t[uj]) + (1.0f / t[ui])) * (e[ui] - e[uj]);
  const float w = std::exp(exponent);
  const float r = aranzy(m.rng);
  return w >= r ? kAccept : kReject;  // an undefined w compares false: no exchange
}

void swap(Model& m, int i, int j) {
  DriverState& d = m.drv;
  const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
  if (metro_swap(m, i, j) == kAccept) {
    d.nswap_acc[ui] += 1.0;
    // Each slot's residues 1..L lie contiguously in the store.
    SlotStore& s = m.sw2;
    const auto n = static_cast<std::ptrdiff_t>(s.L);
    const auto a = static_cast<std::ptrdiff_t>(s.at(1, i)), b = static_cast<std::ptrdiff_t>(s.at(1, j));
    std::swap_ranges(s.xs.begin() + a, s.xs.begin() + a + n, s.xs.begin() + b);
    std::swap_ranges(s.ys.begin() + a, s.ys.begin() + a + n, s.ys.begin() + b);
    std::swap_ranges(s.zs.begin() + a, s.zs.begin() + a + n, s.zs.begin() + b);
    std::swap(d.e_rep[ui], d.e_rep[uj]);
    std::swap(d.trackn[ui], d.trackn[uj]);
  }
  d.nswap_try[ui] += 1.0;
}

}  // namespace torvel
