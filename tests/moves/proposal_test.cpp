// Proposals that leave the stretch as it is: counted as one attempt of their type, without the
// clash test or the energy terms being reached.
#include <gtest/gtest.h>

#include <memory>

#include "tests/lattice/tables_fixture.h"
#include "tests/moves/chain_check.h"
#include "torvel/lattice/chain.h"
#include "torvel/moves/local_moves.h"
#include "torvel/moves/protocol.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/core/index.h"

using namespace torvel;

namespace {

// A zig-zag chain a, b, a, b, ... whose pair (a, b) has exactly two alternatives, (a, b) and
// (b, a). Swapping any pair would put a vector after itself, which no pair allows, so every
// re-draw keeps the current pair and every pairwise sweep proposes the chain as it is.
std::unique_ptr<Model> locked_zigzag(int L) {
  auto m = std::make_unique<Model>();
  m->cfg.L = L;
  m->cfg.looks[1] = 12.0f;
  m->cfg.initialinput = 1;
  m->lat = testsupport::tables(2).lat;
  m->mov2 = testsupport::tables(2).mov2;
  size_chain_records(*m, L, 1);
  reset_excluded(m->excluded, L);
  size_stretch_buffer(m->stretch, L);
  m->rng.ranzy = -21;
  (void)aranzy(m->rng);
  m->lad.itemp = 1;
  int a = 0, b = 0;
  for (int i = 1; i <= m->lat.nwmax1 && a == 0; ++i)
    for (int k = 1; k <= m->lat.nwmax1; ++k)
      if (m->mov2.np2(i, k) == 2) {
        a = i, b = k;
        break;
      }
  Chain& c = m->chain1;
  for (int i = 1; i <= L; ++i) {
    c.ivec[at(i)] = i % 2 == 1 ? a : b;
    if (i > 1) {
      const int v = c.ivec[at(i - 1)];
      c.x[at(i)] = c.x[at(i - 1)] + m->lat.vx[at(v)];
      c.y[at(i)] = c.y[at(i - 1)] + m->lat.vy[at(v)];
      c.z[at(i)] = c.z[at(i - 1)] + m->lat.vz[at(v)];
    }
    m->chainm.movable[at(i)] = 1;
  }
  c.ivec[0] = c.ivec[2];
  c.ivec[at(L)] = c.ivec[at(L - 2)];
  return m;
}

}  // namespace

TEST(UnchangedProposal, CountsOneAttemptWithoutClashTestOrEnergy) {
  struct Kind {
    int type, n, sweeps;
  };
  const Kind kinds[] = {{kMove2, 2, 1}, {kMove3s, 3, 1}, {kMove3d, 3, 2}, {kMove4s, 4, 1},
                        {kMove4d, 4, 2}, {kMove5s, 5, 1}, {kMove5d, 5, 2}};
  const int L = 12;
  auto m = locked_zigzag(L);
  ASSERT_EQ(testsupport::chain_fault(*m), "");
  const Chain start = m->chain1;
  // Working state that only the energy evaluation writes: it must survive untouched.
  m->bk.n_env.assign(at(L + 1), {-7, -7, -7, -7});
  m->bk.n_cont = -7;
  m->bk.de_co = -7.0f;
  double tries = 0.0;
  for (const Kind& k : kinds) {
    for (int i = 1; i + k.n <= L; ++i) {
      const Rng before = m->rng;
      pair_sweep_at(*m, k.type, k.n, k.sweeps, i);
      EXPECT_EQ(m->chain1.ivec, start.ivec) << k.type << " at " << i;
      EXPECT_EQ(m->chain1.x, start.x);
      EXPECT_EQ(m->chain1.y, start.y);
      EXPECT_EQ(m->chain1.z, start.z);
      EXPECT_NE(m->rng.ix1, before.ix1) << "the pairs were re-drawn";
    }
    const double n = static_cast<double>(L - k.n);
    EXPECT_EQ(m->cnt.ntry_type[at(k.type)], n) << k.type;
    EXPECT_EQ(m->cnt.nacc_type[at(k.type)], 0.0) << k.type;
    tries += n;
  }
  EXPECT_EQ(m->cnt.ntry_rep[1], tries);
  EXPECT_EQ(m->cnt.nacc_rep[1], 0.0);
  EXPECT_EQ(m->bk.n_env[5][1], -7);
  EXPECT_EQ(m->bk.n_cont, -7);
  EXPECT_EQ(m->bk.de_co, -7.0f);
}
