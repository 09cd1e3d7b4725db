// Exchange of conformations between neighbouring slots: what moves with the conformation, what
// stays with the slot, and the counting and drawing of accepted and rejected exchanges.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "torvel/lattice/chain.h"
#include "torvel/run/acceptance.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

constexpr int kL = 5, kSlots = 3;

std::unique_ptr<Model> three_slots() {
  auto m = std::make_unique<Model>();
  m->cfg.L = kL;
  size_chain_records(*m, kL, kSlots);
  size_driver_state(m->drv, kSlots);
  m->lad.t_rep = {0.0f, 1.0f, 2.0f, 4.0f};
  m->lad.ats_rep = {0.0f, 5.0f, 6.0f, 7.0f};
  for (int r = 1; r <= kSlots; ++r) {
    for (int i = 1; i <= kL; ++i) {
      m->sw2.xr(i, r) = 100 * r + i;
      m->sw2.yr(i, r) = -100 * r - i;
      m->sw2.zr(i, r) = 1000 * r + 7 * i;
    }
    m->drv.trackn[static_cast<std::size_t>(r)] = 4 - r;  // a permutation left by earlier exchanges
  }
  m->rng.ranzy = -5;
  (void)aranzy(m->rng);
  return m;
}

struct SwapCase {
  float t1, t2, e1, e2;
  bool exchange;
};

}  // namespace

TEST(Swap, ExchangesConformationEnergyAndTrackingOnlyAndCountsEveryTest) {
  const SwapCase cases[] = {
      {1.0f, 1.0f, 10.0f, -50.0f, true},    // equal temperatures: weight 1
      {1.0f, 2.0f, -20.0f, -20.0f, true},   // equal energies: weight 1
      {1.0f, 2.0f, 30.0f, -30.0f, true},    // the cold slot holds the higher energy
      {1.0f, 2.0f, -300.0f, 300.0f, false}, // weight exp(-300): never drawn below it
  };
  for (const SwapCase& k : cases) {
    auto m = three_slots();
    m->lad.t_rep[1] = k.t1;
    m->lad.t_rep[2] = k.t2;
    m->drv.e_rep = {0.0f, k.e1, k.e2, 99.0f};
    const SlotStore store = m->sw2;
    const DriverState drv = m->drv;
    Rng twin = m->rng;
    swap(*m, 1, 2);
    (void)aranzy(twin);
    EXPECT_EQ(aranzy(m->rng), aranzy(twin)) << "one draw per test, accepted or not";

    const int from1 = k.exchange ? 2 : 1, from2 = k.exchange ? 1 : 2;
    for (int i = 1; i <= kL; ++i) {
      EXPECT_EQ(m->sw2.xr(i, 1), store.xr(i, from1));
      EXPECT_EQ(m->sw2.yr(i, 1), store.yr(i, from1));
      EXPECT_EQ(m->sw2.zr(i, 1), store.zr(i, from1));
      EXPECT_EQ(m->sw2.xr(i, 2), store.xr(i, from2));
      EXPECT_EQ(m->sw2.yr(i, 2), store.yr(i, from2));
      EXPECT_EQ(m->sw2.zr(i, 2), store.zr(i, from2));
      EXPECT_EQ(m->sw2.xr(i, 3), store.xr(i, 3));
    }
    EXPECT_EQ(m->drv.e_rep[1], drv.e_rep[static_cast<std::size_t>(from1)]);
    EXPECT_EQ(m->drv.e_rep[2], drv.e_rep[static_cast<std::size_t>(from2)]);
    EXPECT_EQ(m->drv.trackn[1], drv.trackn[static_cast<std::size_t>(from1)]);
    EXPECT_EQ(m->drv.trackn[2], drv.trackn[static_cast<std::size_t>(from2)]);
    EXPECT_EQ(m->drv.trackn[3], drv.trackn[3]);
    // Temperatures and divisors stay with the slots.
    EXPECT_EQ(m->lad.t_rep, (std::vector<float>{0.0f, k.t1, k.t2, 4.0f}));
    EXPECT_EQ(m->lad.ats_rep, (std::vector<float>{0.0f, 5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(m->drv.nswap_acc[1], k.exchange ? 1.0 : 0.0);
    EXPECT_EQ(m->drv.nswap_try[1], 1.0);
    EXPECT_EQ(m->drv.nswap_acc[2] + m->drv.nswap_try[2], 0.0);
  }
}
