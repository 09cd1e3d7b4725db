// Chain-end moves: the range a regrowth may change for a given end count, and the end copy an end
// move leaves behind: its trial's on acceptance, the committed one otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/lattice/tables_fixture.h"
#include "tests/moves/chain_check.h"
#include "tests/moves/example_model.h"
#include "tests/support/tmpdir.h"
#include "torvel/lattice/chain.h"
#include "torvel/moves/end_moves.h"
#include "torvel/moves/protocol.h"
#include "torvel/core/index.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

bool accepted(const Model& m, const Counters& before, int type) {
  return m.cnt.nacc_type[at(type)] != before.nacc_type[at(type)];
}

}  // namespace

TEST(EndMoves, RegrowOnlyTheirRange) {
  testsupport::TmpDir dir;
  auto m = testsupport::example_model("villin", dir.str());
  const int L = m->cfg.L;
  testsupport::load_slot(*m, m->cfg.N_rep);  // hottest slot: most regrowths are accepted
  struct Case {
    int count, most;  // the end's count, and the most residues a regrowth may change
  };
  const Case cases[] = {{1, 1}, {2, 1}, {3, 2}, {5, 4}};
  for (const Case& k : cases) {
    int longest_n = 0, longest_c = 0;
    for (int t = 0; t < 400; ++t) {
      Chain before = m->chain1;
      regrow_n_end(*m, k.count);
      for (int i = k.most + 1; i <= L; ++i) ASSERT_EQ(m->chain1.x[at(i)], before.x[at(i)]) << k.count;
      for (int i = k.most + 1; i < L; ++i) ASSERT_EQ(m->chain1.ivec[at(i)], before.ivec[at(i)]) << k.count;
      for (int i = 1; i <= k.most; ++i)
        if (m->chain1.ivec[at(i)] != before.ivec[at(i)]) longest_n = std::max(longest_n, i);

      before = m->chain1;
      regrow_c_end(*m, k.count);
      for (int i = 1; i <= L - k.most; ++i) ASSERT_EQ(m->chain1.x[at(i)], before.x[at(i)]) << k.count;
      for (int i = 1; i < L - k.most; ++i) ASSERT_EQ(m->chain1.ivec[at(i)], before.ivec[at(i)]) << k.count;
      for (int i = L - k.most; i < L; ++i)
        if (m->chain1.ivec[at(i)] != before.ivec[at(i)]) longest_c = std::max(longest_c, L - i);
      ASSERT_EQ(testsupport::chain_fault(*m), "");
    }
    EXPECT_EQ(longest_n, k.most) << "count " << k.count;
    EXPECT_EQ(longest_c, k.most) << "count " << k.count;
  }
  // A count below 1: one attempt, nothing else.
  m->cnt.reset();
  const Chain before = m->chain1;
  regrow_n_end(*m, 0);
  regrow_c_end(*m, -1);
  EXPECT_EQ(m->chain1.ivec, before.ivec);
  EXPECT_EQ(m->chain1.x, before.x);
  EXPECT_EQ(m->cnt.ntry_type[at(kMoveNEnd)] + m->cnt.ntry_type[at(kMoveCEnd)], 2.0);
  EXPECT_EQ(m->cnt.nacc_type[at(kMoveNEnd)] + m->cnt.nacc_type[at(kMoveCEnd)], 0.0);
}

