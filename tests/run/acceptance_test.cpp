// Metropolis test with its alternating weights and the replica-exchange test, including the order
// in which they draw from the random stream.
#include "torvel/run/acceptance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "torvel/run/model.h"

using namespace torvel;

namespace {
// A model whose stream is seeded like set_common does, and a copy of that stream to predict draws.
void seed(Model& m, Rng& twin) {
  m.rng.ranzy = -7;
  (void)aranzy(m.rng);
  twin = m.rng;
}
}  // namespace

TEST(Metro, DownhillAndFlatMovesAreAcceptedWithoutADraw) {
  Model m;
  Rng twin;
  seed(m, twin);
  int result = 0;
  for (float de : {0.0f, -3.0f, -0.0f}) {
    metro(m, de, result);
    EXPECT_EQ(result, kAccept);
  }
  EXPECT_EQ(m.lad.ichos, 1);
  EXPECT_EQ(aranzy(m.rng), aranzy(twin));  // the stream did not move
}

TEST(Metro, UphillTestsAlternateBoltzmannAndGaussianWeights) {
  Model m;
  m.lad.t_cur = 1.0f;
  m.lad.ats_cur = 4.0f;
  EXPECT_FLOAT_EQ(weight12(m, 2.0f), std::exp(-2.0f));
  EXPECT_EQ(m.lad.ichos, 2);
  EXPECT_FLOAT_EQ(weight12(m, 2.0f), std::exp(-1.0f));
  EXPECT_EQ(m.lad.ichos, 1);

  // metro draws before the weight and rejects when the draw exceeds it.
  Rng twin;
  seed(m, twin);
  for (int k = 0; k < 200; ++k) {
    const float de = 0.05f * static_cast<float>(k % 40 + 1);
    const bool boltz = m.lad.ichos == 1;
    const float w = boltz ? std::exp(-de / 1.0f) : std::exp(-(de * de) / 4.0f);
    const float r = aranzy(twin);
    int result = 0;
    metro(m, de, result);
    EXPECT_EQ(result, r > w ? kReject : kAccept) << k;
  }
}

TEST(Swap, ExchangeTestDrawsEveryTimeAndFavoursColdSlotWithHighEnergy) {
  Model m;
  m.lad.t_rep = {0.0f, 1.0f, 1.0f, 2.0f};
  m.drv.e_rep = {0.0f, -5.0f, 10.0f, -100.0f};
  Rng twin;
  seed(m, twin);
  EXPECT_EQ(metro_swap(m, 1, 2), kAccept);  // equal temperatures: w = 1
  (void)aranzy(twin);
  m.drv.e_rep[3] = 10.0f;
  EXPECT_EQ(metro_swap(m, 2, 3), kAccept);  // equal energies: w = 1
  (void)aranzy(twin);
  m.drv.e_rep[3] = -100.0f;  // cold slot 2 holds the higher energy: w > 1
  EXPECT_EQ(metro_swap(m, 2, 3), kAccept);
  (void)aranzy(twin);
  m.drv.e_rep[2] = -100.0f;
  m.drv.e_rep[3] = 100.0f;  // hot slot far higher: w = exp(-100), rejected, still one draw
  EXPECT_EQ(metro_swap(m, 2, 3), kReject);
  (void)aranzy(twin);
  EXPECT_EQ(aranzy(m.rng), aranzy(twin));
}
