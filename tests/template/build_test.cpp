// Chain building from a template: the movable regions (gaps, over-long bonds, loops, short frozen
// stretches), sort_ras, whole set-ups on small templates and the stop of an unplaceable template.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/tmpdir.h"
#include "tests/template/template_fixture.h"
#include "torvel/lattice/positions.h"
#include "torvel/core/stop.h"
#include "torvel/run/views.h"

using namespace torvel;
using startfx::P3;
using startfx::helix;

namespace {

// Concatenates the parts in order, so that an expected movable list of several regions can be
// written as a list of ranges.
std::vector<int> join(const std::vector<std::vector<int>>& parts) {
  std::vector<int> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}
std::vector<int> range(int a, int b) { return startfx::range(a, b); }

// A chain along x, 3.8 Angstrom apart, except a 6 Angstrom bond 20-21; then it turns back, so
// that the mean spacing from residue 20 drops below 3.498 at residue 23.
P3 big_bond_chain(int i) {
  // Residue 20 sits at x = 76, so residue 21 at x = 82 gives the single 6.0 Angstrom bond that
  // bond_max later reports. Every other bond is 3.8 long: 21 to 22 along y, and 22 to 23 back
  // along x.
  if (i <= 20) return {3.8f * static_cast<float>(i), 0.0f, 0.0f};
  if (i == 21) return {82.0f, 0.0f, 0.0f};
  if (i == 22) return {82.0f, 3.8f, 0.0f};
  // From residue 23 the chain runs along z, starting at (78.2, 3.8, 0), with 3.8 between
  // neighbours.
  return {78.2f, 3.8f, 3.8f * static_cast<float>(i - 23)};
}

// Every residue gets a position from at, including the gap residues. Only init_aligned = 0 marks a
// residue as not covered by the template.
void set_template(Model& m, const std::vector<int>& gap_residues, P3 (*at)(int)) {
  const int L = m.cfg.L;
  for (int i = 1; i <= L; ++i) {
    m.start.init_aligned[static_cast<std::size_t>(i)] = 1;
    m.start.work_xyz[static_cast<std::size_t>(i)] = at(i);
  }
  for (int i : gap_residues) m.start.init_aligned[static_cast<std::size_t>(i)] = 0;
}

}  // namespace

TEST(SortRas, OrdersAndDropsRepeats) {
  auto m = tplfx::make_model(10);
  const std::vector<int> in = {5, 3, 5, 1, 3, 9, 1};
  m->start.n_mov = static_cast<int>(in.size());
  // mov_list is filled from index 1, and n_mov gives how many entries count.
  for (std::size_t k = 0; k < in.size(); ++k) m->start.mov_list[k + 1] = in[k];
  sort_ras(*m);
  EXPECT_EQ(tplfx::movable_list(*m), (std::vector<int>{1, 3, 5, 9}));
}

