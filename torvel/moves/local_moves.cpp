// Local moves. A pairwise sweep re-draws each pair of neighbouring trial bonds among the allowed
// pairs with the same sum, so the stretch keeps its span; the six-bond translation shifts five
// residues by one lattice step and lets the two outer bonds absorb it.
#include "torvel/moves/local_moves.h"

#include <array>    // std::array
#include <cassert>  // assert
#include <cstdint>  // std::uint32_t

#include "torvel/moves/protocol.h"
#include "torvel/run/model.h"
#include "torvel/core/index.h"

namespace torvel {

void pair_sweep_at(Model& m, int type, int n, int sweeps, int i) {
  Chain& c = m.chain1;
  const Lattice& lat = m.lat;
  const TwoBond& mov2 = m.mov2;
  assert(n >= 2 && n <= 5 && i >= 1 && i + n <= m.cfg.L);

  // t[j + 1] is the trial bond i + j for j = -1..n; the outer two stay the chain's.
  std::array<int, 7> t{};
  for (int j = -1; j <= n; ++j) t[at(j + 1)] = c.ivec[at(i + j)];
  for (int s = 0; s < sweeps; ++s) {
    for (int j = 0; j <= n - 2; ++j) {
      const int a = t[at(j + 1)], b = t[at(j + 2)];
      const int before = t[at(j)], after = t[at(j + 3)];
      const TwoBond::Slice alt = mov2.slice(a, b);
      int p, q;
      for (;;) {
        const TwoBond::Pair& r = mov2.pairs[alt.first + static_cast<std::uint32_t>(draw_index(m.rng, alt.count) - 1)];
        p = r.a;
        if (!mov2.allowed(before, p)) continue;
        q = r.b;
        if (!mov2.allowed(q, after)) continue;
        break;
      }
      t[at(j + 1)] = p;
      t[at(j + 2)] = q;
    }
  }

  bool same = true;
  for (int j = 0; j < n; ++j) same = same && t[at(j + 1)] == c.ivec[at(i + j)];
  if (same) {
    count_attempt(m, type);
    return;
  }

  save_stretch(m, i, i + n, EndCopy::kNone);
  for (int j = 0; j < n; ++j) c.ivec[at(i + j)] = t[at(j + 1)];
  for (int j = 0; j <= n - 2; ++j) {
    const int v = t[at(j + 1)];
    const auto r = at(i + j);
    c.x[r + 1] = c.x[r] + lat.vx[at(v)];
    c.y[r + 1] = c.y[r] + lat.vy[at(v)];
    c.z[r + 1] = c.z[r] + lat.vz[at(v)];
  }
  try_trial(m, type, i, i + n, EndCopy::kNone);
}

void move6_at(Model& m, int i) {
  Chain& c = m.chain1;
  const Lattice& lat = m.lat;
  assert(i >= 1 && i + 6 <= m.cfg.L);

  const int a = c.ivec[at(i)], e = c.ivec[at(i + 5)];
  int dx, dy, dz, fx, fy, fz;
  for (;;) {
    dx = static_cast<int>(aranzy(m.rng) * 2.999999f) - 1;
    dy = static_cast<int>(aranzy(m.rng) * 2.999999f) - 1;
    dz = static_cast<int>(aranzy(m.rng) * 2.999999f) - 1;
    if (dx == 0 && dy == 0 && dz == 0) continue;
    fx = lat.vx[at(a)] + dx;
    fy = lat.vy[at(a)] + dy;
    fz = lat.vz[at(a)] + dz;
    const int f2 = fx * fx + fy * fy + fz * fz;
    if (f2 >= lat.r2min && f2 <= lat.r2max) break;
  }
  const int p = lat.vindex(fx, fy, fz);
  if (lat.logica(c.ivec[at(i - 1)], p) == 0 || lat.logica(p, c.ivec[at(i + 1)]) == 0) {
    count_attempt(m, kMove6);
    return;
  }
  const int gx = lat.vx[at(e)] - dx, gy = lat.vy[at(e)] - dy, gz = lat.vz[at(e)] - dz;
  const int g2 = gx * gx + gy * gy + gz * gz;
  if (g2 < lat.r2min || g2 > lat.r2max) {
    count_attempt(m, kMove6);
    return;
  }
  const int q = lat.vindex(gx, gy, gz);
  if (lat.logica(c.ivec[at(i + 4)], q) == 0 || lat.logica(q, c.ivec[at(i + 6)]) == 0) {
    count_attempt(m, kMove6);
    return;
  }

  save_stretch(m, i, i + 6, EndCopy::kNone);
  c.ivec[at(i)] = p;
  c.ivec[at(i + 5)] = q;
  for (int k = i + 1; k <= i + 5; ++k) {
    c.x[at(k)] += dx;
    c.y[at(k)] += dy;
    c.z[at(k)] += dz;
  }
  try_trial(m, kMove6, i, i + 6, EndCopy::kNone);
}

namespace {

// Draws the window start of an n-bond move; 0 when no window of n + 1 movable residues exists.
int draw_window(Model& m, int n) {
  const Windows& w = m.start.gapmove[at(n)];
  if (w.n_win < 1) return 0;
  return w.win_start[at(draw_index(m.rng, w.n_win))];
}

void pair_sweep(Model& m, int type, int n, int sweeps) {
  const int i = draw_window(m, n);
  if (i == 0) {
    count_attempt(m, type);
    return;
  }
  pair_sweep_at(m, type, n, sweeps, i);
}

}  // namespace

void move2(Model& m) { pair_sweep(m, kMove2, 2, 1); }
void move3s(Model& m) { pair_sweep(m, kMove3s, 3, 1); }
void move3d(Model& m) { pair_sweep(m, kMove3d, 3, 2); }
void move4s(Model& m) { pair_sweep(m, kMove4s, 4, 1); }
void move4d(Model& m) { pair_sweep(m, kMove4d, 4, 2); }
void move5s(Model& m) { pair_sweep(m, kMove5s, 5, 1); }
void move5d(Model& m) { pair_sweep(m, kMove5d, 5, 2); }

void move6(Model& m) {
  const int i = draw_window(m, 6);
  if (i == 0) {
    count_attempt(m, kMove6);
    return;
  }
  move6_at(m, i);
}

}  // namespace torvel
