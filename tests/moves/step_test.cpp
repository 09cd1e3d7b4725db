// Move selection by the thresholds c1..c9, and the moves that have nowhere to act: an empty window
// list or an end count below 1 counts one attempt and changes nothing else.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "tests/moves/example_model.h"
#include "tests/support/tmpdir.h"
#include "torvel/moves/protocol.h"
#include "torvel/moves/step.h"
#include "torvel/core/index.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

constexpr std::array<int, 10> kTypeOfInterval = {kMove2, kMove3s, kMove3d, kMove4s, kMove4d,
                                                 kMove5s, kMove5d, kMove6, kMoveNEnd, kMoveCEnd};

// The move type the thresholds give for a draw r, comparing in order.
int selected(const std::array<float, 10>& c, float r) {
  for (std::size_t k = 1; k <= 9; ++k)
    if (r <= c[k]) return kTypeOfInterval[k - 1];
  return kMoveCEnd;
}

}  // namespace

TEST(RunStep, TheFirstDrawSelectsTheMoveByTheThresholdsInOrder) {
  testsupport::TmpDir dir;
  auto m = testsupport::example_model("villin", dir.str());
  testsupport::load_slot(*m, m->cfg.N_rep);
  const std::array<float, 10> mixes[] = {
      m->lad.c,  // the example's mix: a tenth each, the end moves a tenth each
      {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},    // equal thresholds: move2 only
      {0.0f, 0.0f, 0.0f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.6f, 0.6f},    // move3d, move6, move_c_end
      {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f},    // the two end moves only
  };
  for (const auto& c : mixes) {
    m->lad.c = c;
    m->cnt.reset();
    std::array<double, 13> want{};
    for (int step = 0; step < 400; ++step) {
      Rng twin = m->rng;
      const int type = selected(c, aranzy(twin));
      const Counters before = m->cnt;
      run_step(*m);
      ASSERT_EQ(m->cnt.ntry_type[at(type)], before.ntry_type[at(type)] + 1.0) << "step " << step;
      want[at(type)] += 1.0;
    }
    for (int type = 2; type <= 12; ++type) EXPECT_EQ(m->cnt.ntry_type[at(type)], want[at(type)]) << type;
  }
}

TEST(RunStep, AMoveWithNowhereToActCountsOneAttemptAndDrawsNothingMore) {
  testsupport::TmpDir dir;
  auto m = testsupport::example_model("villin", dir.str());
  testsupport::load_slot(*m, 1);
  for (int n = 2; n <= 6; ++n) m->start.gapmove[at(n)].n_win = 0;
  m->start.n_end_n = 0;
  m->start.n_end_c = 0;
  const Chain start = m->chain1;
  const auto backup1 = m->bk.backup1;
  m->cnt.reset();
  for (int step = 0; step < 300; ++step) {
    Rng twin = m->rng;
    (void)aranzy(twin);  // the selection draw, and nothing after it
    run_step(*m);
    ASSERT_EQ(aranzy(m->rng), aranzy(twin)) << "step " << step;
    twin = m->rng;
  }
  EXPECT_EQ(m->chain1.ivec, start.ivec);
  EXPECT_EQ(m->chain1.x, start.x);
  EXPECT_EQ(m->bk.backup1, backup1);
  double tries = 0.0;
  for (int type : kTypeOfInterval) {
    EXPECT_GT(m->cnt.ntry_type[at(type)], 0.0) << type;
    EXPECT_EQ(m->cnt.nacc_type[at(type)], 0.0) << type;
    tries += m->cnt.ntry_type[at(type)];
  }
  EXPECT_EQ(m->cnt.ntry_rep[1], tries);
  EXPECT_EQ(m->cnt.nacc_rep[1], 0.0);
}
