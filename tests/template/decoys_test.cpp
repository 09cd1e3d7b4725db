// Decoy collection into RMSD bins with its draw rule and limits, and the measures taken on a
// replica: RMSD to the reference, pair RMSD of candidates, hydrogen bonds, secondary structure.
#include "torvel/template/decoys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/tmpdir.h"
#include "torvel/run/model.h"
#include "torvel/core/rng.h"

using namespace torvel;

namespace {

// A seeded stream, its first (discarded) draw made as at start-up.
Rng seeded(std::int32_t seed) {
  Rng g;
  g.ranzy = seed;
  (void)aranzy(g);
  return g;
}

// Five residues in lattice units, residues 1..5 at indices 1..5.
std::vector<Vec3> chain5() {
  return {{0, 0, 0}, {0, 0, 0}, {2, 1, 0}, {4, 0, 1}, {6, 2, 1}, {8, 1, 3}};
}

// Rotates about z by angle a and shifts by (tx, ty, tz).
std::vector<Vec3> moved(const std::vector<Vec3>& p, float a, float tx, float ty, float tz) {
  std::vector<Vec3> q = p;
  const float c = std::cos(a), s = std::sin(a);
  for (std::size_t i = 1; i < p.size(); ++i)
    q[i] = {c * p[i][0] - s * p[i][1] + tx, s * p[i][0] + c * p[i][1] + ty, p[i][2] + tz};
  return q;
}

std::vector<Vec3> times(const std::vector<Vec3>& p, float f) {
  std::vector<Vec3> q = p;
  for (auto& v : q)
    for (float& c : v) c *= f;
  return q;
}

}  // namespace

TEST(DecoyCollection, ScriptedRmsdsFollowTheBinAndDrawRules) {
  const std::vector<Vec3> pos = chain5();
  DecoyStore s;
  set_bin_edges(s, 5, 1.0f);
  reset_decoys(s, 5, 5, 1.0f);
  Rng g = seeded(-7);
  Rng ahead = g;  // predicts the draws the collection makes
  const HbPairs none;

  struct Step {
    float rmsd;
    bool draws;  // whether a draw is made
    bool saved_if_low_draw;  // saved when the draw is below 0.5 (or saved outright without a draw)
    int bin;     // -1: beyond the last bin
  };
  const Step script[] = {
      {0.50f, false, true, 0},   // first structure of the template: a new bin, saved
      {0.65f, true, false, 0},   // same bin, within 0.2 of the last saved: the draw is made and fails
      {0.95f, true, true, 0},    // same bin, 0.45 away: saved when the draw is below 0.5
      {0.10f, true, true, 0},    // same bin, far from the last saved
      {1.20f, false, true, 1},   // a new bin: saved without a draw
      {7.00f, false, false, -1}, // beyond the last bin: counted in the total only
      {1.45f, true, true, 1},    // still bin 1 for the rule: the structure beyond did not change it
      {1.90f, true, true, 1},
      {4.99f, false, true, 4},
      {5.00f, false, false, -1},
  };
  int saved = 0, low_draws = 0, high_draws = 0;
  std::vector<int> per_bin(6, 0);
  for (const Step& st : script) {
    SCOPED_TRACE(st.rmsd);
    bool expect = st.saved_if_low_draw;
    if (st.draws) {
      const float u = aranzy(ahead);
      (u < 0.5f ? low_draws : high_draws) += 1;
      const bool far = st.saved_if_low_draw;
      expect = far && u < 0.5f;
    }
    const float last_rmsd_before = s.last_rmsd;
    const int d = collect_decoy(s, g, Examined{st.rmsd, pos, -3.5f, 4}, none);
    EXPECT_EQ(d != 0, expect);
    if (expect) {
      EXPECT_EQ(d, ++saved);
      EXPECT_FLOAT_EQ(s.dcyrmsd[static_cast<std::size_t>(d)], st.rmsd);
      EXPECT_FLOAT_EQ(s.last_rmsd, st.rmsd);
      EXPECT_EQ(s.ndord0[static_cast<std::size_t>(st.bin)].back(), d);
    } else {
      EXPECT_FLOAT_EQ(s.last_rmsd, last_rmsd_before);
    }
    if (st.bin >= 0) {
      per_bin[static_cast<std::size_t>(st.bin)] += 1;
      EXPECT_EQ(s.last_bin, st.bin);
    }
    // The collection made exactly the draws the rule asks for.
    EXPECT_EQ(g.ix1, ahead.ix1);
  }
  // The script exercised both outcomes of the draw.
  EXPECT_GT(low_draws, 0);
  EXPECT_GT(high_draws, 0);
  EXPECT_EQ(s.ndcy, saved);
  EXPECT_EQ(s.n_all[5], 10);
  for (int b = 0; b < 5; ++b) EXPECT_EQ(s.n_all[static_cast<std::size_t>(b)], per_bin[static_cast<std::size_t>(b)]);
  EXPECT_EQ(s.last_bin, 4);
}

