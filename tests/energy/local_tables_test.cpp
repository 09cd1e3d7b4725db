// Local distance tables: the bin lookups, the signed i,i+3 bins, the helix and strand variants per
// position, and the smoothed attractive i,i+4 part.
#include <gtest/gtest.h>

#include <algorithm>  // std::min

#include "tests/energy/table_text.h"
#include "torvel/energy/tables.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

using namespace torvel;
using namespace tabletest;

namespace {

using Value = std::function<float(int r, int s, int k)>;

// Returns a Value that ignores residue types and bin index, for tables whose contents a test does
// not inspect.
Value constant(float v) {
  return [v](int, int, int) { return v; };
}

// Attaches the six i,i+3 and i,i+4 files (general, helix, strand) and r13.comm.
void attach_local(Model& m, const Value& e14, const Value& e14h, const Value& e14e, const Value& e15,
                  const Value& e15h, const Value& e15e, const Value& e13 = constant(0.0f)) {
  // Builds each table file as text and attaches it to m.files; read_local only parses what is
  // attached here, so this call has to come first in every test.
  m.files.r13 = text("r13.comm", groups_text(1, 2, e13));
  m.files.r14 = text("r14.comm", groups_text(3, 8, e14));
  m.files.r14h = text("r14h.comm", groups_text(3, 8, e14h));
  m.files.r14e = text("r14e.comm", groups_text(3, 8, e14e));
  m.files.r15 = text("r15.comm", groups_text(2, 8, e15));
  m.files.r15h = text("r15h.comm", groups_text(2, 8, e15h));
  m.files.r15e = text("r15e.comm", groups_text(2, 8, e15e));
}

// Parses the attached files into m.tab: the i,i+2 near and far scores, then the i,i+3 tables, then
// the i,i+4 tables.
void read_local(Model& m) {
  read_e13(m);
  read_e14(m);
  read_e15(m);
}

}  // namespace

// Bins come from truncating 0.87 sqrt(k) and adding one, with i,i+3 bins capped at 12 and i,i+4
// bins at 16: for k = 300, 0.87 * 17.32 = 15.07 gives 16, so r14 stops at its cap of 12 while r15
// reaches 16.
TEST(LocalBins, SquaredDistancesToWholeAngstromBins) {
  Model m;
  size_chain(m, 5);
  attach_local(m, constant(0), constant(0), constant(0), constant(0), constant(0), constant(0));
  read_local(m);
  struct Case {
    int k, r14, r15;
  };
  // sqrt(k) * 0.87 Angstrom, truncated, plus one: 2 is 1.23 A, 13 is 3.14 A, 48 is 6.03 A.
  const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 2, 2}, {13, 4, 4}, {48, 7, 7}, {190, 12, 12}, {300, 12, 16}};
  for (const auto& c : cases) {
    EXPECT_EQ(m.tab.r14_bin(c.k), c.r14) << c.k;
    if (c.k > 0) {
      EXPECT_EQ(m.tab.r14_bin(-c.k), -c.r14) << -c.k;
    }
    EXPECT_EQ(m.tab.r15_bin(c.k), c.r15) << c.k;
  }
  EXPECT_EQ(m.tab.r15_bin(500), 16);
  EXPECT_EQ(m.tab.r15_bin(337), 16);  // 15.97 A
  EXPECT_EQ(m.tab.r15_bin(297), 15);  // 14.99 A
}

TEST(LocalTables, SignedBinsTakeTheFileOrderAndTheMiddleTypes) {
  // Window 1 has middle types (3, 5): its group holds 1001..1024 in file order; group (5, 3) differs.
  Model m;
  size_chain(m, 5, {0, 3, 5, 0, 0});
  // Only the groups for middle types (3, 5) and (5, 3) get an offset; any other group holds k + 1,
  // so its entries run from 1 to 24.
  auto e14 = [](int r, int s, int k) { return static_cast<float>((r == 3 && s == 5 ? 1000 : r == 5 && s == 3 ? 2000 : 0) + k + 1); };
  attach_local(m, e14, constant(0), constant(0), constant(0), constant(0), constant(0));
  read_local(m);
  for (int b = 1; b <= 12; ++b) {
    EXPECT_EQ(m.tab.e14(1, -b), static_cast<float>(1000 + 13 - b)) << -b;  // -12 is value 1, -1 value 12
    EXPECT_EQ(m.tab.e14(1, b), static_cast<float>(1012 + b)) << b;        // 1 is value 13
  }
  // Bin 0 reads the same entry as bin 1.
  EXPECT_EQ(m.tab.e14(1, 0), 1013.0f);
  // Types (5, 0) fall in a group with no offset, so bin 1 reads k + 1 = 13.
  EXPECT_EQ(m.tab.e14(2, 1), 13.0f);  // window 2: middle types (5, 0)
}

