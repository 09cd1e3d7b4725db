// Bond-vector sets, the angle and allowed-pair tables and the two-bond tables of both lattices:
// their published counts, their numbering and the invariants the moves rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/lattice/tables_fixture.h"
#include "torvel/run/views.h"

using namespace torvel;
using testsupport::tables;

namespace {

struct SetCase {
  int ltype;
  int nwmax1, r2min, r2max;
  std::array<std::array<int, 3>, 3> first3;
  std::array<int, 3> last;
  float mean_length;
};

const SetCase kSets[] = {
    {1, 312, 14, 25, {{{-5, 0, 0}, {-4, -3, 0}, {-4, -2, -2}}}, {5, 0, 0}, 3.81f},
    {2, 416, 12, 26, {{{-5, -1, 0}, {-5, 0, -1}, {-5, 0, 0}}}, {5, 1, 0}, 3.86f},
};

}  // namespace

TEST(LatticeKind, OnlyTypeOneSelectsTheSmallSet) {
  for (int ltype : {1, 0, 2, -3}) {
    Lattice lat;
    set_lattice_kind(lat, ltype);
    const bool small = ltype == 1;
    EXPECT_EQ(lat.nwmax1, small ? 312 : 416) << ltype;
    EXPECT_EQ(lat.r2min, small ? 14 : 12) << ltype;
    EXPECT_EQ(lat.r2max, small ? 25 : 26) << ltype;
    // nwmax1 - 0.00001 rounds to nwmax1 in single precision; the largest draw below 1 still gives
    // vector nwmax1 and no more.
    EXPECT_EQ(static_cast<int>(0.99999994f * lat.fnwmax) + 1, lat.nwmax1) << ltype;
  }
}

TEST(LatticeVectors, NumberedLexicographicallyAndComplete) {
  for (const SetCase& c : kSets) {
    const Lattice& lat = tables(c.ltype).lat;
    ASSERT_EQ(lat.nwmax1, c.nwmax1);
    for (int n = 1; n <= 3; ++n) {
      const auto u = static_cast<std::size_t>(n);
      EXPECT_EQ((std::array<int, 3>{lat.vx[u], lat.vy[u], lat.vz[u]}), c.first3[u - 1]) << c.ltype << " vector " << n;
    }
    const auto ul = static_cast<std::size_t>(c.nwmax1);
    EXPECT_EQ((std::array<int, 3>{lat.vx[ul], lat.vy[ul], lat.vz[ul]}), c.last) << c.ltype;

    // Every point of the cube with a squared length in range is a vector, numbered in (x, y, z)
    // order; every other point maps to 0.
    int expect = 0;
    for (int x = -5; x <= 5; ++x)
      for (int y = -5; y <= 5; ++y)
        for (int z = -5; z <= 5; ++z) {
          const int r2 = x * x + y * y + z * z;
          const bool in = r2 >= c.r2min && r2 <= c.r2max;
          if (in) ++expect;
          ASSERT_EQ(lat.vindex(x, y, z), in ? expect : 0) << x << " " << y << " " << z;
        }
    EXPECT_EQ(expect, c.nwmax1);
    EXPECT_EQ(lat.vindex(6, 0, 0), 0);

    // The report line: count and mean bond length in Angstrom.
    const std::string& out = tables(c.ltype).out_d;
    const std::string head = " n1_all= " + std::to_string(c.nwmax1) + "   <vr>= ";
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
    const float mean = std::stof(out.substr(head.size()));
    EXPECT_NEAR(mean, c.mean_length, 0.005f) << out;
  }
}

TEST(LatticeNeighbors, AllowedPairsCountsAnglesAndSymmetry) {
  struct Case {
    int ltype, allowed;
    float lo, hi;
  } cases[] = {{1, 67272, 65.6f, 164.5f}, {2, 120024, 65.2f, 164.7f}};
  for (const Case& c : cases) {
    const Lattice& lat = tables(c.ltype).lat;
    const int n = lat.nwmax1;
    int allowed = 0;
    float lo = 180.0f, hi = 0.0f;
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= n; ++k) {
        ASSERT_EQ(lat.logica(i, k), lat.logica(k, i)) << i << " " << k;
        if (lat.logica(i, k) == 0) continue;
        ++allowed;
        lo = std::min(lo, lat.three(i, k));
        hi = std::max(hi, lat.three(i, k));
      }
    EXPECT_EQ(allowed, c.allowed) << c.ltype;
    EXPECT_NEAR(lo, c.lo, 0.05f) << c.ltype;
    EXPECT_NEAR(hi, c.hi, 0.05f) << c.ltype;
    // Vector 0 (no bond) is never part of an allowed pair.
    for (int k = 0; k <= n; ++k) EXPECT_EQ(lat.logica(0, k) + lat.logica(k, 0), 0);
  }
}

