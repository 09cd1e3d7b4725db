// The clash test: which pairs a stretch is tested against, the strict distance rule, and the rigid
// pieces of a mixed chain, for the lattice and the mixed variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "torvel/lattice/chain.h"
#include "torvel/lattice/look.h"
#include "torvel/lattice/positions.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

constexpr int kL = 16;

// Residues 10 lattice units apart along x, far beyond dmin2 = 12 from each other, each with the
// same lattice point and off-lattice position; every residue on the lattice.
std::unique_ptr<Model> spread_chain(int initialinput, int L = kL) {
  auto m = std::make_unique<Model>();
  m->cfg.L = L;
  m->cfg.looks[1] = 12.0f;
  m->cfg.initialinput = initialinput;
  size_chain_records(*m, L, 1);
  reset_excluded(m->excluded, L);
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    m->chain1.x[u] = 10 * i;
    m->echain1.ex[u] = static_cast<float>(10 * i);
    m->chainm.movable[u] = 1;
  }
  return m;
}

// Puts residue b at residue a's position plus d, on and off the lattice alike.
void place_near(Model& m, int a, int b, std::array<int, 3> d) {
  const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
  m.chain1.x[ub] = m.chain1.x[ua] + d[0];
  m.chain1.y[ub] = m.chain1.y[ua] + d[1];
  m.chain1.z[ub] = m.chain1.z[ua] + d[2];
  m.echain1.ex[ub] = m.echain1.ex[ua] + static_cast<float>(d[0]);
  m.echain1.ey[ub] = m.echain1.ey[ua] + static_cast<float>(d[1]);
  m.echain1.ez[ub] = m.echain1.ez[ua] + static_cast<float>(d[2]);
}

struct PairCase {
  int first, last;  // the stretch
  int a, b;         // the one close pair
  std::array<int, 3> d;
  bool clear;  // look's result
};

constexpr std::array<int, 3> kTouch = {1, 0, 0};  // squared distance 1
constexpr std::array<int, 3> kAtMin = {2, 2, 2};  // exactly dmin2
constexpr std::array<int, 3> kBelow = {2, 2, 1};  // 9

const PairCase kPairCases[] = {
    // Stretch 5..9: residue 5 not against 6..9 nor 3, 4; residue 9 against 5, 6 and 12..L.
    {5, 9, 5, 6, kTouch, true},
    {5, 9, 5, 7, kTouch, true},
    {5, 9, 5, 8, kTouch, false},
    {5, 9, 5, 9, kTouch, false},
    {5, 9, 6, 9, kTouch, false},
    {5, 9, 7, 9, kTouch, true},
    {5, 9, 5, 4, kTouch, true},
    {5, 9, 5, 3, kTouch, true},
    {5, 9, 5, 2, kTouch, false},
    {5, 9, 9, 10, kTouch, true},
    {5, 9, 9, 11, kTouch, true},
    {5, 9, 9, 12, kTouch, false},
    {5, 9, 8, 10, kTouch, true},
    {5, 9, 8, 11, kTouch, false},
    {5, 9, 7, 10, kTouch, false},
    {5, 9, 5, 16, kTouch, false},
    {5, 9, 1, 2, kTouch, true},  // both outside the stretch
    // One residue: against 1..i-3 and i+3..L only.
    {8, 8, 8, 1, kTouch, false},
    {8, 8, 8, 5, kTouch, false},
    {8, 8, 8, 6, kTouch, true},
    {8, 8, 8, 7, kTouch, true},
    {8, 8, 8, 9, kTouch, true},
    {8, 8, 8, 10, kTouch, true},
    {8, 8, 8, 11, kTouch, false},
    {8, 8, 8, 16, kTouch, false},
    {1, 1, 1, 4, kTouch, false},
    {16, 16, 16, 13, kTouch, false},
    {16, 16, 16, 14, kTouch, true},
    {1, 16, 2, 15, kTouch, false},
    // An empty stretch tests nothing.
    {9, 8, 8, 11, kTouch, true},
    {9, 8, 8, 16, kTouch, true},
    // Squared distance exactly dmin2 is no clash; just below is.
    {8, 8, 8, 11, kAtMin, true},
    {8, 8, 8, 11, kBelow, false},
};

}  // namespace

