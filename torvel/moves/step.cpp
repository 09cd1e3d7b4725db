// Move selection: one uniform draw compared with the cumulative thresholds of the drawn types of
// moves/move_mix.h in order, so equal thresholds always select the earliest move.
#include "torvel/moves/step.h"

#include "torvel/moves/move_mix.h"
#include "torvel/run/model.h"

namespace torvel {

namespace {

// The drawn type a draw selects: the first whose cumulative threshold is not below it, or the last.
const MoveType& choose_move(const Ladder& lad, float r) {
  const auto& c = lad.c;
  for (std::size_t d = 0; d + 1 < kDrawnMoveTypes.size(); ++d)
    if (r <= c[d + 1]) return *kDrawnMoveTypes[d];
  return *kDrawnMoveTypes.back();
}

// Whether the chosen move has somewhere to act on a template's chain: a window of movable residues
// of its length, or a movable chain end.
bool template_move_fits(const Model& m, const MoveType& t) {
  const Start& s = m.start;
  switch (t.needs) {
    case MoveNeeds::kWindow: return s.gapmove[static_cast<std::size_t>(t.window)].n_win > 0;
    case MoveNeeds::kFirstResidue: return s.n_mov >= 1 && s.mov_list[1] == 1;
    case MoveNeeds::kLastResidue: return s.n_mov >= 1 && s.mov_list[static_cast<std::size_t>(s.n_mov)] == m.cfg.L;
    default: return true;
  }
}

}  // namespace

void run_step(Model& m) { choose_move(m.lad, aranzy(m.rng)).move(m); }

void run_template_step(Model& m) {
  const MoveType& t = choose_move(m.lad, aranzy(m.rng));
  (template_move_fits(m, t) ? t : *kDrawnMoveTypes[0]).move(m);
}

}  // namespace torvel