TEST(LatticeNeighbors, AngleIsMeasuredBetweenReversedArrivingAndLeavingBond) {
  const Lattice& lat = tables(1).lat;
  struct Case {
    std::array<int, 3> a, b;
    float angle;
    int allowed;
  } cases[] = {
      {{5, 0, 0}, {5, 0, 0}, 180.0f, 0},    // straight on
      {{5, 0, 0}, {-5, 0, 0}, 0.0f, 0},     // reversal
      {{5, 0, 0}, {0, 5, 0}, 90.0f, 1},     // right angle
      {{5, 0, 0}, {-4, -3, 0}, 36.87f, 0},  // sharp turn back
      {{5, 0, 0}, {4, 3, 0}, 143.13f, 1},   // wide turn
  };
  for (const Case& c : cases) {
    const int i = lat.vindex(c.a[0], c.a[1], c.a[2]), k = lat.vindex(c.b[0], c.b[1], c.b[2]);
    ASSERT_GT(i * k, 0);
    EXPECT_NEAR(lat.three(i, k), c.angle, 0.01f) << c.angle;
    EXPECT_EQ(lat.logica(i, k), c.allowed) << c.angle;
  }
  // No vector may follow itself or its reverse, in either set.
  for (int ltype : {1, 2}) {
    const Lattice& l = tables(ltype).lat;
    for (int i = 1; i <= l.nwmax1; ++i) {
      const auto u = static_cast<std::size_t>(i);
      EXPECT_EQ(l.logica(i, i), 0);
      EXPECT_EQ(l.logica(i, l.vindex(-l.vx[u], -l.vy[u], -l.vz[u])), 0);
    }
  }
}

TEST(TwoBond, ReportLinesCarryThePublishedCounts) {
  struct Case {
    int ltype;
    const char* lines;
  } cases[] = {
      {1,
       " maximum of Np2(i,j)= 46 46\n number of possible pair= 67272\n"
       " sum of Np2(i,j), total memory= 1830000\n"},
      {2,
       " maximum of Np2(i,j)= 80 80\n number of possible pair= 120024\n"
       " sum of Np2(i,j), total memory= 5385936\n"},
  };
  for (const Case& c : cases) {
    const std::string& out = tables(c.ltype).out_d;
    const auto second = out.find('\n') + 1;  // after the n1_all line
    EXPECT_EQ(out.substr(second), c.lines) << out;
  }
}

// Every allowed pair lists only allowed pairs of its own sum, by strictly increasing first vector,
// itself among them; with the published total this also proves that no alternative is missing.
TEST(TwoBond, AlternativesKeepTheSpanAreAllowedAndIncludeThePairItself) {
  struct Case {
    int ltype;
    long long sum;
    int largest;
  } cases[] = {{1, 1830000, 46}, {2, 5385936, 80}};
  for (const Case& c : cases) {
    const Lattice& lat = tables(c.ltype).lat;
    const TwoBond& t = tables(c.ltype).mov2;
    const int n = lat.nwmax1;
    long long sum = 0;
    int largest = 0;
    for (int i = 0; i <= n; ++i)
      for (int k = 0; k <= n; ++k) {
        const int np = t.np2(i, k);
        if (lat.logica(i, k) == 0) {
          ASSERT_EQ(np, 0) << i << " " << k;
          continue;
        }
        ASSERT_GE(np, 1);
        sum += np;
        largest = std::max(largest, np);
        const auto ui = static_cast<std::size_t>(i), uk = static_cast<std::size_t>(k);
        const int sx = lat.vx[ui] + lat.vx[uk], sy = lat.vy[ui] + lat.vy[uk], sz = lat.vz[ui] + lat.vz[uk];
        bool self = false;
        int previous = 0;
        for (int j = 1; j <= np; ++j) {
          const int a = t.m2a(i, k, j), b = t.m2b(i, k, j);
          const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
          ASSERT_GT(a, previous) << i << " " << k << " j=" << j;
          previous = a;
          ASSERT_EQ(lat.logica(a, b), 1);
          ASSERT_EQ(lat.vx[ua] + lat.vx[ub], sx);
          ASSERT_EQ(lat.vy[ua] + lat.vy[ub], sy);
          ASSERT_EQ(lat.vz[ua] + lat.vz[ub], sz);
          self = self || (a == i && b == k);
        }
        ASSERT_TRUE(self) << i << " " << k;
      }
    EXPECT_EQ(sum, c.sum) << c.ltype;
    EXPECT_EQ(largest, c.largest) << c.ltype;
  }
}

