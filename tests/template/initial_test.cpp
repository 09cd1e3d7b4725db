// Starting conformations: reading init.dat, gap repair seen through the replicas it produces, the
// greedy lattice growth, the replica filling and the movable windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/tmpdir.h"
#include "tests/template/start_fixture.h"
#include "torvel/core/stop.h"
#include "torvel/run/views.h"

using namespace torvel;
using namespace startfx;

namespace {

// A coordinate as init.dat holds it (three decimals), read back.
float as_written(float v) { return std::stof(textio::fixed_real(v, 8, 3)); }

P3 lattice_ref(const P3& angstrom) {
  return {1.1494253f * as_written(angstrom[0]), 1.1494253f * as_written(angstrom[1]), 1.1494253f * as_written(angstrom[2])};
}

std::vector<int> aligned_row(const Model& m, int r) {
  std::vector<int> v;
  for (int i = 1; i <= m.cfg.L; ++i) v.push_back(m.start.rep_aligned(i, r));
  return v;
}

bool same_slot(const Model& m, int a, int b) {
  for (int i = 1; i <= m.cfg.L; ++i)
    if (m.sw2.xr(i, a) != m.sw2.xr(i, b) || m.sw2.yr(i, a) != m.sw2.yr(i, b) || m.sw2.zr(i, a) != m.sw2.zr(i, b))
      return false;
  return true;
}

P3 work(const Model& m, int i) { return m.start.work_xyz[static_cast<std::size_t>(i)]; }

}  // namespace

TEST(ReadInitial, FullLengthStructureDrawsNothingAndFillsEverySlotAlike) {
  const int L = 12;
  auto m = make_model(L, 3, init_text({helix_residues(range(1, L))}));
  m->tpl.n_frozen_pieces = 4;
  const Rng before = m->rng;
  read_initial(*m);

  EXPECT_TRUE(same_stream(before, m->rng)) << "no gap, so no random draw";
  EXPECT_EQ(m->start.last_attempts, 1);
  EXPECT_EQ(m->start.last_c2, 12.0f);
  for (int r = 1; r <= 3; ++r) {
    expect_lattice_chain(*m, r, 12.0f);
    EXPECT_TRUE(same_slot(*m, 1, r)) << r;
    for (int i = 1; i <= L; ++i) {
      EXPECT_EQ(m->start.rep_aligned(i, r), 1);
      EXPECT_EQ(m->start.rep_ref_xyz(i, r), lattice_ref(helix(i))) << i;
    }
  }
  // Residue 1 sits on the lattice point nearest its target; the greedy growth tracks the rest.
  const P3 w1 = lattice_ref(helix(1));
  EXPECT_LE(std::fabs(static_cast<float>(m->sw2.xr(1, 1)) - w1[0]), 0.5f);
  EXPECT_LE(std::fabs(static_cast<float>(m->sw2.yr(1, 1)) - w1[1]), 0.5f);
  EXPECT_LE(std::fabs(static_cast<float>(m->sw2.zr(1, 1)) - w1[2]), 0.5f);
  for (int i = 1; i <= L; ++i) {
    const P3 q = {static_cast<float>(m->sw2.xr(i, 1)), static_cast<float>(m->sw2.yr(i, 1)),
                  static_cast<float>(m->sw2.zr(i, 1))};
    EXPECT_LT(dist(q, lattice_ref(helix(i))), 2.5f) << "residue " << i << " strays from its target";
  }
  // Finish: every residue movable, windows rebuilt, no frozen pieces.
  EXPECT_EQ(m->start.n_mov, L);
  for (int i = 1; i <= L; ++i) EXPECT_EQ(m->start.mov_list[static_cast<std::size_t>(i)], i);
  for (int i = 1; i <= L + 10; ++i) EXPECT_EQ(m->chainm.movable[static_cast<std::size_t>(i)], i <= L ? 1 : -1) << i;
  EXPECT_EQ(m->start.gapmove[2].n_win, L - 2);
  EXPECT_EQ(m->tpl.n_frozen_pieces, 0);
}