// The movable residues of a completed template, case by case.
TEST(SelectMovable, RegionsFromGapsBigBondsLoopsAndShortPieces) {
  // want is the expected movable list in ascending order. loops_used says whether out.d should
  // report the defined movable region. bigbond is the bond-check level, and level 1 skips the
  // big-bond search.
  struct Case {
    const char* name;
    int L;
    std::vector<int> gaps;  // residues the template does not cover
    std::vector<std::pair<int, int>> loops;
    int min_seg;
    int bigbond;
    P3 (*at)(int);
    std::vector<int> want;
    bool loops_used;
  };
  // The loop case shows how loops map to movable regions. The one-residue loops 2, 10 and 70 widen
  // to three residues: 2..4, 8..10 and 68..70. The five-residue loop 30..34 stays as it is. The 9-
  // and 12-residue loops shrink to 41..47 and 57..64. The loops given in the two "no loops" cases
  // are expected to be ignored.
  const std::vector<Case> cases = {
      {"one-residue gap at 5 widens backwards", 20, {5}, {}, 0, 3, helix, range(3, 5), true},
      {"one-residue gap at 2 widens forwards", 20, {2}, {}, 0, 3, helix, range(2, 4), true},
      {"one-residue gap at 1", 20, {1}, {}, 0, 3, helix, range(1, 3), true},
      {"two-residue gaps at the start and inside", 20, {1, 2, 7, 8}, {}, 0, 3, helix, join({range(1, 3), range(6, 8)}), true},
      {"C-terminal gap of three", 20, {18, 19, 20}, {}, 0, 3, helix, range(18, 20), true},
      // Segment 6..8 has exactly min_aligned_seg residues and stays; the frozen stretch 1..2 left
      // by the widened gap is shorter and becomes movable.
      {"segment of exactly min_aligned_seg kept", 20, {5, 9, 10, 11}, {}, 3, 3, helix, join({range(1, 5), range(9, 11)}), true},
      {"shorter segment joins its gaps", 20, {5, 8, 9, 10}, {}, 3, 3, helix, range(5, 10), true},
      {"big bond: region to one past the first normal spacing", 30, {}, {}, 0, 3, big_bond_chain, range(19, 24), true},
      {"big bond at bond-check level 1", 30, {}, {}, 0, 1, big_bond_chain, range(19, 22), true},
      {"loops of 1, 2, 5, 9 and 12 residues", 70, {},
       {{2, 2}, {10, 10}, {20, 21}, {30, 34}, {40, 48}, {55, 66}, {70, 70}}, 0, 3, helix,
       join({range(2, 4), range(8, 10), range(19, 21), range(30, 34), range(41, 47), range(57, 64), range(68, 70)}), true},
      {"two-residue loop at the start", 20, {}, {{1, 2}}, 0, 3, helix, range(1, 3), true},
      {"five gaps: no loops", 40, {5, 12, 19, 26, 33}, {{37, 38}}, 0, 3, helix,
       join({range(3, 5), range(10, 12), range(17, 19), range(24, 26), range(31, 33)}), false},
      {"more than half movable: no loops", 20, range(1, 11), {{15, 15}}, 0, 3, helix, range(1, 11), false},
      {"nothing movable", 20, {}, {}, 0, 3, helix, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TmpDir dir;
    // Each case gets a fresh model and scratch directory, so no movable list or report text
    // carries over between cases.
    auto m = tplfx::make_model(c.L, {.min_seg = c.min_seg, .bigbond = c.bigbond});
    m->files.out = textio::TextWriter(dir.file("out.d"));
    set_template(*m, c.gaps, c.at);
    tplfx::set_loops(*m, c.loops);
    // pass counts the calls made to select_movable. bond_max stays at -1 when no big bond is
    // searched for.
    int pass = 0;
    float bond_max = -1.0f;
    // Console output is captured only to check for the "without moveable points" line, which is
    // expected exactly when want is empty.
    testing::internal::CaptureStdout();
    select_movable(*m, pass, bond_max);
    const std::string out = testing::internal::GetCapturedStdout();
    // The report is buffered and must be flushed before out.d is read back.
    m->files.out.flush();
    EXPECT_EQ(tplfx::movable_list(*m), c.want);
    const std::string report = dir.read("out.d");
    EXPECT_EQ(report.find(" Use defined movable region.\n") != std::string::npos, c.loops_used);
    EXPECT_EQ(c.want.empty(), out == " without moveable points in this template!\n");
    // One call takes pass from 0 to 1, except at bond-check level 1, where it stays at 0.
    EXPECT_EQ(pass, c.bigbond == 1 ? 0 : 1);
    if (c.at == big_bond_chain) {
      EXPECT_EQ(report.find(" big-bonds: 21 20\n") != std::string::npos, c.bigbond != 1);
      EXPECT_FLOAT_EQ(bond_max, c.bigbond == 1 ? -1.0f : 6.0f);
    }
  }
}

TEST(SelectMovable, BigBondsAreReportedOnTheFirstPassOnly) {
  testsupport::TmpDir dir;
  auto m = tplfx::make_model(30);
  m->files.out = textio::TextWriter(dir.file("out.d"));
  set_template(*m, {}, big_bond_chain);
  int pass = 0;
  float bond_max = 0.0f;
  select_movable(*m, pass, bond_max);
  // The second call gives the same region and advances pass to 2. It repeats the region line but
  // not the big-bonds line.
  select_movable(*m, pass, bond_max);
  m->files.out.flush();
  EXPECT_EQ(pass, 2);
  EXPECT_EQ(tplfx::movable_list(*m), range(19, 24));
  EXPECT_EQ(dir.read("out.d"), " big-bonds: 21 20\n Use defined movable region.\n Use defined movable region.\n");
}

// The reference template is complete: no gap repair and no random draw; every replica gets the
// same lattice chain and every frozen residue its exact template position.
TEST(TemplateInitial, CompleteReferenceNeedsNoRepair) {
  const int L = 24;
  // Three replicas let the test check that each of them receives the same chain.
  auto m = tplfx::make_model(L, {.n_rep = 3, .tmpuse = 1});
  for (int i = 1; i <= L; ++i) {
    m->tinfo.tpl_aligned[static_cast<std::size_t>(i)] = 1;
    m->start.read_xyz[static_cast<std::size_t>(i)] = helix(i);
  }
  tplfx::set_loops(*m, {{10, 12}});
  // A copy of the stream, compared afterwards, shows that no random number was drawn.
  const Rng before = m->rng;
  testing::internal::CaptureStdout();
  template_initial(*m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " void loop filling.\n");
  EXPECT_TRUE(startfx::same_stream(before, m->rng));
  EXPECT_EQ(tplfx::movable_list(*m), range(10, 12));
  EXPECT_EQ(m->tpl.n_frozen_pieces, 2);
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    // The loop 10..12 splits the chain into frozen piece 1 (residues 1..9) and piece 2 (residues
    // 13..24). movable[] holds minus the piece number for a frozen residue and 1 for a movable
    // one.
    const int piece = i < 10 ? 1 : i > 12 ? 2 : -1;
    EXPECT_EQ(m->chainm.movable[u], piece > 0 ? -piece : 1) << i;
    EXPECT_EQ(m->tpl.fr_piece[u], piece) << i;
    if (piece < 0) continue;
    // A frozen residue keeps its template point times a fixed scale, and the same value appears in
    // echain1, fr_xyz and each replica.
    const P3 want = {1.1494253f * helix(i)[0], 1.1494253f * helix(i)[1], 1.1494253f * helix(i)[2]};
    EXPECT_EQ((P3{m->echain1.ex[u], m->echain1.ey[u], m->echain1.ez[u]}), want) << i;
    EXPECT_EQ(m->tpl.fr_xyz[u], want) << i;
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(m->trep.exr(i, r), want) << i;
  }
  for (int r = 1; r <= 3; ++r) {
    // With no draw made, every replica must equal replica 1 point for point and bond for bond.
    startfx::expect_lattice_chain(*m, r, 12.0f);
    for (int i = 1; i <= L; ++i) {
      EXPECT_EQ(m->sw2.xr(i, r), m->sw2.xr(i, 1));
      EXPECT_EQ(m->trep.ivec_r(i, r), m->trep.ivec_r(i, 1));
    }
    // The bond vector at L is a copy of the one at L - 2.
    EXPECT_EQ(m->trep.ivec_r(L, r), m->trep.ivec_r(L - 2, r));
  }
}

// A template that covers no residue can never be completed: after 10000 attempts the run stops
// with the last gap-repair status, the attempt count and the shrunk threshold.
TEST(TemplateInitial, UnplaceableTemplateStops) {
  testsupport::TmpDir dir;
  auto m = tplfx::make_model(8);
  m->files.out = textio::TextWriter(dir.file("out.d"));
  int status = -1;
  testing::internal::CaptureStdout();
  // status stays at -1 unless template_initial ends by throwing RunStop.
  try {
    template_initial(*m);
  } catch (const RunStop& s) {
    status = s.status;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  float c2 = 12.0f;
  // The threshold starts at 12 and shrinks by 0.99 for each attempt from 101 to 10001, which is
  // 9901 times. Computing it in float, in the same order, gives the exact text expected.
  for (int a = 101; a <= 10001; ++a) c2 *= 0.99f;
  const std::string want = " unsolvable structure 3 10001 " + textio::real_text(c2) + "\n";
  // The stop line goes both to the console and to out.d.
  EXPECT_EQ(out, want);
  EXPECT_EQ(dir.read("out.d"), want);
}
