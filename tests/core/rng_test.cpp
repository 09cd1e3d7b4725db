// The random stream, pinned by values computed independently from its constants.
#include "torvel/core/rng.h"

#include <gtest/gtest.h>

using torvel::aranzy;
using torvel::Rng;

// A negative seed word starts the stream; each draw both returns its value and overwrites seed
// with the new state, so both are checked per draw.
TEST(Rng, FirstDrawsForSeedMinusOne) {
  Rng g;
  std::int32_t seed = -1;
  const float expect[] = {0.14329804480075836f, 0.8124678730964661f, 0.9618198275566101f,
                          0.8924943208694458f, 0.5131416320800781f, 0.8935368061065674f};
  const std::int32_t states[] = {376374, 677135, 837787, 1571184, 775799, 522711};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(aranzy(g, seed), expect[k]) << k;
    EXPECT_EQ(seed, states[k]) << k;  // the seed word holds the first generator's state
  }
}

TEST(Rng, FirstDrawsForSeedMinusSevenAndThe1000th) {
  Rng g;
  std::int32_t seed = -7;
  const float expect[] = {0.4965817332267761f, 0.8985206484794617f, 0.9751111268997192f,
                          0.42716163396835327f, 0.03732249513268471f, 0.048085495829582214f};
  for (float e : expect) EXPECT_EQ(aranzy(g, seed), e);
  // The loop takes draws 7 through 999, so the next call is draw 1000.
  for (int k = 7; k < 1000; ++k) (void)aranzy(g, seed);
  EXPECT_EQ(aranzy(g, seed), 0.9738963842391968f);  // draw 1000
  EXPECT_EQ(seed, 731791);
}

// Both generators start from the same negative seed; once the seed is non-negative no
// reinitialisation occurs, so the two streams stay equal and every value lies in [0, 1).
TEST(Rng, SeedWordNeverNegativeAfterFirstCallSoNoReinitialisation) {
  Rng a, b;
  std::int32_t sa = -12345, sb = -12345;
  (void)aranzy(a, sa);
  (void)aranzy(b, sb);
  for (int k = 0; k < 5000; ++k) {
    ASSERT_GE(sa, 0);
    float u = aranzy(a, sa);
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
    ASSERT_EQ(u, aranzy(b, sb));
  }
}

TEST(Rng, DrawIndexIsTruncatedProductPlusOne) {
  Rng g;
  // Setting ranzy to -1 reproduces the seed -1 stream, so draw_index consumes its second and third
  // draws.
  g.ranzy = -1;
  (void)aranzy(g);  // 0.1433: discarded as set_common does
  EXPECT_EQ(torvel::draw_index(g, 10), 9);  // 0.81247 * 10 -> 8 + 1
  EXPECT_EQ(torvel::draw_index(g, 3), 3);   // 0.96182 * 3 -> 2 + 1
}