// A full-length structure whose growth gets stuck at dmin2 succeeds only once c2 has shrunk:
// 100 attempts at dmin2, then 0.99 per attempt.
TEST(ReadInitial, StuckGrowthRetriesWithShrinkingThreshold) {
  const int L = 6;
  const float dmin2 = 400.0f;  // beyond reach of residue 4 from residue 1 in a helix
  auto m = make_model(L, 1, init_text({helix_residues(range(1, L))}), {.dmin2 = dmin2});
  read_initial(*m);
  const int a = m->start.last_attempts;
  ASSERT_GT(a, 100);
  float c2 = dmin2, before = dmin2;
  for (int k = 101; k <= a; ++k) before = c2, c2 *= 0.99f;
  EXPECT_EQ(m->start.last_c2, c2);
  expect_lattice_chain(*m, 1, c2);
  EXPECT_NE(grow_chain(*m, before), 0) << "the attempt before the last was still stuck";
}

TEST(ReadInitial, UnsolvableStructureStopsWithTheStuckResidue) {
  testsupport::TmpDir dir;
  auto m = make_model(4, 1, init_text({helix_residues(range(1, 4))}),
                      {.dmin2 = std::numeric_limits<float>::infinity()});
  m->files.out = textio::TextWriter(dir.file("out.d"));
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    read_initial(*m);
  } catch (const RunStop& s) {
    status = s.status;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1) << "a structure that cannot be placed is a failure";
  EXPECT_EQ(out, " unsolvable structure 4\n");
  EXPECT_EQ(dir.read("out.d"), " unsolvable structure 4\n");
}