TEST(Look, PairSelectionAndDistanceRuleInBothVariants) {
  // initialinput 1: integer lattice variant; 0 and 2: mixed variant with every residue on the
  // lattice; -1: mixed variant with every residue off the lattice (mask 0, no rigid piece).
  for (int mode : {1, 0, 2, -1}) {
    for (const PairCase& c : kPairCases) {
      auto m = spread_chain(mode == -1 ? 0 : mode);
      if (mode == -1)
        for (int& v : m->chainm.movable) v = 0;
      place_near(*m, c.a, c.b, c.d);
      EXPECT_EQ(look(*m, c.first, c.last), c.clear)
          << "mode " << mode << ", stretch " << c.first << ".." << c.last << ", pair " << c.a << "," << c.b;
    }
  }
}

// Residues 1..7 and 12 on the lattice, 8..11 rigid piece 1, 13..14 rigid piece 2, 15 off the
// lattice in no piece, 16 on the lattice. The flags are set after the close pair is placed when
// `flags_after` is true, as a chain builder does; otherwise before.
TEST(Look, RigidPiecesInTheMixedVariant) {
  struct Case {
    int first, last, a, b;
    bool flags_after;
    bool clear;  // mixed variant; the lattice variant ignores pieces and finds every pair
  } cases[] = {
      {8, 8, 8, 11, false, true},     // same piece: never tested
      {11, 11, 11, 8, false, true},
      {4, 4, 4, 11, false, false},    // piece residue against lattice residue
      {11, 11, 11, 4, false, false},
      {13, 13, 10, 13, false, false}, // two pieces apart when flagged
      {14, 14, 11, 14, true, true},   // two pieces already in contact when flagged
      {15, 15, 11, 15, true, false},  // a residue off the lattice in no piece is always tested
      {16, 16, 13, 16, true, false},
  };
  for (int mode : {0, 1}) {
    for (const Case& c : cases) {
      auto m = spread_chain(mode);
      for (int i = 8; i <= 11; ++i) m->chainm.movable[static_cast<std::size_t>(i)] = -1;
      for (int i = 13; i <= 14; ++i) m->chainm.movable[static_cast<std::size_t>(i)] = -2;
      m->chainm.movable[15] = 0;
      if (!c.flags_after) get_vvv(*m);
      place_near(*m, c.a, c.b, kTouch);
      if (c.flags_after) get_vvv(*m);
      EXPECT_EQ(look(*m, c.first, c.last), mode == 1 ? false : c.clear)
          << "mode " << mode << ", stretch " << c.first << ".." << c.last << ", pair " << c.a << "," << c.b;
    }
  }
}

// On a chain long enough for the scan to run in blocks, a close partner is found wherever it lies,
// from every residue.
TEST(Look, FindsThePartnerAtEveryPositionOfALongChain) {
  const int L = 70;
  for (int mode : {1, 0}) {
    for (int i = 1; i <= L; ++i) {
      for (int k = 1; k <= L; ++k) {
        if (k == i) continue;
        auto m = spread_chain(mode, L);
        place_near(*m, i, k, kBelow);
        const bool tested = k <= i - 3 || k >= i + 3;
        EXPECT_EQ(look(*m, i, i), !tested) << "mode " << mode << ", residue " << i << ", partner " << k;
      }
    }
  }
}

namespace {

// A small generator of its own, so the chains below are the same on every system.
struct Draw {
  std::uint32_t s;
  int below(int n) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 8) % static_cast<std::uint32_t>(n));
  }
};

