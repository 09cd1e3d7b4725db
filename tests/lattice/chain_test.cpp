// Chain records: loading a slot into the working chain, the position accessors and the
// rigid-piece pair flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <memory>
#include <vector>

#include "tests/lattice/tables_fixture.h"
#include "torvel/lattice/chain.h"
#include "torvel/lattice/positions.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

// Builds a model for chain length L with n_slots stored chains, using the type-2 lattice tables,
// so every bond vector with squared length 12 to 26 has a nonzero vindex.
std::unique_ptr<Model> small_model(int L, int n_slots) {
  auto m = std::make_unique<Model>();
  m->cfg.L = L;
  m->cfg.looks[1] = 12.0f;  // dmin2
  m->lat = testsupport::tables(2).lat;
  size_chain_records(*m, L, n_slots);
  reset_excluded(m->excluded, L);
  return m;
}

}  // namespace

TEST(SetCurrent, LoadsTheSlotInHandAndMakesTheEndCopies) {
  const std::vector<std::array<int, 3>> bonds = {{5, 1, 0}, {0, 5, 1}, {-5, 0, 1}, {1, -5, 0}, {0, 1, 5}};
  const int L = 6;
  auto m = small_model(L, 3);
  for (int r = 1; r <= 3; ++r) {
    int x = 100 * r, y = -7, z = 3;
    for (int i = 1; i <= L; ++i) {
      m->sw2.xr(i, r) = x;
      m->sw2.yr(i, r) = y;
      m->sw2.zr(i, r) = z;
      if (i < L) {
        // Slots 1 and 3 hold the bonds in reverse order, so loading the wrong slot shows.
        const auto& b = bonds[static_cast<std::size_t>(r == 2 ? i - 1 : L - 1 - i)];
        x += b[0], y += b[1], z += b[2];
      }
    }
  }
  // itemp names the slot set_current loads; slot 2 is the only one whose bonds run in forward
  // order.
  m->lad.itemp = 2;
  set_current(*m);
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    EXPECT_EQ(m->chain1.x[u], m->sw2.xr(i, 2));
    EXPECT_EQ(m->chain1.y[u], m->sw2.yr(i, 2));
    EXPECT_EQ(m->chain1.z[u], m->sw2.zr(i, 2));
  }
  const Lattice& lat = m->lat;
  std::vector<int> want(L + 1, 0);
  for (int i = 1; i < L; ++i) {
    const auto& b = bonds[static_cast<std::size_t>(i - 1)];
    want[static_cast<std::size_t>(i)] = lat.vindex(b[0], b[1], b[2]);
    // Each listed bond has squared length 26, inside the type-2 range, so a zero here means the
    // bond table itself is wrong, not set_current.
    ASSERT_GT(want[static_cast<std::size_t>(i)], 0);
  }
  // The end entries copy the neighbouring inner bond: for L = 6, ivec[0] equals ivec[2] and
  // ivec[6] equals ivec[4].
  want[0] = want[2];
  want[L] = want[L - 2];
  EXPECT_EQ(m->chain1.ivec, want);
}

// Chains too short to have a bond 2 load without reading outside the chain.
TEST(SetCurrent, VeryShortChains) {
  for (int L : {1, 2}) {
    auto m = small_model(L, 1);
    m->sw2.xr(L, 1) = 5;  // for L = 2: one bond (5, 0, 0)
    m->lad.itemp = 1;
    set_current(*m);
    // With no bond 2 to copy, ivec[0] stays 0; for L = 2, ivec[2] is also 0, since ivec[L - 2] is
    // ivec[0].
    EXPECT_EQ(m->chain1.ivec[0], 0) << L;
    if (L == 2) {
      EXPECT_EQ(m->chain1.ivec[1], m->lat.vindex(5, 0, 0));
      EXPECT_EQ(m->chain1.ivec[2], 0);
    }
  }
}

