// Acceptance tests on energy differences: moves (metro) and replica exchanges (metro_swap, swap).
#include "torvel/run/acceptance.h"

#include <cmath>  // std::exp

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

}  // namespace torvel
