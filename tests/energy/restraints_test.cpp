// Restraint blocks of ssdis.dat: partner lists, the block of the template in hand, the pair cap,
// and the stops and errors of bad blocks.
#include <gtest/gtest.h>

#include "tests/energy/table_text.h"
#include "tests/support/tmpdir.h"
#include "torvel/energy/restraints.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/core/stop.h"

using namespace torvel;

namespace {

// Bundles a scratch directory and a model sized to L residues, with template index tmpuse and
// ssdis text as input; read_ssdis writes its report to out.d in that directory.
struct Fixture {
  testsupport::TmpDir dir;
  Model m;
  Fixture(int L, int tmpuse, const std::string& ssdis) {
    tabletest::size_chain(m, L);
    m.cfg.tmpuse = tmpuse;
    m.files.out = textio::TextWriter(dir.file("out.d"));
    m.files.ssdis = tabletest::text("ssdis.dat", ssdis);
  }
  // Partners of residue i in slot order, from slot 1 to n_ss_partner[i]; that array is indexed by
  // the residue number itself.
  std::vector<int> partners(int i) const {
    std::vector<int> p;
    for (int s = 1; s <= m.rst.n_ss_partner[static_cast<std::size_t>(i)]; ++s) p.push_back(m.rst.ss_partner(i, s));
    return p;
  }
  // Flushes first, so text still buffered in the writer shows up in the file.
  std::string out() {
    m.files.out.flush();
    return dir.read("out.d");
  }
};

std::string block(int n, int index, const std::vector<std::pair<int, int>>& pairs) {
  std::string s = std::to_string(n) + " " + std::to_string(index) + "   header\n";
  for (auto [a, b] : pairs) s += std::to_string(a) + " " + std::to_string(b) + "\n";
  return s;
}

}  // namespace

TEST(Restraints, EachPairListsBothResiduesInListOrder) {
  Fixture f(10, 1, block(4, 1, {{3, 7}, {7, 9}, {5, 5}, {9, 3}}));
  read_ssdis(f.m);
  EXPECT_EQ(f.partners(3), (std::vector<int>{7, 9}));
  EXPECT_EQ(f.partners(7), (std::vector<int>{3, 9}));
  EXPECT_EQ(f.partners(9), (std::vector<int>{7, 3}));
  EXPECT_EQ(f.partners(5), (std::vector<int>{5, 5}));  // its own partner, twice
  EXPECT_EQ(f.partners(1), std::vector<int>{});
  EXPECT_EQ(f.m.rst.ss_dist(3, 1), 0.0f);
  EXPECT_EQ(f.out(), " nsdis= 4\n");
}

TEST(Restraints, BlockOfTheTemplateInHandAndEmptyOrAbsentBlocks) {
  // With tmpuse 2, block 1 is read and block 2 replaces it, and the trailing line is never
  // reached.
  const std::string two = block(1, 1, {{1, 2}}) + block(2, 2, {{4, 6}, {6, 8}}) + "not read\n";
  {
    Fixture f(10, 2, two);  // block 1 read and replaced
    read_ssdis(f.m);
    EXPECT_EQ(f.partners(1), std::vector<int>{});
    EXPECT_EQ(f.partners(6), (std::vector<int>{4, 8}));
    EXPECT_EQ(f.out(), " nsdis= 2\n");
  }
  // The text is empty here, so the report of 0 shows that nothing is read from the file when the
  // index is 0 or negative.
  for (int tmpuse : {0, -1}) {  // no template index in hand: no restraints
    Fixture f(10, tmpuse, "");
    read_ssdis(f.m);
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(f.m.rst.n_ss_partner[static_cast<std::size_t>(i)], 0);
    EXPECT_EQ(f.out(), " nsdis= 0\n");
  }
  {
    Fixture f(10, 1, block(0, 1, {}));
    read_ssdis(f.m);
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(f.m.rst.n_ss_partner[static_cast<std::size_t>(i)], 0);
    EXPECT_EQ(f.out(), " nsdis= 0\n");
  }
  {  // a second call rebuilds the lists from scratch
    // The distance written between the two calls must come back as 0 after the second call, and
    // residue 1's partner from block 1 must be gone.
    Fixture f(10, 1, two);
    read_ssdis(f.m);
    f.m.rst.ss_dist(1, 1) = 4.0f;
    f.m.cfg.tmpuse = 2;
    read_ssdis(f.m);
    EXPECT_EQ(f.partners(1), std::vector<int>{});
    EXPECT_EQ(f.partners(4), std::vector<int>{6});
    EXPECT_EQ(f.m.rst.ss_dist(1, 1), 0.0f);
  }
}