TEST(DecoyCollection, ADecoyCarriesItsValuesAndPositionsInAngstrom) {
  const std::vector<Vec3> pos = chain5();
  DecoyStore s;
  reset_decoys(s, 5, 3, 0.5f);
  Rng g = seeded(-3);
  // Residues 1 and 4 lie 6.4 lattice units apart (truncated to 6), targets 6.3 and 7.0.
  const std::vector<int> hi = {0, 1, 1}, hj = {0, 4, 4};
  const std::vector<float> hd = {0.0f, 6.3f, 7.0f};
  const HbPairs hb{2, hi, hj, hd};
  ASSERT_EQ(collect_decoy(s, g, Examined{0.7f, pos, -12.25f, 9}, hb), 1);
  EXPECT_EQ(s.cnt_col[1], 1);
  EXPECT_EQ(s.nhbond[1], 1);
  EXPECT_FLOAT_EQ(s.energ[1], -12.25f);
  EXPECT_EQ(s.ncycl[1], 9);
  const auto xyz = s.xyz(1);
  ASSERT_EQ(xyz.size(), 5u);
  EXPECT_EQ(xyz[4][2], 3.0f * 0.87f);
  EXPECT_EQ(xyz[1][0], 2.0f * 0.87f);
}

TEST(DecoyCollection, StopsAtTheCollectedLimitOfABinAndSaysSoOnce) {
  testsupport::TmpDir dir;
  Model m;
  m.files.out = textio::TextWriter(dir.file("out.d"));
  m.cfg.tmpuse = 4;
  const std::vector<Vec3> pos = chain5();
  reset_decoys(m.dcy, 5, 5, 1.0f);
  m.rng = seeded(-11);
  testing::internal::CaptureStderr();
  // Bin 0 only: every structure after the first draws, and half of them are saved.
  int examined = 0;
  while (m.dcy.limit == DecoyLimit::kNone && examined < 100000) {
    (void)collect_decoy(m, Examined{examined % 2 == 0 ? 0.1f : 0.9f, pos, 0.0f, 1}, HbPairs{});
    ++examined;
  }
  for (int k = 0; k < 50; ++k) (void)collect_decoy(m, Examined{k % 2 == 0 ? 0.1f : 0.9f, pos, 0.0f, 1}, HbPairs{});
  const std::string err = testing::internal::GetCapturedStderr();
  m.files.out.close();
  EXPECT_EQ(m.dcy.limit, DecoyLimit::kCollectedPerBin);
  EXPECT_EQ(m.dcy.cnt_col[0], kMaxCollectedPerBin);
  EXPECT_EQ(m.dcy.ndcy, kMaxCollectedPerBin);
  EXPECT_EQ(m.dcy.n_all[5], examined + 50);  // the structures are still counted
  const std::string msg = limit_message(DecoyLimit::kCollectedPerBin, 4);
  EXPECT_NE(msg.find("template 4"), std::string::npos);
  EXPECT_EQ(err, "torvel: " + msg + "\n");
  EXPECT_EQ(dir.read("out.d"), " " + msg + "\n");
}

TEST(DecoyCollection, StopsAtTheStoreLimit) {
  const std::vector<Vec3> pos = chain5();
  DecoyStore s;
  reset_decoys(s, 5, 5, 1.0f);
  Rng g = seeded(-5);
  // Alternating bins: every structure opens a new bin and is saved without a draw.
  for (int k = 0; k < kMaxDecoys + 10; ++k) (void)collect_decoy(s, g, Examined{k % 2 == 0 ? 0.5f : 1.5f, pos, 0.0f, 1}, HbPairs{});
  EXPECT_EQ(s.limit, DecoyLimit::kDecoys);
  EXPECT_EQ(s.ndcy, kMaxDecoys);
  EXPECT_EQ(s.coord0.size(), static_cast<std::size_t>(kMaxDecoys) * 5u);
  // A new template starts empty and collects again.
  reset_decoys(s, 5, 5, 1.0f);
  EXPECT_EQ(s.limit, DecoyLimit::kNone);
  EXPECT_EQ(collect_decoy(s, g, Examined{0.5f, pos, 0.0f, 1}, HbPairs{}), 1);
}

TEST(DecoyCollection, BinEdgesGrowWithTheBinAndTheChain) {
  DecoyStore s;
  set_bin_edges(s, 120, 0.5f);
  EXPECT_FLOAT_EQ(s.bin_edge[0], 0.06f);
  EXPECT_FLOAT_EQ(s.bin_edge[9], 0.6f);
  EXPECT_FLOAT_EQ(s.bin_edge[200], 12.06f);
}

