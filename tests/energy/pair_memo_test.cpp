// The memo of the committed conformation's long-range pair terms must change nothing: evaluations
// through it give the same bits as the full evaluations, with the same counts and side effects,
// for the committed conformation and for trials that differ from it inside their stretch; and a
// run of moves made through it is the same run, move for move.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/moves/example_model.h"
#include "tests/moves/piece_fixture.h"
#include "tests/support/tmpdir.h"
#include "torvel/energy/bookkeeping.h"
#include "torvel/moves/energy_sequence.h"
#include "torvel/energy/long_range.h"
#include "torvel/moves/step.h"
#include "torvel/core/rng.h"
#include "torvel/core/index.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

// What an ehb call returns and leaves in the working bookkeeping.
struct Outcome {
  std::uint32_t energy;
  std::vector<std::array<int, 4>> n_env;
  int n_cont, sum_sep;
  std::uint32_t de_co, hba, hbb;
  std::array<float, 3> center;
};

Outcome outcome(const Model& m, float e) {
  const Bookkeeping& bk = m.bk;
  return {std::bit_cast<std::uint32_t>(e), bk.n_env,
          bk.n_cont,                       bk.sum_sep,
          std::bit_cast<std::uint32_t>(bk.de_co), std::bit_cast<std::uint32_t>(bk.ehbenergy),
          std::bit_cast<std::uint32_t>(bk.ehbenergy1), bk.center};
}

void expect_same(const Outcome& a, const Outcome& b, const std::string& where) {
  EXPECT_EQ(a.energy, b.energy) << where;
  EXPECT_EQ(a.n_env, b.n_env) << where;
  EXPECT_EQ(a.n_cont, b.n_cont) << where;
  EXPECT_EQ(a.sum_sep, b.sum_sep) << where;
  EXPECT_EQ(a.de_co, b.de_co) << where;
  EXPECT_EQ(a.hba, b.hba) << where;
  EXPECT_EQ(a.hbb, b.hbb) << where;
  EXPECT_EQ(a.center, b.center) << where;
}

// Runs `eval` from the committed counts (and, for the committed conformation, from the trial
// counts left by a previous evaluation) and reports what it gave.
template <class Eval>
Outcome from_counts(Model& m, const std::vector<std::array<int, 4>>& n_env, int n_cont, int sum_sep, Eval&& eval) {
  m.bk.n_env = n_env;
  m.bk.n_cont = n_cont;
  m.bk.sum_sep = sum_sep;
  const float e = eval();
  return outcome(m, e);
}

}  // namespace

// Random stretches of the il2 example's chains, with the chain changing now and then through
// accepted moves: the committed evaluation and a trial made up inside the stretch (any positions
// and bonds there) give the same bits through the memo as in full. Most evaluations must really
// have come from the memo.
TEST(PairMemo, EvaluationsThroughTheMemoEqualFullOnes) {
  testsupport::TmpDir dir;
  auto m = testsupport::example_model("il2", dir.str());
  Model& mm = *m;
  const int L = mm.cfg.L;
  const int nw = mm.lat.nwmax1;
  mm.bk.memo.use = PairMemo::Use::kAlways;
  Rng draws;
  std::int32_t seed = -11;
  (void)aranzy(draws, seed);
  const auto draw = [&](int n) { return static_cast<int>(aranzy(draws, seed) * static_cast<float>(n)); };

  int trials_from_memo = 0, trials = 0;
  for (int slot : {1, mm.cfg.N_rep}) {
    testsupport::load_slot(mm, slot);
    for (int round = 0; round < 400; ++round) {
      // A few moves of the run between checks, some of them accepted at the higher temperature.
      for (int k = 0; k < 20; ++k) run_step(mm);
      const int first = 1 + draw(L), last = std::min(L, first + draw(7));
      const std::string where = "slot " + std::to_string(slot) + " round " + std::to_string(round) + " stretch " +
                                std::to_string(first) + ".." + std::to_string(last);
      restart_working_counts(mm);
      const auto env0 = mm.bk.n_env;
      const int nc0 = mm.bk.n_cont0, ss0 = mm.bk.sum_sep0;

      // The committed conformation, twice through the memo so that the second call writes it down.
      for (int pass = 0; pass < 2; ++pass) {
        const Outcome full = from_counts(mm, env0, nc0, ss0, [&] { return ehb(mm, first, last, -1); });
        const Outcome memo = from_counts(mm, env0, nc0, ss0, [&] { return ehb_committed(mm, first, last); });
        expect_same(full, memo, where + " committed pass " + std::to_string(pass));
      }

      // A trial: new positions and bonds inside the stretch, end copies included at the ends.
      const Chain kept = mm.chain1;
      for (int i = first; i <= last; ++i) {
        mm.chain1.x[at(i)] += draw(7) - 3;
        mm.chain1.y[at(i)] += draw(7) - 3;
        mm.chain1.z[at(i)] += draw(7) - 3;
      }
      for (int b = first; b < last; ++b) mm.chain1.ivec[at(b)] = 1 + draw(nw);
      if (first == 1) mm.chain1.ivec[0] = 1 + draw(nw);
      if (last == L) mm.chain1.ivec[at(L)] = 1 + draw(nw);
      const PairMemo& pm = mm.bk.memo;
      const int ia = std::max(1, first - 1), ib = std::min(last + 1, L);
      trials += 1;
      trials_from_memo += (ia < first && pm.stamp[at(ia)] == pm.epoch) || (ib > last && pm.stamp[at(ib)] == pm.epoch);
      const Outcome full = from_counts(mm, env0, nc0, ss0, [&] { return ehb(mm, first, last, 1); });
      const Outcome memo = from_counts(mm, env0, nc0, ss0, [&] { return ehb_trial(mm, first, last); });
      expect_same(full, memo, where + " trial");
      mm.chain1 = kept;
      restart_working_counts(mm);
      ASSERT_FALSE(::testing::Test::HasFailure()) << where;
    }
  }
  EXPECT_GT(trials_from_memo, trials / 2);
}