TEST(Restraints, BlockIndexMismatchStopsWithItsMessage) {
  // The second header has index 5 where 2 is expected, so the run stops with status 1 and prints
  // the message both on standard output and in out.d.
  Fixture f(10, 2, block(1, 1, {{1, 2}}) + block(1, 5, {{3, 4}}));
  testing::internal::CaptureStdout();
  try {
    read_ssdis(f.m);
    FAIL() << "no stop";
  } catch (const RunStop& s) {
    EXPECT_EQ(s.status, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Error in reading template ssdis!\n");
  EXPECT_EQ(f.out(), " nsdis= 1\n Error in reading template ssdis!\n");
}

TEST(Restraints, MoreThanTenThousandPairsWarnAndTheNextHeaderIsReadRight) {
  // 10000 pairs give each of residues 1..1000 exactly 20 partners; the three surplus pairs would
  // overfill residue 1 if they were used.
  std::vector<std::pair<int, int>> many;
  // Pair p joins residue p%1000+1 with the residue 500 further on, wrapping at 1000: p = 0 gives
  // (1, 501) and p = 500 gives (501, 1). Each residue is therefore first in 10 pairs and second in
  // 10.
  for (int p = 0; p < 10000; ++p) many.push_back({p % 1000 + 1, (p + 500) % 1000 + 1});
  for (int p = 0; p < 3; ++p) many.push_back({1, 2});
  const std::string text = block(10003, 1, many) + block(2, 2, {{10, 20}, {20, 12}});
  for (int tmpuse : {1, 2}) {
    Fixture f(1000, tmpuse, text);
    testing::internal::CaptureStdout();
    read_ssdis(f.m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " warning: too many tmp sec_str dist restr!\n");
    if (tmpuse == 1) {
      for (int i = 1; i <= 1000; ++i) ASSERT_EQ(f.m.rst.n_ss_partner[static_cast<std::size_t>(i)], 20) << i;
      EXPECT_EQ(f.out(), " nsdis= 10000\n");
    } else {
      EXPECT_EQ(f.partners(20), (std::vector<int>{10, 12}));
      EXPECT_EQ(f.partners(1), std::vector<int>{});
      EXPECT_EQ(f.out(), " nsdis= 2\n");
    }
  }
}

TEST(Restraints, BadBlocksAreInputErrorsNamingFileAndLine) {
  std::vector<std::pair<int, int>> crowded;
  for (int p = 0; p < 21; ++p) crowded.push_back({3, 4 + p});
  struct Case {
    std::string text;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {block(3, 1, {{1, 2}, {2, 3}}), 4, "end of the file"},          // fewer pairs than the header says
      {"2 1\n1 2\n3 x\n", 3, "residue number"},                       // malformed value
      {block(21, 1, crowded), 22, "at most 20 restraint partners for residue 3"},
      {block(2, 1, {{1, 2}, {3, 31}}), 3, "in 1..30"},                // residue beyond the chain
      {block(1, 1, {{0, 2}}), 2, "in 1..30"},
      {block(-1, 1, {}), 1, "0 or more"},
      {"", 1, "end of the file"},
  };
  for (const auto& c : cases) {
    Fixture f(30, 1, c.text);
    try {
      read_ssdis(f.m);
      ADD_FAILURE() << "no error: " << c.text;
    } catch (const textio::InputError& e) {
      EXPECT_EQ(e.file, "ssdis.dat") << c.text;
      EXPECT_EQ(e.line, c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(Restraints, TwentyPartnersFit) {
  std::vector<std::pair<int, int>> full;
  // Even p writes (4+p, 3) and odd p writes (3, 4+p), so residue 3 gets partners 4..23 in order
  // from whichever side of the pair it is on.
  for (int p = 0; p < 20; ++p) full.push_back({p % 2 ? 3 : 4 + p, p % 2 ? 4 + p : 3});
  Fixture f(30, 1, block(20, 1, full));
  read_ssdis(f.m);
  ASSERT_EQ(f.m.rst.n_ss_partner[3], 20);
  EXPECT_EQ(f.m.rst.ss_partner(3, 1), 4);
  EXPECT_EQ(f.m.rst.ss_partner(3, 20), 23);
}