// Local moves do not refresh the end copies, so an end move may meet a copy that no longer equals
// bond 2 (or bond L-2). The committed bookkeeping was made with that copy (residues 1 and L take
// their side-chain direction from it); a refused end move must leave it, so that the bookkeeping
// still describes the chain, while an accepted one installs its trial's copy.
TEST(EndMoves, ARefusedRegrowthKeepsTheEndCopyTheBookkeepingWasMadeWith) {
  testsupport::TmpDir dir, ref_dir;
  auto m = testsupport::example_model("villin", dir.str());
  auto ref = testsupport::example_model("villin", ref_dir.str());
  const int L = m->cfg.L;
  struct Case {
    int type;
    std::size_t copy, source, next;  // the end copy, the bond it copies, the bond it must allow
  };
  const Case cases[] = {{kMoveNEnd, 0, 2, 1}, {kMoveCEnd, at(L), at(L - 2), at(L - 1)}};
  for (const Case& k : cases) {
    testsupport::load_slot(*m, 1);  // coldest slot: many regrowths are refused
    ref->lad.itemp = 1;
    int refused = 0, taken = 0;
    for (int t = 0; t < 300; ++t) {
      Chain& c = m->chain1;
      if (c.ivec[k.copy] == c.ivec[k.source]) {
        // Make the copy stale, as a local move changing the copied bond would, and commit it.
        for (int v = 1; v <= m->lat.nwmax1; ++v) {
          const bool allowed = k.copy == 0 ? m->lat.logica(v, c.ivec[k.next]) : m->lat.logica(c.ivec[k.next], v);
          if (allowed && v != c.ivec[k.source]) {
            c.ivec[k.copy] = v;
            break;
          }
        }
        initial_move(*m);
      }
      const Chain before = c;
      const Counters counted = m->cnt;
      if (k.type == kMoveNEnd)
        regrow_n_end(*m, m->start.n_end_n);
      else
        regrow_c_end(*m, m->start.n_end_c);
      ASSERT_EQ(testsupport::chain_fault(*m), "");
      ref->chain1 = c;
      (void)energy_tot(*ref);
      ASSERT_EQ(m->bk.backup1, ref->bk.backup1) << "after regrowth " << t;
      ASSERT_EQ(m->bk.n_cont0, ref->bk.n_cont0) << "after regrowth " << t;
      ASSERT_EQ(m->bk.sum_sep0, ref->bk.sum_sep0) << "after regrowth " << t;
      ASSERT_EQ(m->bk.e_env0, ref->bk.e_env0) << "after regrowth " << t;
      if (accepted(*m, counted, k.type)) {
        ++taken;
        ASSERT_EQ(c.ivec[k.copy], c.ivec[k.source]) << "accepted regrowth " << t;
      } else {
        ++refused;
        ASSERT_EQ(c.ivec, before.ivec) << "refused regrowth " << t;
      }
    }
    EXPECT_GT(refused, 0) << k.type;
    EXPECT_GT(taken, 0) << k.type;
  }
}

// A chain of one or two residues has no bond after the regrown one to join (its end copies are 0,
// which no pair allows, and a one-residue chain has no residue 2 to grow from): the end moves count
// one attempt and leave the chain alone instead of drawing without end or reading past the chain.
TEST(EndMoves, AChainShorterThanThreeResiduesIsLeftAlone) {
  for (int L : {1, 2}) {
    auto m = std::make_unique<Model>();
    m->cfg.L = L;
    m->cfg.looks[1] = 12.0f;
    m->lat = testsupport::tables(2).lat;
    size_chain_records(*m, L, 1);
    size_stretch_buffer(m->stretch, L);
    m->rng.ranzy = -3;
    (void)aranzy(m->rng);
    m->lad.itemp = 1;
    if (L == 2) m->chain1.x[2] = 4, m->chain1.y[2] = 2, m->chain1.ivec[1] = m->lat.vindex(4, 2, 0);
    const Chain before = m->chain1;
    regrow_n_end(*m, L);
    regrow_c_end(*m, L);
    EXPECT_EQ(m->chain1.ivec, before.ivec) << L;
    EXPECT_EQ(m->chain1.x, before.x) << L;
    EXPECT_EQ(m->cnt.ntry_type[at(kMoveNEnd)], 1.0) << L;
    EXPECT_EQ(m->cnt.ntry_type[at(kMoveCEnd)], 1.0) << L;
  }
}