TEST(DecoyMetrics, RmsdToTheReferenceIgnoresRigidMotionAndResiduesOutsideTheRange) {
  // A square in the plane z = 0 (Angstrom) against the same square with its corners lifted
  // alternately by +h and -h: the best fit leaves every corner h away, so the RMSD is h.
  const float h = 0.3f;
  const std::vector<Vec3> ref = {{0, 0, 0}, {99, 99, 99}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
  std::vector<Vec3> bent = {{0, 0, 0}, {0, 0, 0}, {1, 1, h}, {-1, 1, -h}, {-1, -1, h}, {1, -1, -h}};
  bent = moved(bent, 0.7f, 3.0f, -2.0f, 5.0f);
  RmsdScratch fit;
  EXPECT_NEAR(ezyrmsd(times(bent, 1.0f / 0.87f), ref, 2, 5, fit), h, 1e-5);
  EXPECT_NEAR(ezyrmsd(times(moved(ref, 1.1f, 4.0f, 0.0f, 1.0f), 1.0f / 0.87f), ref, 2, 5, fit), 0.0f, 1e-5);
  EXPECT_EQ(ezyrmsd(bent, ref, 3, 2, fit), 0.0f);
}

TEST(DecoyMetrics, PairRmsdKeepsACandidateOnlyWhenFarFromEveryEarlierSlot) {
  const int L = 4;
  const std::vector<Vec3> a = {{0, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
  const std::vector<Vec3> lifted = {{0, 0, 0}, {1, 1, 0.5f}, {-1, 1, -0.5f}, {-1, -1, 0.5f}, {1, -1, -0.5f}};
  auto slots = [&](std::initializer_list<std::vector<Vec3>> sets) {
    std::vector<double> c;
    for (const auto& p : sets)
      for (int i = 1; i <= L; ++i)
        for (float v : p[static_cast<std::size_t>(i)]) c.push_back(v);
    return c;
  };
  RmsdScratch fit;
  float sum = -1.0f;
  EXPECT_EQ(pairrmsd(slots({a}), L, 1, 5.0f, fit, sum), 1);  // nothing to compare with
  EXPECT_EQ(sum, 0.0f);
  // The lifted square is 0.5 from the flat one and 1.0 from the one lifted the other way round.
  const std::vector<Vec3> other = {{0, 0, 0}, {1, 1, -0.5f}, {-1, 1, 0.5f}, {-1, -1, -0.5f}, {1, -1, 0.5f}};
  EXPECT_EQ(pairrmsd(slots({a, other, lifted}), L, 3, 0.5f, fit, sum), 1);
  EXPECT_NEAR(sum, 1.5f, 1e-5);
  EXPECT_EQ(pairrmsd(slots({a, other, lifted}), L, 3, 0.6f, fit, sum), 0);
  EXPECT_EQ(pairrmsd(slots({a, moved(a, 0.4f, 1, 2, 3)}), L, 2, 0.01f, fit, sum), 0);
}

TEST(DecoyMetrics, HydrogenBondPairsAreCountedOnTruncatedDistances) {
  // Residue 1 at the origin, residue 2.. along x (lattice units).
  const std::vector<Vec3> pos = {{0, 0, 0}, {0, 0, 0}, {6.9f, 0, 0}, {5.9f, 0, 0}, {8.99f, 0, 0}, {9.0f, 0, 0}, {6.0f, 0, 0}};
  struct Case {
    int j;
    float target;
    bool satisfied;
  };
  const Case cases[] = {
      {2, 6.5f, true},    // d = 6
      {2, 6.56f, false},  // 0.56 from the target
      {2, 5.5f, true},    // 0.5 from the target
      {3, 5.2f, false},   // d = 5, below 5.2
      {4, 8.0f, true},    // d = 8
      {5, 9.0f, false},   // d = 9, above 8.05
      {6, 6.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.j);
    const std::vector<int> hi = {0, 1}, hj = {0, c.j};
    const std::vector<float> hd = {0.0f, c.target};
    EXPECT_EQ(nhbstatis(pos, HbPairs{1, hi, hj, hd}), c.satisfied ? 1 : 0);
  }
  EXPECT_EQ(nhbstatis(pos, HbPairs{}), 0);
}

TEST(DecoyMetrics, HelixAndStrandWindowsAreToldApart) {
  const int L = 12;
  // An ideal helix: 2.3 A radius, 100 degrees and 1.5 A rise per residue (i, i+2 about 5.4 A,
  // i, i+3 about 5.0 A, i, i+4 about 6.2 A).
  std::vector<Vec3> helix(L + 1), strand(L + 1);
  for (int i = 1; i <= L; ++i) {
    const float a = static_cast<float>(i) * 100.0f * 3.14159265f / 180.0f;
    helix[static_cast<std::size_t>(i)] = {2.3f * std::cos(a), 2.3f * std::sin(a), 1.5f * static_cast<float>(i)};
    // A planar zigzag: i, i+2 6.1 A, i, i+3 about 9.4 A, i, i+4 12.2 A.
    strand[static_cast<std::size_t>(i)] = {3.05f * static_cast<float>(i), i % 2 == 0 ? 1.13f : 0.0f, 0.0f};
  }
  const auto h = times(helix, 1.0f / 0.87f), e = times(strand, 1.0f / 0.87f);
  EXPECT_EQ(secalloc(h, L, 1), L - 4);
  EXPECT_EQ(secalloc(h, L, 2), 0);
  EXPECT_EQ(secalloc(e, L, 1), 0);
  EXPECT_EQ(secalloc(e, L, 2), L - 4);
  // Breaking the helix at residue 6 removes the windows that span it.
  auto broken = h;
  broken[6][0] += 10.0f;
  EXPECT_EQ(secalloc(broken, L, 1), L - 4 - 5);
}
