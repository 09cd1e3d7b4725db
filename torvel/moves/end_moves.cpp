// Chain-end moves. The regrown bonds are drawn one after another from the whole vector set, each
// re-drawn until it forms an allowed pair with the bond it joins, so the new end meets the
// unchanged chain by an allowed pair.
#include "torvel/moves/end_moves.h"

#include <algorithm>  // std::min

#include "torvel/moves/protocol.h"
#include "torvel/lattice/draw_vector.h"
#include "torvel/run/model.h"
#include "torvel/core/index.h"

namespace torvel {


void regrow_n_end(Model& m, int count) {
  const int L = m.cfg.L;
  // A chain of fewer than three residues has no bond after its first one to regrow against.
  const int c = std::min(count, L);
  if (c < 1 || L < 3) {
    count_attempt(m, kMoveNEnd);
    return;
  }
  const int n = static_cast<int>(aranzy(m.rng) * static_cast<float>(c - 1));  // regrows 1..n+1
  const int last = n + 2;
  Chain& c1 = m.chain1;
  const Lattice& lat = m.lat;

  save_stretch(m, 1, last, EndCopy::kFirst);
  for (int k = n + 1; k >= 1; --k) {
    const int after = c1.ivec[at(k + 1)];
    int p;
    do p = draw_vector(m.lat, m.rng);
    while (lat.logica(p, after) == 0);
    c1.ivec[at(k)] = p;
    c1.x[at(k)] = c1.x[at(k + 1)] - lat.vx[at(p)];
    c1.y[at(k)] = c1.y[at(k + 1)] - lat.vy[at(p)];
    c1.z[at(k)] = c1.z[at(k + 1)] - lat.vz[at(p)];
  }
  refresh_end_copy(m, EndCopy::kFirst);
  try_trial(m, kMoveNEnd, 1, last, EndCopy::kFirst);
}

void regrow_c_end(Model& m, int count) {
  const int L = m.cfg.L;
  const int c = std::min(count, L);
  if (c < 1 || L < 3) {
    count_attempt(m, kMoveCEnd);
    return;
  }
  const int s = L - static_cast<int>(aranzy(m.rng) * static_cast<float>(c - 1));  // regrows s..L
  Chain& c1 = m.chain1;
  const Lattice& lat = m.lat;

  save_stretch(m, s - 1, L, EndCopy::kLast);
  for (int k = s; k <= L; ++k) {
    const int before = c1.ivec[at(k - 2)];
    int p;
    do p = draw_vector(m.lat, m.rng);
    while (lat.logica(before, p) == 0);
    c1.ivec[at(k - 1)] = p;
    c1.x[at(k)] = c1.x[at(k - 1)] + lat.vx[at(p)];
    c1.y[at(k)] = c1.y[at(k - 1)] + lat.vy[at(p)];
    c1.z[at(k)] = c1.z[at(k - 1)] + lat.vz[at(p)];
  }
  refresh_end_copy(m, EndCopy::kLast);
  try_trial(m, kMoveCEnd, s - 1, L, EndCopy::kLast);
}

void move_n_end(Model& m) { regrow_n_end(m, m.start.n_end_n); }
void move_c_end(Model& m) { regrow_c_end(m, m.start.n_end_c); }

}  // namespace torvel
