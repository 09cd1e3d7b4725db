// Move selection: one uniform draw compared with the cumulative thresholds c1..c9 in order, so
// equal thresholds always select the earliest move.
#include "torvel/moves/step.h"

#include "torvel/moves/end_moves.h"
#include "torvel/moves/local_moves.h"
#include "torvel/run/model.h"

namespace torvel {

namespace {

// The move a draw selects: 1 move2, 2 move3s, 3 move3d, 4 move4s, 5 move4d, 6 move5s, 7 move5d,
// 8 move6, 9 move_n_end, 10 move_c_end.
int choose_move(const Ladder& lad, float r) {
  const auto& c = lad.c;
  for (int k = 1; k <= 9; ++k)
    if (r <= c[static_cast<std::size_t>(k)]) return k;
  return 10;
}

void make_move(Model& m, int k) {
  switch (k) {
    case 1: move2(m); break;
    case 2: move3s(m); break;
    case 3: move3d(m); break;
    case 4: move4s(m); break;
    case 5: move4d(m); break;
    case 6: move5s(m); break;
    case 7: move5d(m); break;
    case 8: move6(m); break;
    case 9: move_n_end(m); break;
    default: move_c_end(m); break;
  }
}

// Whether the chosen move has somewhere to act on a template's chain: a window of movable residues
// of its length, or a movable chain end.
bool template_move_fits(const Model& m, int k) {
  const Start& s = m.start;
  switch (k) {
    case 2:
    case 3: return s.gapmove[3].n_win > 0;
    case 4:
    case 5: return s.gapmove[4].n_win > 0;
    case 6:
    case 7: return s.gapmove[5].n_win > 0;
    case 8: return s.gapmove[6].n_win > 0;
    case 9: return s.n_mov >= 1 && s.mov_list[1] == 1;
    case 10: return s.n_mov >= 1 && s.mov_list[static_cast<std::size_t>(s.n_mov)] == m.cfg.L;
    default: return true;
  }
}

}  // namespace

void run_step(Model& m) { make_move(m, choose_move(m.lad, aranzy(m.rng))); }

void run_template_step(Model& m) {
  const int k = choose_move(m.lad, aranzy(m.rng));
  make_move(m, template_move_fits(m, k) ? k : 1);
}

}  // namespace torvel