// The same il2 run made with and without the memo, at the lowest and the highest temperature:
// after every move the chains, the random stream, the counters and the bookkeeping agree.
TEST(PairMemo, RunsWithAndWithoutTheMemoAreTheSame) {
  testsupport::TmpDir dir_a, dir_b;
  auto a = testsupport::example_model("il2", dir_a.str());
  auto b = testsupport::example_model("il2", dir_b.str());
  a->bk.memo.use = PairMemo::Use::kAlways;
  b->bk.memo.use = PairMemo::Use::kNever;
  for (int slot : {1, a->cfg.N_rep}) {
    testsupport::load_slot(*a, slot);
    testsupport::load_slot(*b, slot);
    for (int step = 0; step < 6000; ++step) {
      run_step(*a);
      run_step(*b);
      const std::string where = "slot " + std::to_string(slot) + " step " + std::to_string(step);
      ASSERT_EQ(a->chain1.x, b->chain1.x) << where;
      ASSERT_EQ(a->chain1.y, b->chain1.y) << where;
      ASSERT_EQ(a->chain1.z, b->chain1.z) << where;
      ASSERT_EQ(a->chain1.ivec, b->chain1.ivec) << where;
      ASSERT_EQ(a->rng.ranzy, b->rng.ranzy) << where;
      ASSERT_EQ(a->cnt.nacc_type, b->cnt.nacc_type) << where;
      ASSERT_EQ(a->cnt.ntry_type, b->cnt.ntry_type) << where;
      ASSERT_EQ(a->bk.n_env, b->bk.n_env) << where;
      ASSERT_EQ(a->bk.backup1, b->bk.backup1) << where;
      ASSERT_EQ(a->bk.n_cont, b->bk.n_cont) << where;
      ASSERT_EQ(a->bk.sum_sep, b->bk.sum_sep) << where;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a->bk.e_env), std::bit_cast<std::uint32_t>(b->bk.e_env)) << where;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a->bk.de_co), std::bit_cast<std::uint32_t>(b->bk.de_co)) << where;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a->bk.ehbenergy), std::bit_cast<std::uint32_t>(b->bk.ehbenergy)) << where;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a->bk.ehbenergy1), std::bit_cast<std::uint32_t>(b->bk.ehbenergy1))
          << where;
      ASSERT_EQ(a->bk.rfac, b->bk.rfac) << where;
    }
  }
  // Both temperatures accepted moves, and the memo brought its snapshot up to date after them,
  // forgetting only what read the change.
  EXPECT_GT(a->bk.memo.updates, 20u);
}

// The same in template mode: villin with rigid pieces at both ends and inside, off their lattice
// points, local moves and after every third one a fragment move of a random piece, which moves
// off-lattice positions and side-chain records the memo must see. After every move the two models
// agree bit for bit.
TEST(PairMemo, TemplateRunsWithAndWithoutTheMemoAreTheSame) {
  testsupport::TmpDir dir_a, dir_b;
  auto a = testsupport::example_model("villin", dir_a.str());
  auto b = testsupport::example_model("villin", dir_b.str());
  a->bk.memo.use = PairMemo::Use::kAlways;
  b->bk.memo.use = PairMemo::Use::kNever;
  const std::vector<testsupport::Piece> pieces = {{1, 7}, {14, 21}, {29, 35}};
  const auto step = [](Model& m, int k) {
    if (k % 4 != 3) return run_step(m);
    const int piece = static_cast<int>(static_cast<float>(m.tpl.n_frozen_pieces) * aranzy(m.rng)) + 1;
    const int motion = static_cast<int>(3.0f * aranzy(m.rng));
    m.tpl.cur_piece = piece;
    m.tpl.e_defo = motion == 2 ? 1 : 3;
    testsupport::fragment_move_of(testsupport::fragment_type(m, piece, motion))(m);
  };
  for (int slot : {1, a->cfg.N_rep}) {
    for (Model* m : {a.get(), b.get()}) {
      testsupport::load_slot(*m, slot);
      testsupport::freeze_pieces(*m, pieces, 0.25f);
    }
    for (int k = 0; k < 8000; ++k) {
      step(*a, k);
      step(*b, k);
      const std::string where = "slot " + std::to_string(slot) + " step " + std::to_string(k);
      ASSERT_EQ(testsupport::image_difference(testsupport::image(*a), testsupport::image(*b)), "") << where;
      ASSERT_EQ(a->rng.ranzy, b->rng.ranzy) << where;
      ASSERT_EQ(a->cnt.ntry_type, b->cnt.ntry_type) << where;
      ASSERT_EQ(a->bk.n_env, b->bk.n_env) << where;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a->bk.e_env), std::bit_cast<std::uint32_t>(b->bk.e_env)) << where;
      ASSERT_EQ(a->bk.rfac, b->bk.rfac) << where;
    }
  }
  // Local and fragment moves were accepted, and the memo kept its snapshot up to date across many.
  EXPECT_GT(a->bk.memo.updates, 20u);
  double fragments = 0.0;
  for (int type = kTranN; type <= kDefoC; ++type) fragments += a->cnt.nacc_type[static_cast<std::size_t>(type)];
  EXPECT_GT(fragments, 10.0);
}