// The alternatives of a sample of pairs against a direct search over every first vector m.
TEST(TwoBond, AlternativesMatchADirectSearch) {
  for (int ltype : {1, 2}) {
    const Lattice& lat = tables(ltype).lat;
    const TwoBond& t = tables(ltype).mov2;
    const int n = lat.nwmax1;
    for (int i = 1; i <= n; i += 23)
      for (int k = 1; k <= n; ++k) {
        if (lat.logica(i, k) == 0) continue;
        const auto ui = static_cast<std::size_t>(i), uk = static_cast<std::size_t>(k);
        const int sx = lat.vx[ui] + lat.vx[uk], sy = lat.vy[ui] + lat.vy[uk], sz = lat.vz[ui] + lat.vz[uk];
        std::vector<std::array<int, 2>> want, got;
        for (int m = 1; m <= n; ++m) {
          const auto um = static_cast<std::size_t>(m);
          const int dx = sx - lat.vx[um], dy = sy - lat.vy[um], dz = sz - lat.vz[um];
          const int r2 = dx * dx + dy * dy + dz * dz;
          if (r2 < lat.r2min || r2 > lat.r2max) continue;
          const int d = lat.vindex(dx, dy, dz);
          if (lat.logica(m, d) == 1) want.push_back({m, d});
        }
        for (int j = 1; j <= t.np2(i, k); ++j) got.push_back({t.m2a(i, k, j), t.m2b(i, k, j)});
        ASSERT_EQ(got, want) << ltype << ": " << i << " " << k;
      }
  }
}

// Span lists hold exactly the allowed pairs of that sum, in the order (i outer, k inner).
TEST(TwoBond, SpanListsFollowPairOrder) {
  for (int ltype : {1, 2}) {
    const Lattice& lat = tables(ltype).lat;
    const TwoBond& t = tables(ltype).mov2;
    const int n = lat.nwmax1;
    std::vector<int> seen(TwoBond::kCells, 0);
    int largest = 0;
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= n; ++k) {
        if (lat.logica(i, k) == 0) continue;
        const auto ui = static_cast<std::size_t>(i), uk = static_cast<std::size_t>(k);
        const int sx = lat.vx[ui] + lat.vx[uk], sy = lat.vy[ui] + lat.vy[uk], sz = lat.vz[ui] + lat.vz[uk];
        int& s = seen[static_cast<std::size_t>(TwoBond::cell(sx, sy, sz))];
        ++s;
        ASSERT_LE(s, t.w2c(sx, sy, sz));
        ASSERT_EQ(t.w2a(sx, sy, sz, s), i);
        ASSERT_EQ(t.w2b(sx, sy, sz, s), k);
      }
    for (int x = -10; x <= 10; ++x)
      for (int y = -10; y <= 10; ++y)
        for (int z = -10; z <= 10; ++z) {
          ASSERT_EQ(t.w2c(x, y, z), seen[static_cast<std::size_t>(TwoBond::cell(x, y, z))]);
          largest = std::max(largest, t.w2c(x, y, z));
        }
    EXPECT_EQ(largest, ltype == 1 ? 46 : 80);
    EXPECT_EQ(t.w2c(0, 0, 0), 0);  // two bonds never fold back onto the start
    EXPECT_EQ(t.w2c(11, 0, 0) + t.w2c(0, -11, 0) + t.w2c(0, 0, 12), 0);
  }
}