// Offsets that put one residue next to another: squared distances 1, just below, exactly at and
// just above dmin2 = 12, on the lattice and in halves of a lattice unit.
constexpr std::array<std::array<float, 3>, 7> kOffsets = {{
    {1, 0, 0}, {2, 2, 1.5f}, {2, 2, 2}, {-2, 2, -2}, {2, 2, 2.5f}, {3.5f, 0.5f, 0}, {0, -3.5f, 0.5f}}};

// A chain of L residues 10 lattice units apart along x, with a random mask (on the lattice, off it
// in no piece, or in one of two rigid pieces), random symmetric pair flags (mostly 1, else 0, -1 or
// -2, whatever the mask), and `close` residues moved next to another one, on and off the lattice.
std::unique_ptr<Model> random_chain(int initialinput, int L, int close, Draw& d) {
  auto m = spread_chain(initialinput, L);
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    m->echain1.ex[u] = static_cast<float>(10 * i) + 0.5f * static_cast<float>(d.below(3) - 1);
    m->chainm.movable[u] = initialinput == 1 ? 1 : std::array{1, 1, 0, -1, -2}[static_cast<std::size_t>(d.below(5))];
  }
  for (int i = 1; i <= L; ++i)
    for (int j = i; j <= L; ++j) {
      const int f = d.below(8);
      m->excluded.at(i, j) = m->excluded.at(j, i) = static_cast<signed char>(f < 5 ? 1 : f - 7);
    }
  for (int n = 0; n < close; ++n) {
    // Often at an end of the chain, often two to four residues from its partner, where the tested
    // ranges begin and end.
    const int a = std::array{1, 2, L - 1, L, 1 + d.below(L), 1 + d.below(L)}[static_cast<std::size_t>(d.below(6))];
    const int near = a + std::array{-4, -3, -2, 2, 3, 4}[static_cast<std::size_t>(d.below(6))];
    const int b = d.below(2) == 0 && near >= 1 && near <= L ? near : 1 + d.below(L);
    const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
    const std::array<float, 3>& o = kOffsets[static_cast<std::size_t>(d.below(kOffsets.size()))];
    const Point p = pos(*m, a);
    m->echain1.ex[ub] = p.x + o[0], m->echain1.ey[ub] = p.y + o[1], m->echain1.ez[ub] = p.z + o[2];
    m->chain1.x[ub] = m->chain1.x[ua] + static_cast<int>(o[0]);
    m->chain1.y[ub] = m->chain1.y[ua] + static_cast<int>(o[1]);
    m->chain1.z[ub] = m->chain1.z[ua] + static_cast<int>(o[2]);
  }
  return m;
}

}  // namespace

// The block scan against the pair by pair reference on chains whose lengths put the ranges of a
// residue on either side of every block boundary, with pairs at, just below and just above dmin2,
// residues on and off the lattice and every kind of flag; both verdicts must occur often.
TEST(Look, BlockScanAgreesWithThePairByPairTest) {
  Draw d{20261217u};
  int clear = 0, clash = 0;
  for (int mode : {2, 1}) {
    for (int L : {7, 33, 36, 40, 67, 70, 101}) {
      for (int chain = 0; chain < 12; ++chain) {
        auto m = random_chain(mode, L, 2 + d.below(4), d);
        std::vector<std::pair<int, int>> stretches = {{1, L}, {L, L}, {1, 1}};
        for (int i = 1; i <= L; ++i) stretches.emplace_back(i, i);
        for (int n = 0; n < 20; ++n) {
          const int first = 1 + d.below(L);
          stretches.emplace_back(first, std::min(L, first + d.below(8)));
        }
        for (auto [first, last] : stretches) {
          const bool want = look_by_pair(*m, first, last);
          ASSERT_EQ(look(*m, first, last), want) << "mode " << mode << ", L " << L << ", chain " << chain
                                                 << ", stretch " << first << ".." << last;
          (want ? clear : clash) += 1;
        }
      }
    }
  }
  EXPECT_GT(clear, 1000) << clash;
  EXPECT_GT(clash, 1000) << clear;
}
