// The temperature and divisor ladders and the move-selection thresholds, fixed once per run.
#include "torvel/run/ladder.h"

#include <cmath>  // std::pow

#include "textio/error.h"
#include "torvel/moves/move_mix.h"
#include "torvel/run/model.h"

namespace torvel {

void reset_temperature(Model& m) {
  RunConfig& c = m.cfg;
  float s = c.res[1] + c.rcn1 + c.distres[1];
  if (s < 0.1f) return;
  c.t_max = 0.875f * c.t_max;
  if (c.t_max > 115.0f) c.t_max = 115.0f;
}

void set_temperature(Model& m) {
  const RunConfig& c = m.cfg;
  Ladder& l = m.lad;
  const int n = c.N_rep;
  l.t_rep.assign(static_cast<std::size_t>(n > 0 ? n : 0) + 1, 0.0f);
  l.ats_rep.assign(l.t_rep.size(), 0.0f);
  if (n <= 0) return;
  if (n == 1) {  // a single slot runs at the lowest temperature with the lowest divisor
    l.t_rep[1] = c.t_min;
    l.ats_rep[1] = c.ats_lo;
    return;
  }
  const float q = c.t_max / c.t_min;
  const float e = 1.0f / static_cast<float>(n - 1);
  const float qa = c.ats_hi / c.ats_lo;
  for (int j = 0; j < n; ++j) {
    const float f = static_cast<float>(j) * e;
    l.t_rep[static_cast<std::size_t>(j + 1)] = std::pow(q, f) * c.t_min;
    l.ats_rep[static_cast<std::size_t>(j + 1)] = c.ats_lo * std::pow(qa, f);
  }
}

void set_move_retio(Model& m) {
  const auto& w = m.cfg.moveretio1;
  auto weight = [&w](int member) { return w[static_cast<std::size_t>(member)]; };
  // The sum of the weights in draw order, a shared weight once.
  float s = weight(kMoveWeightMembers[0]);
  for (std::size_t k = 1; k < kMoveWeightMembers.size(); ++k) s += weight(kMoveWeightMembers[k]);
  if (!(s > 0.0f))
    throw textio::InputError(m.files.in_dd.name(), 3, "move weights with a positive sum (record 3)");
  const float o = 1.0f / s;
  // Cumulative thresholds c(1..) of the drawn types but the last, which takes the rest; a type that
  // shares its weight takes half of it.
  auto& c = m.lad.c;
  for (std::size_t d = 0; d + 1 < kDrawnMoveTypes.size(); ++d) {
    const MoveType& t = *kDrawnMoveTypes[d];
    const float part = t.half_weight ? (weight(t.weight) * 0.5f) * o : o * weight(t.weight);
    c[d + 1] = d == 0 ? part : c[d] + part;
  }
}

}  // namespace torvel
