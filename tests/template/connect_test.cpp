// Gap repair helpers: the random bond, the clash check of the off-lattice chain, and the failure
// codes of connect when a terminal stretch has nowhere to go.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/template/start_fixture.h"
#include "torvel/run/views.h"

using namespace torvel;
using namespace startfx;

TEST(GetBond, LengthIsExactAndDirectionsUniform) {
  Rng g, copy;
  g.ranzy = -97;
  (void)aranzy(g);
  copy = g;
  const int n = 20000;
  const float len = 3.8f;
  double mean[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
  for (int k = 0; k < n; ++k) {
    float d[3];
    get_bond(g, d[0], d[1], d[2], len);
    ASSERT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), len, 2e-6f * len);
    for (int a = 0; a < 3; ++a) mean[a] += d[a] / len / n, sq[a] += d[a] * d[a] / (len * len) / n;
  }
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(mean[a], 0.0, 0.02) << "axis " << a;
    EXPECT_NEAR(sq[a], 1.0 / 3.0, 0.015) << "axis " << a;
  }
  for (int k = 0; k < 2 * n; ++k) (void)aranzy(copy);
  EXPECT_TRUE(same_stream(g, copy)) << "two draws per bond";
}

TEST(Mcheck, ClashWithinTheDistanceInclusiveSkippingTheResidueItself) {
  auto m = make_model(3, 1, "");
  Start& s = m->start;
  s.work_xyz[1] = {0.0f, 0.0f, 0.0f};
  s.work_xyz[2] = {10.0f, 0.0f, 0.0f};
  s.work_xyz[3] = {kUnplaced, kUnplaced, kUnplaced};
  s.mcheck_dis = 3.1f;
  struct Case {
    int i;
    P3 p;
    int want;
  };
  const std::vector<Case> cases = {
      {3, {3.1f, 0.0f, 0.0f}, 3},          // exactly the clash distance from residue 1
      {3, {3.1001f, 0.0f, 0.0f}, 1},       // just beyond
      {1, {0.5f, 0.0f, 0.0f}, 1},          // residue 1 itself is not an obstacle
      {2, {0.0f, 0.0f, 3.0f}, 3},          // residue 1 is
      {3, {kUnplaced, kUnplaced, kUnplaced - 1.0f}, 1},  // the unplaced marker never clashes
  };
  for (const Case& c : cases)
    EXPECT_EQ(mcheck(*m, c.i, c.p[0], c.p[1], c.p[2]), c.want) << c.i << " " << c.p[0] << " " << c.p[2];
  s.mcheck_dis = 2.8f;
  EXPECT_EQ(mcheck(*m, 3, 3.0f, 0.0f, 0.0f), 1);
}

// A terminal residue whose anchor is caged by twelve residues 3.8 Angstrom around it can never be
// placed: after 100000 clashing draws the 100001st ends the stretch with status 3 (N-terminal) or
// 4 (C-terminal).
TEST(Connect, CagedTerminalStretchFails) {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<P3> cage;
  for (double a : {-1.0, 1.0})
    for (double b : {-t, t}) {
      const double n = std::sqrt(1.0 + t * t) / 3.8;
      cage.push_back({0.0f, static_cast<float>(a / n), static_cast<float>(b / n)});
      cage.push_back({static_cast<float>(a / n), static_cast<float>(b / n), 0.0f});
      cage.push_back({static_cast<float>(b / n), 0.0f, static_cast<float>(a / n)});
    }
  ASSERT_EQ(cage.size(), 12u);
  for (const bool n_term : {true, false}) {
    SCOPED_TRACE(n_term ? "N-terminal" : "C-terminal");
    const int L = 14;
    auto m = make_model(L, 1, "");
    Start& s = m->start;
    const int end = n_term ? 1 : L, anchor = n_term ? 2 : L - 1;
    s.work_xyz[static_cast<std::size_t>(end)] = {kUnplaced, kUnplaced, kUnplaced};
    s.work_xyz[static_cast<std::size_t>(anchor)] = {0.0f, 0.0f, 0.0f};
    int k = 0;
    for (int i = 1; i <= L; ++i)
      if (i != end && i != anchor) s.work_xyz[static_cast<std::size_t>(i)] = cage[static_cast<std::size_t>(k++)];
    Rng copy = m->rng;
    int status = 0;
    connect(*m, end, end, status);
    EXPECT_EQ(status, n_term ? 3 : 4);
    for (int d = 0; d < 2 * 100001; ++d) (void)aranzy(copy);
    EXPECT_TRUE(same_stream(m->rng, copy)) << "100001 bonds drawn";
  }
}
