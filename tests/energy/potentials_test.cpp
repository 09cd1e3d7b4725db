// Environment, pair and contact tables, the per-target pair matrices, hydrogen-bond strengths and
// the per-target constants.
#include <gtest/gtest.h>

#include <algorithm>   // std::count
#include <cmath>       // std::pow
#include <filesystem>  // std::filesystem::file_size

#include "tests/energy/table_text.h"
#include "tests/support/tmpdir.h"
#include "torvel/energy/tables.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

using namespace torvel;
using namespace tabletest;

namespace {

// A different value for every entry, within the magnitude the reader accepts (10 000).
float env_value(int t, int p, int m, int a) { return static_cast<float>(t * 1000 + p * 100 + m * 10 + a - 9999); }

// Energies: class 1 fields "10" (1.0), class 2 "20", class 3 "30", with a few pinned entries of the
// parallel table; distances 5.0, 6.0 and 7.0 Angstrom by class.
std::string quasi_fixture(bool symmetric_distances = true) {
  return quasi_text([=](int k, int r, int c) -> std::string {
    if (k == 0 && r == 1 && c == 2) return "-12";
    if (k == 0 && r == 2 && c == 1) return "-1.20";
    if (k == 0 && r == 3 && c == 4) return "-5.5";
    if (k < 3) return std::to_string(10 * (k + 1));
    if (!symmetric_distances && k == 5 && r == 7 && c == 2) return "7.5";
    return std::to_string(50 + 10 * (k - 3));  // one implied decimal: 5.0, 6.0, 7.0
  });
}

// Model with the quasi3 fixture and a scratch directory for fort.25.
void attach_quasi(Model& m, const testsupport::TmpDir& d, bool symmetric_distances = true) {
  m.files.dir = d.str();
  m.files.quasi3 = text("quasi3.comm", quasi_fixture(symmetric_distances));
  m.cfg.fractpair2 = 0.7f;
}

}  // namespace

TEST(Profile, EntriesLandByCountsAndCountsOutsideTheFileLookUpTwo) {
  Model m;
  m.files.profile3 = text("profile3.comm", profile_text(env_value));
  read_profile(m);
  EXPECT_TRUE(m.files.profile3.at_end());
  for (int t = 0; t < 20; ++t)
    for (int p = 0; p <= 8; ++p)
      for (int n = 0; n <= 8; ++n)
        for (int a = 0; a <= 8; ++a) ASSERT_EQ(m.tab.env_e(t, p, n, a), env_value(t, p, n, a)) << t << p << n << a;
  // Counts 9..15 have entries that the file never fills; 16 and more, and negative counts, have none.
  for (int c : {9, 12, 15, 16, 17, 1000, -1, -16, -1000}) {
    EXPECT_EQ(m.tab.env_e(19, c, 3, 4), 2.0f) << c;
    EXPECT_EQ(m.tab.env_e(19, 3, c, 4), 2.0f) << c;
    EXPECT_EQ(m.tab.env_e(19, 3, 4, c), 2.0f) << c;
  }
  EXPECT_EQ(m.tab.env_e(19, 15, 15, 15), 2.0f);
}

TEST(Quasi3, ImpliedDecimalClassOrderAndDistanceConversion) {
  testsupport::TmpDir d;
  Model m;
  size_chain(m, 1);
  attach_quasi(m, d);
  read_quarsi3(m);
  EXPECT_TRUE(m.files.quasi3.at_end());
  EXPECT_EQ(m.tab.pmf(1, 2, kParallel), -1.2f);  // "-12" without a point
  EXPECT_EQ(m.tab.pmf(2, 1, kParallel), -1.2f);  // "-1.20"
  EXPECT_EQ(m.tab.pmf(3, 4, kParallel), -5.5f);  // row type 3, column type 4
  EXPECT_EQ(m.tab.pmf(4, 3, kParallel), 1.0f);
  EXPECT_EQ(m.tab.pmf(0, 0, kPerpendicular), 2.0f);
  EXPECT_EQ(m.tab.pmf(19, 19, kAntiparallel), 3.0f);
  const float dist[4] = {0.0f, 5.0f, 6.0f, 7.0f};
  for (int cls = 1; cls <= 3; ++cls) {
    const float hi = dist[cls] * 1.3448275f, lo = dist[cls] * 0.95402294f;
    EXPECT_EQ(m.tab.dhi2(5, 9, cls), hi * hi) << cls;
    EXPECT_EQ(m.tab.dlo2(5, 9, cls), lo * lo) << cls;
  }
  EXPECT_NEAR(m.tab.dhi2(0, 0, kParallel), 45.21f, 0.01f);  // (5.85 / 0.87)^2
}

TEST(Quasi3, NotSymmetricContactBoundsWarnOnceOnStandardError) {
  for (bool sym : {true, false}) {
    testsupport::TmpDir d;
    Model m;
    size_chain(m, 1);
    attach_quasi(m, d, sym);
    testing::internal::CaptureStderr();
    read_quarsi3(m);
    const std::string err = testing::internal::GetCapturedStderr();
    if (sym) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find("not symmetric"), std::string::npos) << err;
      EXPECT_NE(err.find("approximate"), std::string::npos) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
}