// Every gap is repaired by 3.8 Angstrom bonds from its anchor side, clear of every other residue;
// an internal gap ends one bond (3.4..4.2) from its C-side anchor. The lattice chain is valid.
TEST(ReadInitial, GapsAreGrownFromTheirAnchors) {
  struct Case {
    const char* name;
    int L;
    std::vector<int> listed;
    std::vector<std::array<int, 2>> gaps;
  };
  const std::vector<Case> cases = {
      {"N-terminal", 10, range(4, 10), {{1, 3}}},
      {"C-terminal", 10, range(1, 7), {{8, 10}}},
      {"internal, anchors close", 10, {1, 2, 3, 8, 9, 10}, {{4, 7}}},
      {"all three kinds", 12, {3, 4, 5, 8, 9}, {{1, 2}, {6, 7}, {10, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = make_model(c.L, 1, init_text({helix_residues(c.listed)}));
    const Rng before = m->rng;
    read_initial(*m);
    EXPECT_FALSE(same_stream(before, m->rng));
    expect_lattice_chain(*m, 1, m->start.last_c2);
    std::vector<int> want(static_cast<std::size_t>(c.L), 0);
    for (int i : c.listed) want[static_cast<std::size_t>(i - 1)] = 1;
    EXPECT_EQ(aligned_row(*m, 1), want);
    for (int i : c.listed) EXPECT_EQ(work(*m, i), (P3{as_written(helix(i)[0]), as_written(helix(i)[1]), as_written(helix(i)[2])}));
    ASSERT_EQ(m->start.n_gaps, static_cast<int>(c.gaps.size()));
    for (std::size_t g = 0; g < c.gaps.size(); ++g) {
      const auto [first, last] = c.gaps[g];
      EXPECT_EQ(m->start.gaps[g + 1], c.gaps[g]);
      const bool n_term = first == 1, c_term = last == c.L;
      for (int r = first; r <= last; ++r) {
        const int from = n_term ? r + 1 : r - 1;
        EXPECT_NEAR(dist(work(*m, r), work(*m, from)), 3.8f, 1e-4f) << "residue " << r;
        const float clear = n_term || c_term ? 3.1f : 2.8f;
        for (int j = 1; j <= c.L; ++j) {
          if (j == r) continue;
          EXPECT_GT(dist(work(*m, r), work(*m, j)), clear) << "residues " << r << ", " << j;
        }
      }
      if (!n_term && !c_term) {
        const float q = dist(work(*m, last), work(*m, last + 1));
        EXPECT_GE(q, 3.4f);
        EXPECT_LE(q, 4.2f);
      }
    }
    // The repairs run gap 2, 3, ..., g, then gap 1, on one random stream: the same calls on a
    // fresh stream give the same chain.
    ASSERT_EQ(m->start.last_attempts, 1);
    auto twin = make_model(c.L, 1, "");
    for (int i = 1; i <= c.L; ++i) twin->start.work_xyz[static_cast<std::size_t>(i)] = {kUnplaced, kUnplaced, kUnplaced};
    for (int i : c.listed) twin->start.work_xyz[static_cast<std::size_t>(i)] = work(*m, i);
    const int g = static_cast<int>(c.gaps.size());
    for (int k = 2; k <= g + 1; ++k) {
      const auto [first, last] = c.gaps[static_cast<std::size_t>(k <= g ? k - 1 : 0)];
      int status = 0;
      connect(*twin, first, last, status);
      ASSERT_EQ(status, 1);
    }
    for (int i = 1; i <= c.L; ++i) EXPECT_EQ(work(*twin, i), work(*m, i)) << i;
  }
}

// Anchors 3.5 Angstrom or more apart per needed bond: the gap lies on the straight line from the
// C-side anchor, 3.5 apart, and the bond at the N-side anchor takes up the rest. No draw.
TEST(ReadInitial, FarAnchorsFillTheGapOnAStraightLine) {
  auto zig = [](int i, float x0) { return P3{x0 + 3.3f * static_cast<float>(i), i % 2 ? 0.95f : -0.95f, 0.0f}; };
  Structure s;
  for (int i = 1; i <= 3; ++i) s.push_back({i, zig(i - 3, 0.0f)});
  for (int i = 8; i <= 10; ++i) s.push_back({i, zig(i - 8, 20.0f)});
  auto m = make_model(10, 1, init_text({s}));
  const Rng before = m->rng;
  read_initial(*m);
  EXPECT_TRUE(same_stream(before, m->rng));
  const P3 a = work(*m, 3), b = work(*m, 8);
  const float d = dist(a, b);
  for (int r = 4; r <= 7; ++r) {
    const float t = 3.5f * static_cast<float>(8 - r) / d;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(work(*m, r)[k], b[k] + t * (a[k] - b[k]), 1e-4f) << r;
  }
  EXPECT_NEAR(dist(a, work(*m, 4)), d - 14.0f, 1e-4f);
  expect_lattice_chain(*m, 1, m->start.last_c2);
}

// Aligned segments of min_aligned_seg residues or fewer become part of the gaps around them.
TEST(ReadInitial, ShortAlignedSegmentsAreDropped) {
  struct Case {
    int min_seg;
    std::vector<int> aligned;  // residues 1..12
    int n_gaps;
  };
  const std::vector<int> listed = {1, 2, 3, 4, 5, 7, 9, 10, 11, 12};
  const std::vector<Case> cases = {
      {0, {1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1}, 2},
      {1, {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1}, 1},
      {4, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min_seg);
    auto m = make_model(12, 1, init_text({helix_residues(listed)}), {.min_seg = c.min_seg});
    read_initial(*m);
    EXPECT_EQ(aligned_row(*m, 1), c.aligned);
    EXPECT_EQ(m->start.n_gaps, c.n_gaps);
    expect_lattice_chain(*m, 1, m->start.last_c2);
  }
}

// Replicas take the structures in turn and start again at the top of the file; a structure used
// twice gets new gap fillings. The same inputs give the same replicas.
TEST(ReadInitial, MoreReplicasThanStructuresCycleThroughTheFile) {
  const int L = 12;
  const std::string text = init_text({helix_residues(range(4, L)), helix_residues(range(1, 9))});
  auto m = make_model(L, 5, text);
  read_initial(*m);
  const std::vector<int> s1 = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const std::vector<int> s2 = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0};
  for (int r = 1; r <= 5; ++r) {
    EXPECT_EQ(aligned_row(*m, r), r % 2 ? s1 : s2) << r;
    expect_lattice_chain(*m, r, m->start.last_c2);
  }
  for (int i = 4; i <= L; ++i) EXPECT_EQ(m->start.rep_ref_xyz(i, 3), m->start.rep_ref_xyz(i, 1));
  EXPECT_FALSE(same_slot(*m, 1, 3)) << "the N-terminal gap is filled anew";
  EXPECT_FALSE(same_slot(*m, 2, 4)) << "the C-terminal gap is filled anew";

  auto again = make_model(L, 5, text);
  read_initial(*again);
  EXPECT_EQ(again->sw2.xs, m->sw2.xs);
  EXPECT_EQ(again->sw2.ys, m->sw2.ys);
  EXPECT_EQ(again->sw2.zs, m->sw2.zs);
  EXPECT_EQ(again->start.ref_data, m->start.ref_data);
}

// The count line and the header carry extra values that are ignored; residues come in any order;
// a coordinate without a decimal point has three implied decimals; a residue listed twice keeps
// the last coordinates.
TEST(ReadInitial, ReadsTheFixedColumnsOfInitDat) {
  const int L = 5;
  std::string t = "1  structure follows\n6  0.85  1\n";
  t += atom_line(3, {40.0f, 40.0f, 40.0f});
  for (int i : {5, 1, 4, 3}) t += atom_line(i, helix(i));
  std::string two = atom_line(2, helix(2));
  two.replace(30, 8, "   -2161");  // x of residue 2, -2.161 with implied decimals
  t += two + "TER\n";
  auto m = make_model(L, 1, t);
  read_initial(*m);
  EXPECT_EQ(aligned_row(*m, 1), std::vector<int>(5, 1));
  EXPECT_EQ(m->start.rep_ref_xyz(3, 1), lattice_ref(helix(3)));
  EXPECT_EQ(m->start.rep_ref_xyz(2, 1)[0], 1.1494253f * -2.161f);
  EXPECT_EQ(m->start.rep_ref_xyz(2, 1)[1], lattice_ref(helix(2))[1]);
  expect_lattice_chain(*m, 1, 12.0f);
}

// Inputs that would overrun the residue arrays or never end are input errors naming the file,
// the structure and the line.
TEST(ReadInitial, BadStructuresAreInputErrors) {
  struct Case {
    const char* name;
    std::string text;
    int min_seg;
    int line;
    std::string expected;
  };
  const std::string good = init_text({helix_residues(range(1, 6))}).substr(2);  // one structure, no count
  const std::vector<Case> cases = {
      {"no structure", "0\n", 0, 1, "number of structures of at least 1, found 0"},
      {"residue 0", "2\n" + good + "1\n" + atom_line(0, helix(1)) + "TER\n", 0, 11, "structure 2, found 0"},
      {"residue past L", "1\n2\n" + atom_line(1, helix(1)) + atom_line(7, helix(2)) + "TER\n", 0, 4,
       "structure 1, found 7"},
      {"nothing listed", "2\n" + good + "0\nTER\n", 0, 10, "structure 2 with at least one aligned residue"},
      {"only a dropped segment", "1\n1\n" + atom_line(3, helix(3)) + "TER\n", 1, 2,
       "structure 1 with at least one aligned residue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = make_model(6, 2, c.text, {.min_seg = c.min_seg});
    try {
      read_initial(*m);
      ADD_FAILURE() << "no error";
    } catch (const textio::InputError& e) {
      EXPECT_EQ(e.file, "init.dat");
      EXPECT_EQ(e.line, c.line);
      EXPECT_NE(e.expected.find(c.expected), std::string::npos) << e.expected;
    }
  }
}

// Growth: residue 1 rounds to the nearest point (halves away from zero); equal scores keep the
// first vector in table order.
TEST(GrowChain, RoundsResidueOneAndBreaksTiesByTableOrder) {
  struct Case {
    int ltype;
    P3 w1;
    std::array<int, 3> q1, bond;
  };
  const std::vector<Case> cases = {
      // Target 2 on residue 1's lattice point: every shortest vector ties; the first of them wins.
      {2, {0.2f, 0.1f, -0.3f}, {0, 0, 0}, {-2, -2, -2}},
      {1, {0.2f, 0.1f, -0.3f}, {0, 0, 0}, {-3, -2, -1}},
      {2, {2.5f, -2.5f, 0.49f}, {3, -3, 0}, {-2, -2, -2}},
  };
  for (const Case& c : cases) {
    auto m = make_model(2, 1, "", {.ltype = c.ltype});
    m->start.lat_xyz[1] = c.w1;
    m->start.lat_xyz[2] = {static_cast<float>(c.q1[0]), static_cast<float>(c.q1[1]), static_cast<float>(c.q1[2])};
    ASSERT_EQ(grow_chain(*m, 12.0f), 0);
    EXPECT_EQ((std::array<int, 3>{m->chain1.x[1], m->chain1.y[1], m->chain1.z[1]}), c.q1);
    EXPECT_EQ((std::array<int, 3>{m->chain1.x[2] - c.q1[0], m->chain1.y[2] - c.q1[1], m->chain1.z[2] - c.q1[2]}), c.bond);
  }
}

// Residues 2 and 3 are never tested for clashes; residue 4 only against residue 1.
TEST(GrowChain, ExcludedVolumeStartsThreeResiduesBack) {
  auto m = make_model(4, 1, "");
  auto& w = m->start.lat_xyz;
  w[1] = {0.0f, 0.0f, 0.0f};
  w[2] = {5.0f, 0.0f, 0.0f};
  w[3] = {0.0f, 0.0f, 0.0f};  // back onto residue 1
  w[4] = {5.0f, 0.0f, 0.0f};  // back onto residue 2
  const float c2 = 50.0f;
  ASSERT_EQ(grow_chain(*m, c2), 0);
  auto d2 = [&](int i, int j) {
    const int dx = m->chain1.x[static_cast<std::size_t>(i)] - m->chain1.x[static_cast<std::size_t>(j)];
    const int dy = m->chain1.y[static_cast<std::size_t>(i)] - m->chain1.y[static_cast<std::size_t>(j)];
    const int dz = m->chain1.z[static_cast<std::size_t>(i)] - m->chain1.z[static_cast<std::size_t>(j)];
    return static_cast<float>(dx * dx + dy * dy + dz * dz);
  };
  EXPECT_LT(d2(3, 1), c2) << "residue 3 is not tested against residue 1";
  EXPECT_LT(d2(4, 2), c2) << "residue 4 is not tested against residue 2";
  EXPECT_GE(d2(4, 1), c2) << "residue 4 is tested against residue 1";
  // Without the threshold residue 4 would have gone closer to residue 1.
  const int x4 = m->chain1.x[4], y4 = m->chain1.y[4], z4 = m->chain1.z[4];
  ASSERT_EQ(grow_chain(*m, 0.0f), 0);
  EXPECT_LT(d2(4, 1), c2);
  EXPECT_NE((std::array<int, 3>{x4, y4, z4}), (std::array<int, 3>{m->chain1.x[4], m->chain1.y[4], m->chain1.z[4]}));
  // A threshold no candidate can keep is stuck at residue 4.
  EXPECT_EQ(grow_chain(*m, 1.0e4f), 4);
}

// The mask, the end counts and the window lists from a movable list.
TEST(MovePoint, WindowsAndEndCountsFollowTheMask) {
  struct Case {
    const char* name;
    std::vector<int> movable;
    int end_max, n_end_n, n_end_c;
    std::vector<std::vector<int>> windows;  // N = 2..6
  };
  const std::vector<Case> cases = {
      {"all", range(1, 10), 3, 3, 3, {range(1, 8), range(1, 7), range(1, 6), range(1, 5), range(1, 4)}},
      {"holes at 3 and 9", {1, 2, 4, 5, 6, 7, 8, 10}, 3, 2, 1, {{4, 5, 6}, {4, 5}, {4}, {}, {}}},
      {"none", {}, 3, 0, 0, {{}, {}, {}, {}, {}}},
      {"ends limited by L", range(1, 10), 20, 10, 10, {range(1, 8), range(1, 7), range(1, 6), range(1, 5), range(1, 4)}},
      {"first and last fixed", range(2, 9), 5, 0, 0, {range(2, 7), range(2, 6), range(2, 5), range(2, 4), range(2, 3)}},
  };
  const int L = 10;
  auto m = make_model(L, 1, "");  // one model for all rows: each call rebuilds everything
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m->cfg.end_max = c.end_max;
    m->start.n_mov = static_cast<int>(c.movable.size());
    for (std::size_t k = 0; k < c.movable.size(); ++k) m->start.mov_list[k + 1] = c.movable[k];
    move_point(*m);
    for (int i = 1; i <= L + 10; ++i) {
      const bool mv = i <= L && std::find(c.movable.begin(), c.movable.end(), i) != c.movable.end();
      EXPECT_EQ(m->chainm.movable[static_cast<std::size_t>(i)], mv ? 1 : -1) << i;
    }
    EXPECT_EQ(m->start.n_end_n, c.n_end_n);
    EXPECT_EQ(m->start.n_end_c, c.n_end_c);
    for (int N = 2; N <= 6; ++N) {
      const Windows& w = m->start.gapmove[static_cast<std::size_t>(N)];
      const std::vector<int> got(w.win_start.begin() + 1, w.win_start.begin() + 1 + w.n_win);
      EXPECT_EQ(got, c.windows[static_cast<std::size_t>(N - 2)]) << "N = " << N;
    }
  }
}

// The bundled examples: every replica of both targets is a lattice chain, and its reference marks
// are residues the file lists.
TEST(ReadInitial, BundledExamplesGiveValidReplicas) {
  struct Case {
    const char* dir;
    int L;
  };
  for (const Case& c : {Case{"villin", 35}, Case{"il2", 130}}) {
    SCOPED_TRACE(c.dir);
    const std::string path = std::string(TORVEL_SOURCE_DIR) + "/examples/" + c.dir + "/init.dat";
    textio::TextReader in(path);
    std::vector<int> listed(static_cast<std::size_t>(c.L) + 1, 0);
    in.skip("count");
    in.skip("header");
    while (!in.at_end()) {
      const textio::Record rec = in.record("line");
      if (rec.text().rfind("ATOM", 0) == 0) listed[static_cast<std::size_t>(rec.integer(23, 26, "residue"))] = 1;
    }
    auto m = make_model(c.L, 12, "", {.min_seg = 2, .seed = 7});
    m->files.init = textio::TextReader(path);
    read_initial(*m);
    for (int r = 1; r <= 12; ++r) {
      expect_lattice_chain(*m, r, m->start.last_c2);
      for (int i = 1; i <= c.L; ++i) {
        if (m->start.rep_aligned(i, r) == 0) continue;
        EXPECT_EQ(listed[static_cast<std::size_t>(i)], 1) << i;
      }
    }
  }
}