TEST(LocalTables, HelixAndStrandVariantsByWindowCodes) {
  // General tables score 1, helix tables 2, strand tables 3 (scaled by 1.5).
  struct Case {
    std::vector<int> codes;  // residues 1..5
    float e14, e15;
  };
  const Case cases[] = {
      {{2, 2, 2, 2, 2}, 2.0f, 2.0f},
      {{1, 2, 2, 2, 2}, 1.0f, 2.0f},  // i coil: the quadruple is general, the quintuple helix
      {{2, 2, 2, 1, 2}, 1.0f, 1.0f},
      {{2, 2, 2, 2, 1}, 2.0f, 2.0f},  // the fifth residue never matters
      {{4, 4, 4, 4, 4}, 4.5f, 4.5f},
      {{1, 4, 4, 4, 1}, 1.0f, 4.5f},
      {{4, 2, 2, 2, 4}, 1.0f, 2.0f},
      {{2, 4, 4, 4, 2}, 1.0f, 4.5f},
      {{4, 4, 2, 4, 4}, 1.0f, 1.0f},
      {{3, 3, 3, 3, 3}, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    Model m;
    size_chain(m, 5, {}, c.codes);
    attach_local(m, constant(1), constant(2), constant(3), constant(1), constant(2), constant(3));
    read_local(m);
    // Bins are sampled at both ends and both signs, so a variant chosen for only part of the range
    // would fail.
    for (int b : {-12, -1, 1, 7, 12}) EXPECT_EQ(m.tab.e14(1, b), c.e14) << c.codes[0] << c.codes[1] << c.codes[2] << c.codes[3] << " bin " << b;
    for (int b : {1, 8, 16}) EXPECT_EQ(m.tab.e15(1, b), c.e15) << c.codes[0] << c.codes[1] << c.codes[2] << c.codes[3] << " bin " << b;
  }
}

TEST(LocalTables, NearAndFarScoresDoubledByEndTypes) {
  Model m;
  size_chain(m, 4, {1, 7, 2, 9});
  // k = 0 fills the near score and k = 1 the far one with opposite signs; r * 20 + s keeps each
  // type pair distinct, so types 7 and 9 give 149.
  auto e13 = [](int r, int s, int k) { return static_cast<float>((k == 0 ? 1 : -1) * (r * 20 + s)); };
  attach_local(m, constant(0), constant(0), constant(0), constant(0), constant(0), constant(0), e13);
  read_local(m);
  EXPECT_EQ(m.tab.e13_near[1], 2.0f * 22.0f);  // types 1 and 2
  EXPECT_EQ(m.tab.e13_far[1], -2.0f * 22.0f);
  EXPECT_EQ(m.tab.e13_near[2], 2.0f * 149.0f);  // types 7 and 9
  EXPECT_EQ(m.tab.e13_far[3], 0.0f);            // no triple starts at L - 1
}

TEST(LocalTables, AttractivePartIsNeverPositiveAndKeepsHalfTheRawEnds) {
  const float raw[16] = {-2, 1, -3, 4, 0.5f, -1, -1, 2, 2, 2, -4, 0, 0, 1, -1, -0.5f};
  Model m;
  size_chain(m, 6);
  attach_local(m, constant(0), constant(0), constant(0), [&](int, int, int k) { return raw[k]; }, constant(0),
               constant(0));
  read_local(m);
  // Only windows 1 and 2 fit an i,i+4 pair when L = 6.
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(m.tab.e15_att(i, 1), -1.0f);    // not min(0, 2 * -2 + 1) = -3
    EXPECT_EQ(m.tab.e15_att(i, 16), -0.25f);  // not min(0, -1 + 2 * -0.5) = -2
    for (int b = 2; b <= 15; ++b) {
      // Inner bins take a 1-2-1 sum of the raw neighbours around bin b, clamped at zero; only the
      // two end bins fall back to half of their own raw value.
      const float smooth = raw[b - 2] + 2.0f * raw[b - 1] + raw[b];
      EXPECT_EQ(m.tab.e15_att(i, b), std::min(0.0f, smooth)) << b;
      EXPECT_LE(m.tab.e15_att(i, b), 0.0f) << b;
    }
  }
  EXPECT_EQ(m.tab.e15_att(2, 5), 0.0f);  // 4 + 2 * 0.5 - 1 is positive
  EXPECT_EQ(m.tab.e15_att(2, 3), -1.0f);  // 1 - 6 + 4
}

TEST(LocalTables, ShortChainsGetNoWindowsButTheFilesAreReadWhole) {
  for (int L : {1, 2, 3, 4}) {
    Model m;
    size_chain(m, L);
    attach_local(m, constant(1), constant(2), constant(3), constant(1), constant(2), constant(3), constant(5));
    read_local(m);
    // Every file must be consumed whole even when the chain is too short for any window to use it.
    for (auto* f : {&m.files.r13, &m.files.r14, &m.files.r14h, &m.files.r14e, &m.files.r15, &m.files.r15h, &m.files.r15e})
      EXPECT_TRUE(f->at_end()) << f->name() << " " << L;
    for (int i = 1; i <= L; ++i) {
      // The near score is the constant 5 doubled, and only starts up to L - 2 hold a triple.
      EXPECT_EQ(m.tab.e13_near[static_cast<std::size_t>(i)], i <= L - 2 ? 10.0f : 0.0f) << L << " " << i;
      EXPECT_EQ(m.tab.e14(i, 3), i <= L - 3 ? 1.0f : 0.0f) << L << " " << i;
      // L of at most 4 leaves no i,i+4 window, so every e15 lookup reads zero.
      EXPECT_EQ(m.tab.e15(i, 3), 0.0f) << L << " " << i;
    }
  }
}