// Mask 1 reads the integer lattice point from chain1; mask 0 and negative masks read the
// off-lattice echain1 position.
TEST(Positions, MaskChoosesLatticePointOrOffLatticePosition) {
  auto m = small_model(3, 1);
  const int mask[] = {0, 1, 0, -2};
  for (int i = 1; i <= 3; ++i) {
    const auto u = static_cast<std::size_t>(i);
    m->chainm.movable[u] = mask[i];
    m->chain1.x[u] = 10 * i, m->chain1.y[u] = 20 * i, m->chain1.z[u] = 30 * i;
    m->echain1.ex[u] = 0.5f * static_cast<float>(i), m->echain1.ey[u] = 0.25f, m->echain1.ez[u] = -1.5f;
  }
  EXPECT_EQ(aax(*m, 1), 10.0f);
  EXPECT_EQ(aay(*m, 1), 20.0f);
  EXPECT_EQ(aaz(*m, 1), 30.0f);
  for (int i : {2, 3}) {
    EXPECT_EQ(aax(*m, i), 0.5f * static_cast<float>(i)) << i;
    EXPECT_EQ(aay(*m, i), 0.25f) << i;
    EXPECT_EQ(aaz(*m, i), -1.5f) << i;
    const Point p = pos(*m, i);
    EXPECT_EQ(p.x, aax(*m, i));
    EXPECT_EQ(p.z, aaz(*m, i));
  }
}

TEST(GetVvv, FlagsSamePieceAndPiecesAlreadyInContact) {
  // Residue: 1 lattice, 2-3 piece 1, 4 lattice, 5-6 piece 2, 7 mask 0, 8 piece 3.
  const int L = 8;
  auto m = small_model(L, 1);
  const int mask[L + 1] = {0, 1, -1, -1, 1, -2, -2, 0, -3};
  const std::array<float, 3> at[L + 1] = {
      {0, 0, 0},     {200, 0, 0},  {20, 0, 0}, {40, 0, 0}, {100, 1, 0},
      {41, 1, 3},    // 5: squared distance 11 from residue 3 (other piece): in contact
      {22, 2, 2},    // 6: squared distance exactly 12 from residue 2 (other piece): not in contact
      {100, 0, 0},   // 7: mask 0, close to residues 4 and 8
      {100.5f, 0, 0}};
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    m->chainm.movable[u] = mask[i];
    m->echain1.ex[u] = at[i][0], m->echain1.ey[u] = at[i][1], m->echain1.ez[u] = at[i][2];
    // Lattice coordinates are the truncated off-lattice ones, so both coordinate sets agree for
    // every residue.
    m->chain1.x[u] = static_cast<int>(at[i][0]), m->chain1.y[u] = static_cast<int>(at[i][1]);
    m->chain1.z[u] = static_cast<int>(at[i][2]);
  }
  // Filling every cell with -2 first means any cell get_vvv fails to rewrite shows as a false
  // contact.
  std::fill(m->excluded.flag.begin(), m->excluded.flag.end(), static_cast<signed char>(-2));  // stale flags
  get_vvv(*m);

  int want[L + 1][L + 1];
  for (auto& row : want)
    for (int& v : row) v = 1;
  // Residues of one piece are -1 with each other and with themselves; residue 8 is a piece of its
  // own, so only its diagonal is -1.
  for (auto [a, b] : {std::pair{2, 3}, {5, 6}}) want[a][b] = want[b][a] = want[a][a] = want[b][b] = -1;
  want[8][8] = -1;
  // 11 is below dmin2 of 12, while pair 2-6 at exactly 12 stays 1, which pins a strict comparison;
  // mask-0 residue 7 gets no contact flag however close it is.
  want[3][5] = want[5][3] = -2;
  for (int i = 1; i <= L; ++i)
    for (int j = 1; j <= L; ++j) EXPECT_EQ(m->excluded(i, j), want[i][j]) << i << " " << j;
}
