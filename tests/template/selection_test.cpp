// Decoy selection: order by score with ties in collection order, the secondary-structure cut, the
// per-bin count and the minimum distance between kept decoys.
#include "torvel/template/selection.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/template/decoy_fixture.h"

using namespace torvel;
using namespace decoyfx;

namespace {

std::vector<int> kept(const DecoyStore& s, int b) {
  std::vector<int> v;
  for (const KeptDecoy& k : s.ndord[static_cast<std::size_t>(b)]) v.push_back(k.d);
  return v;
}

std::vector<int> numbers(const DecoyStore& s, int b) {
  std::vector<int> v;
  for (const KeptDecoy& k : s.ndord[static_cast<std::size_t>(b)]) v.push_back(k.i_tr);
  return v;
}

DecoyStore store(int n_bins) {
  DecoyStore s;
  reset_decoys(s, kL, n_bins, 1.0f);
  s.bin_edge.fill(0.05f);
  return s;
}

}  // namespace

TEST(DecoySelection, EqualScoresKeepTheirCollectionOrder) {
  DecoyStore s = store(2);
  add_decoy(s, {.bin = 0, .dsec = 50, .h = 0.0f});
  add_decoy(s, {.bin = 0, .dsec = 60, .h = 0.2f});
  add_decoy(s, {.bin = 0, .dsec = 60, .h = 0.4f});
  add_decoy(s, {.bin = 0, .dsec = 50, .h = 0.6f});
  // Two hydrogen bonds of four are worth just under 10: 40 + 9.99998 falls behind the 50 of dsec 62.5.
  add_decoy(s, {.bin = 1, .dsec = 50, .nhbond = 2, .h = 0.0f});
  add_decoy(s, {.bin = 1, .dsec = 62.5f, .h = 1.0f});
  select_decoys(s, 10, 4);
  EXPECT_EQ(kept(s, 0), (std::vector<int>{2, 3, 1, 4}));
  EXPECT_EQ(numbers(s, 0), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(kept(s, 1), (std::vector<int>{6, 5}));
  EXPECT_EQ(numbers(s, 1), (std::vector<int>{5, 6}));
  EXPECT_FLOAT_EQ(s.eva[5], 20.0f * 2.0f / 4.00001f + 0.8f * 50.0f);
  // Pairs of bin 0: 0.2; 0.2, 0.4; 0.4, 0.2, 0.6 -> mean 2.0 / 6.
  EXPECT_NEAR(s.bin_rmsd_sum[0], 2.0f / 6.0f, 1e-5);
  EXPECT_EQ(s.bin_npair[0], 6);
  EXPECT_NEAR(s.bin_rmsd_sum[1], 1.0f, 1e-5);
  EXPECT_EQ(s.n_dcy[0], 4);
  EXPECT_EQ(s.n_dcy[1], 2);
  EXPECT_EQ(s.n_dcy[2], 6);
}

TEST(DecoySelection, TheSecondaryStructureCutCanLeaveABinEmpty) {
  DecoyStore s = store(3);
  add_decoy(s, {.bin = 0, .dsec = 80, .h = 0.0f});
  // Bin 1: the best-scored decoy (many hydrogen bonds) lies at the cut, so the bin keeps nothing
  // although a later decoy is well above it.
  add_decoy(s, {.bin = 1, .dsec = 0.618f * 80.0f, .nhbond = 5, .h = 0.0f});
  add_decoy(s, {.bin = 1, .dsec = 70, .h = 0.5f});
  // Bin 2: the cut stops the bin after its first decoy.
  add_decoy(s, {.bin = 2, .dsec = 60, .h = 0.0f});
  add_decoy(s, {.bin = 2, .dsec = 49, .h = 0.9f});
  select_decoys(s, 10, 5);
  EXPECT_EQ(kept(s, 0), (std::vector<int>{1}));
  EXPECT_TRUE(kept(s, 1).empty());
  EXPECT_EQ(s.n_dcy[1], 0);
  EXPECT_EQ(kept(s, 2), (std::vector<int>{4}));
  EXPECT_EQ(numbers(s, 2), (std::vector<int>{2}));
  EXPECT_EQ(s.n_dcy[3], 2);
  EXPECT_EQ(s.bin_rmsd_sum[2], 0.0f);
}

TEST(DecoySelection, PerBinCountAndMinimumDistance) {
  DecoyStore s = store(2);
  for (int k = 0; k < 15; ++k) add_decoy(s, {.bin = 0, .dsec = 50, .h = 0.1f * static_cast<float>(k)});
  // Bin 1: the second decoy is the first one again, the third lies 0.04 from the first.
  s.bin_edge[1] = 0.15f;
  add_decoy(s, {.bin = 1, .dsec = 50, .h = 0.3f});
  add_decoy(s, {.bin = 1, .dsec = 50, .h = 0.3f});
  add_decoy(s, {.bin = 1, .dsec = 50, .h = 0.34f});
  add_decoy(s, {.bin = 1, .dsec = 50, .h = 0.5f});
  add_decoy(s, {.bin = 1, .dsec = 50, .h = 0.1f});
  select_decoys(s, 10, 0);
  EXPECT_EQ(kept(s, 0), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(s.n_dcy[0], 10);
  // 0.5 is 0.2 from 0.3; 0.1 is 0.2 from 0.3 and 0.4 from 0.5.
  EXPECT_EQ(kept(s, 1), (std::vector<int>{16, 19, 20}));
  EXPECT_EQ(numbers(s, 1), (std::vector<int>{11, 12, 13}));
  EXPECT_NEAR(s.bin_rmsd_sum[1], 0.8f / 3.0f, 1e-5);
  EXPECT_EQ(s.n_dcy[2], 13);
}
