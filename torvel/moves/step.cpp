// Move selection: one uniform draw compared with the cumulative thresholds c1..c9 in order, so
// equal thresholds always select the earliest move.
#include "torvel/moves/step.h"

#include "torvel/moves/end_moves.h"
#include "torvel/moves/local_moves.h"
#include "torvel/run/model.h"

namespace torvel {

void run_step(Model& m) {
  const float r = aranzy(m.rng);
  const auto& c = m.lad.c;
  if (r <= c[1])
    move2(m);
  else if (r <= c[2])
    move3s(m);
  else if (r <= c[3])
    move3d(m);
  else if (r <= c[4])
    move4s(m);
  else if (r <= c[5])
    move4d(m);
  else if (r <= c[6])
    move5s(m);
  else if (r <= c[7])
    move5d(m);
  else if (r <= c[8])
    move6(m);
  else if (r <= c[9])
    move_n_end(m);
  else
    move_c_end(m);
}

}  // namespace torvel