TEST(PairEnergy, WithoutFort25TheLongRangeBonusStartsAtFiveApart) {
  testsupport::TmpDir d;
  Model m;
  // Residue 1 type 3; residues 5 and 6 type 4.
  size_chain(m, 8, {3, 0, 0, 0, 4, 4, 0, 0});
  attach_quasi(m, d);
  read_quarsi3(m);
  ASSERT_TRUE(std::filesystem::exists(d.file("fort.25")));  // created empty
  EXPECT_EQ(std::filesystem::file_size(d.file("fort.25")), 0u);
  EXPECT_EQ(m.tab.pair_e(1, 5, kParallel), -5.5f);          // 4 apart: the table value
  EXPECT_EQ(m.tab.pair_e(1, 6, kParallel), -5.5f - 0.25f);  // 5 apart: minus 0.25
  EXPECT_EQ(m.tab.pair_e(5, 1, kParallel), 1.0f);           // row from residue 5's type
  EXPECT_EQ(m.tab.pair_e(6, 1, kParallel), 0.75f);
  EXPECT_EQ(m.tab.pair_e(1, 6, kPerpendicular), 1.75f);
  EXPECT_EQ(m.tab.pair_e(1, 6, kAntiparallel), 2.75f);
  EXPECT_EQ(m.tab.pair_e(3, 3, kAntiparallel), 3.0f);
}

namespace {

// fort.25 value of matrix k (0 apba, 1 apbm, 2 apbp) at (i, j).
float apb(int k, int i, int j) { return static_cast<float>((k + 1) * 1000 + i * 30 + j); }

std::string fort25_text(int L, int matrices) {
  std::string s;
  for (int k = 0; k < matrices; ++k)
    for (int i = 1; i <= L; ++i) {
      s += "row\n";
      for (int j = 1; j <= L; ++j) {
        put(s, apb(k, i, j));
        if (j % 25 == 0 || j == L) s += '\n';
      }
      s += "end of row\n";
    }
  return s;
}

}  // namespace

TEST(PairEnergy, Fort25MixesSevenTenthsOfTheTargetMatrices) {
  testsupport::TmpDir d;
  Model m;
  const int L = 27;  // rows of one full record of 25 values and one of 2
  size_chain(m, L, {3, 0, 0, 0, 4, 4});
  attach_quasi(m, d);
  d.write("fort.25", fort25_text(L, 3));
  read_quarsi3(m);
  const float w = 0.7f, rest = 1.0f - 0.7f;
  struct Case {
    int i, j, cls, matrix;
    float pmf, bonus;
  };
  const Case cases[] = {
      {1, 5, kAntiparallel, 0, 3.0f, 0.0f},  {1, 6, kAntiparallel, 0, 3.0f, 0.25f},
      {1, 6, kPerpendicular, 1, 2.0f, 0.25f}, {1, 6, kParallel, 2, -5.5f, 0.25f},
      {6, 1, kParallel, 2, 1.0f, 0.25f},      {27, 26, kAntiparallel, 0, 3.0f, 0.0f},
      {26, 27, kParallel, 2, 1.0f, 0.0f},     {2, 27, kPerpendicular, 1, 2.0f, 0.25f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(m.tab.pair_e(c.i, c.j, c.cls), w * apb(c.matrix, c.i, c.j) + rest * c.pmf - c.bonus)
        << c.i << " " << c.j << " " << c.cls;
}

TEST(PairEnergy, Fort25WithContentThatEndsEarlyIsAnInputError) {
  testsupport::TmpDir d;
  Model m;
  size_chain(m, 3);
  attach_quasi(m, d);
  d.write("fort.25", fort25_text(3, 2));  // no parallel matrix
  try {
    read_quarsi3(m);
    FAIL() << "no error";
  } catch (const textio::InputError& e) {
    EXPECT_NE(e.file.find("fort.25"), std::string::npos) << e.what();
    EXPECT_EQ(e.line, 2 * 3 * 3 + 1) << e.what();
  }
}

TEST(HydrogenBondStrength, HelixStrandAndTemplateCodes) {
  struct Case {
    int i, j;
    int pred_i, pred_j, tpl_i, tpl_j;
    float w;
  };
  const Case cases[] = {
      {2, 5, 2, 2, 1, 1, 5.4f},   // helix, three apart
      {2, 6, 2, 2, 1, 1, 1.8f},   // helix, four apart
      {2, 7, 4, 1, 1, 1, 9.0f},   // strand with coil, five apart
      {2, 6, 4, 1, 1, 1, 1.8f},   // strand with coil, four apart
      {2, 7, 4, 2, 1, 1, 1.8f},   // strand with helix
      {2, 9, 4, 4, 1, 1, 9.0f},   // strand with strand
      {2, 5, 4, 4, 1, 1, 1.8f},   // strand pair three apart
      {3, 3, 4, 4, 4, 4, 1.8f},   // the residue with itself
      {2, 5, 0, 2, 2, 1, 5.4f},   // prediction 0: the template's helix counts
      {2, 9, 1, 1, 4, 3, 9.0f},   // prediction 1: the template's strand counts
      {2, 5, 2, 2, 4, 4, 5.4f},   // a prediction above 1 is kept
      {2, 9, 3, 1, 4, 1, 1.8f},   // code 3 is kept and is neither
  };
  for (const auto& c : cases) {
    Model m;
    std::vector<int> pred(12, 1), tpl(12, 1);
    pred[static_cast<std::size_t>(c.i - 1)] = c.pred_i;
    pred[static_cast<std::size_t>(c.j - 1)] = c.pred_j;
    tpl[static_cast<std::size_t>(c.i - 1)] = c.tpl_i;
    tpl[static_cast<std::size_t>(c.j - 1)] = c.tpl_j;
    size_chain(m, 12, {}, pred, tpl);
    set_ehb(m);
    EXPECT_EQ(m.tab.hb_w(c.i, c.j), c.w) << c.i << " " << c.j << " " << c.pred_i << c.pred_j << c.tpl_i << c.tpl_j;
    EXPECT_EQ(m.tab.hb_w(c.j, c.i), c.w) << c.j << " " << c.i;
  }
}

TEST(PerTargetConstants, ContactOrderByLengthRow) {
  struct Case {
    int L, helix, strand;
    float expect;
  };
  const Case cases[] = {
      {48, 0, 0, 0.252f * 48.0f},  {48, 1, 0, 0.252f * 48.0f},  {49, 0, 0, 0.252f * 49.0f},
      {50, 0, 0, 0.23f * 50.0f},   {69, 0, 0, 0.23f * 69.0f},   {70, 0, 0, 0.212f * 70.0f},
      {189, 0, 0, 0.16f * 189.0f}, {190, 0, 0, 0.134f * 190.0f},
      {60, 10, 30, (0.357f * 0.75f + 0.119f * 0.25f) * 60.0f},
      {40, 2, 0, 0.116f * 40.0f},  {200, 0, 3, 0.184f * 200.0f},
  };
  for (const auto& c : cases) {
    Model m;
    std::vector<int> pred(static_cast<std::size_t>(c.L), 1);
    for (int k = 0; k < c.helix; ++k) pred[static_cast<std::size_t>(k)] = kHelix;
    for (int k = 0; k < c.strand; ++k) pred[static_cast<std::size_t>(c.helix + k)] = kStrand;
    size_chain(m, c.L, {}, pred);
    get_acorder(m);
    EXPECT_FLOAT_EQ(m.tab.co_ref, c.expect) << c.L << " " << c.helix << " " << c.strand;
  }
  Model m;
  size_chain(m, 48);
  get_acorder(m);
  EXPECT_NEAR(m.tab.co_ref, 12.096f, 1e-5f);
}

TEST(PerTargetConstants, ReferenceRadius) {
  for (int L : {1, 35, 100, 1500}) {
    Model m;
    m.cfg.L = L;
    read_centro(m);
    EXPECT_NEAR(m.tab.r_ref, 2.2 / 0.87 * std::pow(L, 0.38), 1e-4 * m.tab.r_ref) << L;
  }
}

TEST(PerTargetConstants, HelixAndStrandTargetsNeedWholeRuns) {
  // Residues 2..9 helix (eight); 12..16 strand (five) between coils.
  std::vector<int> pred(20, 1);
  for (int i = 2; i <= 9; ++i) pred[static_cast<std::size_t>(i - 1)] = kHelix;
  for (int i = 12; i <= 16; ++i) pred[static_cast<std::size_t>(i - 1)] = kStrand;
  Model m;
  size_chain(m, 20, {}, pred);
  prepare_frg(m);
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(m.tab.fr_helix[static_cast<std::size_t>(i)], i == 2 ? 12.068966f : 0.0f) << i;
    EXPECT_EQ(m.tab.fr_strand[static_cast<std::size_t>(i)], i == 11 ? 21.954023f : 0.0f) << i;
  }
  // A helix residue at either end of the six-step span removes the strand target.
  for (int flank : {11, 17}) {
    std::vector<int> p = pred;
    p[static_cast<std::size_t>(flank - 1)] = kHelix;
    Model f;
    size_chain(f, 20, {}, p);
    prepare_frg(f);
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(f.tab.fr_strand[static_cast<std::size_t>(i)], 0.0f) << flank << " " << i;
  }
}

TEST(ContactTable, ReadWholeFromTheTopAndNothingKept) {
  Model m;
  m.files.contact = text("contact.comm", contact_text());
  (void)m.files.contact.record("moved on");  // read_concut rewinds first
  read_concut(m);
  EXPECT_TRUE(m.files.contact.at_end());
}
