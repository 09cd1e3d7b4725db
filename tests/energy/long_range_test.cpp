// The long-range energy on hand-placed residues: the pair cut, the contact and clash bounds with
// their table orientation and classes, glycine repulsion, the hydrogen-bond separations and chain
// ends, the cooperativity bins, the centroid term, the pair skip rule of a stretch, and the side
// chains of lattice residues against the same chain given off the lattice.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "tests/energy/energy_fixture.h"
#include "torvel/energy/long_range.h"
#include "torvel/energy/tables.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

using namespace torvel;
using energytest::put;
using torvel::at;

namespace {

int n_env(const Model& m, int i, int cls) { return m.bk.n_env[at(i)][at(cls)]; }
int contacts_of(const Model& m, int i) { return n_env(m, i, 1) + n_env(m, i, 2) + n_env(m, i, 3); }

// ---- The squared-distance cut: residues 2 and 6 of a spread chain brought close, their side
// chains at one point (a clash whenever the pair is looked at).

struct CutCase {
  Vec3 d;       // P(6) - P(2)
  bool looked;  // the pair is within the cut
};

TEST(LongRange, PairAtOrBeyondTheCutIsSkippedEvenWithTouchingSideChains) {
  const CutCase cases[] = {
      {{10.0f, 4.0f, 2.0f}, false},   // 120 exactly
      {{9.0f, 6.0f, 1.0f}, true},     // 118
      {{10.954f, 0.0f, 0.0f}, true},  // 119.99 off the lattice
      {{11.0f, 0.0f, 0.0f}, false},   // 121
  };
  for (const CutCase& c : cases) {
    auto m = energytest::bare_model(8);
    energytest::spread(*m);
    const Vec3 p2{80.0f, 0.0f, 0.0f};
    const Vec3 p6{p2[0] + c.d[0], c.d[1], c.d[2]};
    const Vec3 mid{(p2[0] + p6[0]) / 2, p6[1] / 2, p6[2] / 2};
    put(*m, 2, p2, mid);
    put(*m, 6, p6, mid);
    energytest::set_all_bounds(m->tab, 1.0f, 1000.0f);
    m->cfg.pair1[2] = 10.0f;  // clash weight
    const float e = ehb(*m, 1, 8, 1);
    EXPECT_EQ(m->bk.n_cont, c.looked ? 1 : 0) << c.d[0];
    EXPECT_FLOAT_EQ(e, c.looked ? 10.0f : 0.0f) << c.d[0];
  }
}

// ---- Contact bounds: residues 2 (type 1) and 5 (type 2), alpha carbons 4 apart, side-chain
// centres 5 apart (s2 = 25). The bounds are looked up with row t(j), column t(i), i the outer
// residue: the whole chain meets the pair from residue 5 (row type 1, column type 2); a stretch
// of residue 2 alone meets it from residue 2 (row type 2, column type 1).

struct BoundCase {
  float lo2, hi2;  // bounds at (row 1, column 2); the transposed entry never admits a contact
  int contact;     // 1 when in contact
  float energy;    // 10 per clash, the pair energy -1 otherwise
};

TEST(LongRange, ContactAndClashBoundsByRowOfTheInnerResidue) {
  const BoundCase cases[] = {
      {25.0f, 100.0f, 1, 10.0f},   // s2 equal to dlo2: a clash that still counts as a contact
      {24.99f, 100.0f, 1, -1.0f},  // just inside: scored with the pair energy
      {0.0f, 25.0f, 0, 0.0f},      // s2 equal to dhi2: no contact
      {0.0f, 25.01f, 1, -1.0f},
  };
  for (const BoundCase& c : cases) {
    for (const bool whole : {true, false}) {
      auto m = energytest::bare_model(8);
      energytest::spread(*m);
      m->seq.res_type[2] = 1;
      m->seq.res_type[5] = 2;
      put(*m, 2, {100.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f});
      put(*m, 5, {104.0f, 0.0f, 0.0f}, {103.0f, 4.0f, 0.0f});  // s2 = 9 + 16 = 25
      energytest::set_bounds(m->tab, 1, 2, c.lo2, c.hi2);
      energytest::set_bounds(m->tab, 2, 1, 0.0f, 0.0f);
      energytest::set_pair_e(*m, 2, 5, -1.0f);  // pair_e(j, i): row of the inner residue 2
      energytest::set_pair_e(*m, 5, 2, -7.0f);
      m->cfg.pair1[1] = 1.0f, m->cfg.pair1[2] = 10.0f;
      const float e = whole ? ehb(*m, 1, 8, 1) : ehb(*m, 3, 3, 1);  // stretch 2..4 meets 5 from 2
      const int expect = whole ? c.contact : 0;
      EXPECT_EQ(m->bk.n_cont, expect) << c.lo2 << " " << c.hi2 << " whole " << whole;
      EXPECT_EQ(m->bk.sum_sep, 3 * expect);
      EXPECT_EQ(n_env(*m, 2, kParallel), expect);
      EXPECT_EQ(n_env(*m, 5, kParallel), expect);
      EXPECT_FLOAT_EQ(e, whole ? c.energy : 0.0f);
    }
  }
}

TEST(LongRange, ClassOfAContactFollowsTheBisectorCosine) {
  struct ClassCase {
    Vec3 b;  // bisector of residue 6; residue 3's is (1, 0, 0)
    int cls;
  };
  const ClassCase cases[] = {
      {{0.6f, 0.8f, 0.0f}, kParallel},
      {{0.5f, 0.8660254f, 0.0f}, kPerpendicular},  // g = 0.5
      {{0.0f, 1.0f, 0.0f}, kPerpendicular},
      {{-0.5f, 0.8660254f, 0.0f}, kPerpendicular},  // g = -0.5
      {{-0.6f, 0.8f, 0.0f}, kAntiparallel},
  };
  for (const ClassCase& c : cases) {
    auto m = energytest::bare_model(8);
    energytest::spread(*m);
    put(*m, 3, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f});
    put(*m, 6, {5.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, c.b);
    energytest::set_all_bounds(m->tab, 0.0f, 50.0f);
    ehb(*m, 1, 8, 1);
    for (int cls = 1; cls <= 3; ++cls) {
      EXPECT_EQ(n_env(*m, 3, cls), cls == c.cls ? 1 : 0) << c.b[0] << " class " << cls;
      EXPECT_EQ(n_env(*m, 6, cls), cls == c.cls ? 1 : 0) << c.b[0] << " class " << cls;
    }
  }
}

// ---- Packing terms: the parallel and non-parallel alpha-carbon terms with their range bounds.
TEST(LongRange, PackingTermsByOrientationAndRange) {
  struct PackCase {
    Vec3 d;      // P(7) - P(3), integer components: r2 is exact
    bool par;    // bisectors parallel (g = 1) or perpendicular (g = 0)
    double sum;  // expected K (non-parallel) or Q (parallel)
  };
  const PackCase cases[] = {
      {{4.0f, 0.0f, 0.0f}, false, -0.5 + 16.0 / 16.000001},
      {{4.0f, 4.0f, 0.0f}, false, -0.5 + 16.0 / 32.000001},
      {{4.0f, 4.0f, 1.0f}, false, 0.0},  // 33 is not below 33
      {{4.0f, 0.0f, 0.0f}, true, 0.5 - 30.0 / 30.0},  // below 30 the divisor stays 30
      {{7.0f, 3.0f, 1.0f}, true, 0.5 - 30.0 / 59.000001},
      {{6.0f, 5.0f, 0.0f}, true, 0.0},  // 61
      {{4.0f, 4.0f, 1.0f}, true, 0.5 - 30.0 / 33.000001},
  };
  for (const PackCase& c : cases) {
    auto m = energytest::bare_model(8);
    energytest::spread(*m);
    const Vec3 bj = c.par ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
    put(*m, 3, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    put(*m, 7, c.d, c.d, {0.0f, 0.0f, 1.0f}, bj);
    m->cfg.energy[6] = 1.0f;  // non-parallel weight
    m->cfg.energy[7] = 2.0f;  // parallel weight
    const double expect = (c.par ? 2.0 : 1.0) * c.sum;
    EXPECT_NEAR(ehb(*m, 1, 8, 1), expect, 2e-6) << c.d[0] << " " << c.d[1] << " " << c.d[2] << " parallel " << c.par;
  }
}

// ---- Side-chain/alpha-carbon repulsion: residue 2 at the origin, residue 5 at (4, 0, 0); the
// side chain of 2 sits 1 unit from the alpha carbon of 5, that of 5 at `reach` from residue 2.
TEST(LongRange, RepulsionComesOnlyFromSideChainsOfNonGlycineResidues) {
  struct RepCase {
    int t2, t5;
    float reach;  // |P(2) - S(5)|
    double expect;
  };
  const double near = -0.5 + 13.0 / 13.0;             // e = 1.0001, below 13
  const double at5 = -0.5 + 13.0 / (25.0 + 0.0001);   // e = 25.0001
  const double at59 = -0.5 + 13.0 / (34.81 + 0.0001);  // 5.9 squared
  const RepCase cases[] = {
      {0, 0, 5.0f, 0.0},        {1, 0, 5.0f, near},       {0, 1, 5.0f, at5},
      {1, 1, 5.0f, near + at5}, {0, 1, 5.9f, at59},       {0, 1, 6.0f, 0.0},  // e = 36.0001
  };
  for (const RepCase& c : cases) {
    auto m = energytest::bare_model(7);
    energytest::spread(*m);
    m->seq.res_type[2] = c.t2;
    m->seq.res_type[5] = c.t5;
    put(*m, 2, {0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f});
    put(*m, 5, {4.0f, 0.0f, 0.0f}, {0.0f, c.reach, 0.0f});
    m->cfg.energy[5] = 1.0f;
    EXPECT_NEAR(ehb(*m, 1, 7, 1), c.expect, 1e-6) << c.t2 << " " << c.t5 << " " << c.reach;
  }
}

// ---- Hydrogen bonds. Residues a and b = a + k; every geometric bound generous except the sign of
// n(a)·n(b), so only the separation, the secondary structure and the chain ends decide.

enum class Bond { none, helix, strand };

struct HbCase {
  int a, k;
  float h;         // n(a)·n(b): +1 or -1
  int sa, sb;      // sec_pred of a and b
  Bond expect;
};

// The scores as written, in double: helix with its two normal terms, strand with four.
double helix_score(double w, double hbw, const double d[3], const double na[3], const double nb[3], bool j_first,
                   double bound = 1000.0) {
  double s = 0.0;
  for (const double* n : {nb, na}) {
    double e = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double v = 5.7 * n[c] + (j_first ? -d[c] : d[c]);
      e += v * v;
    }
    if (e < bound) s -= w * hbw / (std::fabs(e - 3.2) + 1.0);
  }
  return s;
}
double strand_score(double w, double hbw, const double d[3], const double na[3], const double nb[3],
                    double bound = 1000.0) {
  double s = 0.0;
  for (const double* n : {nb, na})
    for (const double sign : {-1.0, 1.0}) {
      double e = 0.0;
      for (int c = 0; c < 3; ++c) {
        const double v = 5.3 * n[c] + sign * d[c];
        e += v * v;
      }
      if (e < bound) s -= w * hbw * 2.0 / (e + 2.0);
    }
  return s;
}

// A chain of 29 spread residues with residues a and b = a + k brought together: P(a) at the origin,
// P(b) = (1, 2, 4) (r2 = 21), bisectors at 60 degrees (g = 0.5), normals (0, 0, 1) and (0, 0, h),
// side chains far apart; hydrogen-bond strength 1.8 for this pair only; every geometric bound
// generous except |h| > 0.5 for strands. The whole chain meets the pair from b.
constexpr int kHbL = 29;
std::unique_ptr<Model> bond_pair(int a, int k, float h, int sa = 1, int sb = 1) {
  auto m = energytest::bare_model(kHbL);
  energytest::spread(*m);
  const int b = a + k;
  m->seq.sec_pred[at(a)] = sa;
  m->seq.sec_pred[at(b)] = sb;
  put(*m, a, {0.0f, 0.0f, 0.0f}, {0.0f, -30.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f});
  put(*m, b, {1.0f, 2.0f, 4.0f}, {0.0f, 30.0f, 0.0f}, {0.0f, 0.0f, h}, {0.5f, 0.8660254f, 0.0f});
  m->tab.hb_w_data[m->tab.pair_index(a, b)] = 1.8f;
  m->tab.hb_w_data[m->tab.pair_index(b, a)] = 1.8f;
  m->cfg.hba = {0.0f, 1.0f, 1000.0f, -2.0f, -2.0f, -2.0f, 1000.0f};
  m->cfg.hbb = {0.0f, 10.0f, 1000.0f, 0.5f, -2.0f, -2.0f, 1000.0f};
  return m;
}

// The expected energy of such a pair: helix weight 1, strand weight 10, geometry bound `bound`.
double bond_energy(Bond kind, float h, double bound = 1000.0) {
  const double d[3] = {1.0, 2.0, 4.0}, na[3] = {0.0, 0.0, 1.0}, nb[3] = {0.0, 0.0, h};
  const double g = 0.5;
  if (kind == Bond::helix)
    return helix_score((1.0 - std::fabs(g - 0.4)) * (1.0 - std::fabs(h - 0.815)), 1.8, d, na, nb, true, bound);
  if (kind == Bond::strand) return 10.0 * strand_score(g * std::fabs(h), 1.8, d, na, nb, bound);
  return 0.0;
}

TEST(LongRange, HydrogenBondsBySeparationSecondaryStructureAndChainEnds) {
  const HbCase cases[] = {
      {5, 2, 1.0f, 1, 1, Bond::none},
      {5, 3, 1.0f, 1, 1, Bond::helix},
      {5, 3, -1.0f, 1, 1, Bond::helix},    // k = 3 tries the helix term only
      {5, 3, 1.0f, 4, 1, Bond::none},      // a strand residue never makes a helix bond
      {5, 3, 1.0f, 2, 2, Bond::helix},
      {5, 4, 1.0f, 1, 1, Bond::none},
      {5, 4, -1.0f, 1, 1, Bond::none},
      {5, 5, -1.0f, 1, 1, Bond::strand},   // antiparallel from 5 apart
      {5, 5, 1.0f, 1, 1, Bond::none},      // parallel not below 20 apart
      {5, 19, -1.0f, 4, 4, Bond::strand},
      {5, 19, 1.0f, 4, 4, Bond::none},
      {5, 20, 1.0f, 1, 1, Bond::strand},
      {5, 20, -1.0f, 1, 1, Bond::strand},
      {5, 5, -1.0f, 2, 1, Bond::none},     // a helix residue never makes a strand bond
      {1, 3, 1.0f, 1, 1, Bond::none},      // chain ends
      {1, 5, -1.0f, 1, 1, Bond::none},
      {26, 3, 1.0f, 1, 1, Bond::none},     // b = L
      {25, 3, 1.0f, 1, 1, Bond::helix},    // b = L - 1
  };
  for (const HbCase& c : cases) {
    auto m = bond_pair(c.a, c.k, c.h, c.sa, c.sb);
    const double expect = bond_energy(c.expect, c.h);
    EXPECT_NEAR(ehb(*m, 1, kHbL, 1), expect, 1e-5 * (1.0 + std::fabs(expect)))
        << "a " << c.a << " k " << c.k << " h " << c.h;
    if (c.expect != Bond::none) {
      EXPECT_NE(expect, 0.0);
    }
  }
}

// Each geometric bound of the two bonds, just failing and just passing. The pair is at r2 = 21,
// g = 0.5, |h| = 1; the helix geometry terms are both 7.89, the strand ones 6.69 (twice) and 91.49.
TEST(LongRange, HydrogenBondGeometryBounds) {
  struct BoundCase {
    const char* what;
    int k;
    float h;
    void (*set)(RunConfig&);
    Bond expect;
    double bound;  // geometry bound of the expected score
  };
  const BoundCase cases[] = {
      {"helix r2 at bound", 3, 1.0f, [](RunConfig& c) { c.hba[2] = 21.0f; }, Bond::none, 0},
      {"helix r2 below", 3, 1.0f, [](RunConfig& c) { c.hba[2] = 21.5f; }, Bond::helix, 1000},
      {"helix g at bound", 3, 1.0f, [](RunConfig& c) { c.hba[4] = 0.5f; }, Bond::none, 0},
      {"helix g above", 3, 1.0f, [](RunConfig& c) { c.hba[4] = 0.49f; }, Bond::helix, 1000},
      {"helix h at bound", 3, 1.0f, [](RunConfig& c) { c.hba[3] = 1.0f; }, Bond::none, 0},
      {"helix h above", 3, 1.0f, [](RunConfig& c) { c.hba[3] = 0.99f; }, Bond::helix, 1000},
      {"helix direction", 3, 1.0f, [](RunConfig& c) { c.hba[5] = 1.1f; }, Bond::none, 0},
      {"helix geometry out", 3, 1.0f, [](RunConfig& c) { c.hba[6] = 7.8f; }, Bond::none, 0},
      {"helix geometry in", 3, 1.0f, [](RunConfig& c) { c.hba[6] = 8.0f; }, Bond::helix, 8.0},
      {"anti r2 at bound", 5, -1.0f, [](RunConfig& c) { c.hbb[2] = 21.0f; }, Bond::none, 0},
      {"anti g at bound", 5, -1.0f, [](RunConfig& c) { c.hbb[4] = 0.5f; }, Bond::none, 0},
      {"anti g above", 5, -1.0f, [](RunConfig& c) { c.hbb[4] = 0.49f; }, Bond::strand, 1000},
      {"anti h at bound", 5, -1.0f, [](RunConfig& c) { c.hbb[3] = 1.0f; }, Bond::none, 0},
      {"anti h beyond", 5, -1.0f, [](RunConfig& c) { c.hbb[3] = 0.99f; }, Bond::strand, 1000},
      {"anti direction", 5, -1.0f, [](RunConfig& c) { c.hbb[5] = 1.1f; }, Bond::none, 0},
      {"anti geometry", 5, -1.0f, [](RunConfig& c) { c.hbb[6] = 7.0f; }, Bond::strand, 7.0},
      {"parallel h at bound", 20, 1.0f, [](RunConfig& c) { c.hbb[3] = 1.0f; }, Bond::none, 0},
      {"parallel direction", 20, 1.0f, [](RunConfig& c) { c.hbb[5] = 1.1f; }, Bond::none, 0},
      {"parallel geometry", 20, 1.0f, [](RunConfig& c) { c.hbb[6] = 92.0f; }, Bond::strand, 92.0},
  };
  for (const BoundCase& c : cases) {
    auto m = bond_pair(5, c.k, c.h);
    c.set(m->cfg);
    const double expect = bond_energy(c.expect, c.h, c.bound);
    EXPECT_NEAR(ehb(*m, 1, kHbL, 1), expect, 1e-5 * (1.0 + std::fabs(expect))) << c.what;
  }
}

// A helix bond met from the earlier residue (a stretch holding only it) reverses d: the geometry
// term then measures 5.7 n + d.
TEST(LongRange, HelixScoreSignFollowsWhichResidueComesFirst) {
  constexpr int L = 12;
  auto m = energytest::bare_model(L);
  energytest::spread(*m);
  put(*m, 5, {0.0f, 0.0f, 0.0f}, {0.0f, -30.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f});
  put(*m, 8, {0.0f, 0.0f, 5.0f}, {0.0f, 30.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f});
  m->tab.hb_w_data[m->tab.pair_index(5, 8)] = 1.8f;
  m->tab.hb_w_data[m->tab.pair_index(8, 5)] = 1.8f;
  m->cfg.hba = {0.0f, 1.0f, 1000.0f, -2.0f, -2.0f, -2.0f, 1000.0f};
  const double w = (1.0 - 0.6) * (1.0 - 0.185);
  // From 8 (j = 5 < i): e = |5.7 n - d|^2 = 0.49 for both normals.
  const double from_later = -2.0 * w * 1.8 / (std::fabs(0.49 - 3.2) + 1.0);
  // From 5 (j = 8 > i, d = P(5) - P(8) = (0, 0, -5)): e = |5.7 n + d|^2 = 0.49 as well.
  EXPECT_NEAR(ehb(*m, 1, L, 1), from_later, 1e-6);
  EXPECT_NEAR(ehb(*m, 6, 6, 1), from_later, 1e-6);  // stretch 5..7 meets 8 from 5
  // The sign rule makes the score independent of which residue is met first: with residue 8 on the
  // other side both calls score e = |5.7 n + 5 z|^2 = 114.49.
  put(*m, 8, {0.0f, 0.0f, -5.0f}, {0.0f, 30.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f});
  const double far = -2.0 * w * 1.8 / (std::fabs(114.49 - 3.2) + 1.0);
  EXPECT_NEAR(ehb(*m, 1, L, 1), far, 1e-6);
  EXPECT_NEAR(ehb(*m, 6, 6, 1), far, 1e-6);
}

// ---- Cooperativity: a contact of residues 6 (inner) and 12 (outer) scores -ei5(6, 6) q(12). ei5
// rounds only the x difference of P(4) - P(8) before squaring; q rounds the whole squared distance
// of P(10) - P(14).
TEST(LongRange, CooperativityBinsOfBothWindows) {
  constexpr int L = 16;
  auto m = energytest::bare_model(L);
  energytest::spread(*m);
  // Each window start i gets e15_att(i, b) = -(i + b / 100).
  for (int i = 1; i + 4 <= L; ++i)
    for (int b = 1; b <= 16; ++b)
      m->tab.e15_att_data[at(i * 16 + b - 1)] = -(static_cast<float>(i) + static_cast<float>(b) / 100.0f);
  put(*m, 6, {500.0f, 0.0f, 0.0f}, {500.0f, 0.0f, 0.0f});
  put(*m, 12, {503.0f, 0.0f, 0.0f}, {503.0f, 0.0f, 0.0f});
  // Window of 6: dx = 4.6, dy = 0.5: ei5 takes int(5^2 + 0.25) = 25, bin 5 (rounding the whole
  // 21.41 would give 21, bin 4).
  put(*m, 4, {1000.0f, 0.0f, 0.0f}, {1000.0f, 0.0f, 0.0f});
  put(*m, 8, {995.4f, -0.5f, 0.0f}, {995.4f, 100.0f, 0.0f});  // side chain away from residue 4
  // Window of 12: d^2 = 4.6^2 = 21.16 -> 21, bin 4 (rounding x first would give 25, bin 5).
  put(*m, 10, {2000.0f, 0.0f, 0.0f}, {2000.0f, 0.0f, 0.0f});
  put(*m, 14, {2004.6f, 0.0f, 0.0f}, {2004.6f, 100.0f, 0.0f});
  energytest::set_all_bounds(m->tab, 0.0f, 50.0f);
  m->cfg.shortcom[1] = 1.0f;
  const double ei5 = -(4.0 + 0.05), q = -(10.0 + 0.04);
  EXPECT_NEAR(ehb(*m, 1, L, 1), -ei5 * q, 1e-4);
  EXPECT_EQ(m->bk.n_cont, 1);
  EXPECT_FLOAT_EQ(torvel::ei5(*m, 6, 6), static_cast<float>(ei5));
  EXPECT_FLOAT_EQ(torvel::ei5(*m, 6, 5), 0.0f);  // 5 apart: no cooperativity
  // Five apart the same contact scores nothing.
  put(*m, 11, {503.0f, 0.0f, 0.0f}, {503.0f, 0.0f, 0.0f});
  put(*m, 12, {2500.0f, 0.0f, 0.0f}, {2500.0f, 0.0f, 0.0f});
  EXPECT_FLOAT_EQ(ehb(*m, 1, L, 1), 0.0f);
  EXPECT_EQ(m->bk.n_cont, 1);
}

// Halves round away from zero in both windows: ei5 with x difference -4.5 takes 25 (bin 5, not 16
// in bin 4); q with squared distance 21.5 takes 22 (bin 5, not 21 in bin 4).
TEST(LongRange, CooperativityRoundsHalvesAwayFromZero) {
  constexpr int L = 16;
  auto m = energytest::bare_model(L);
  energytest::spread(*m);
  for (int i = 1; i + 4 <= L; ++i)
    for (int b = 1; b <= 16; ++b)
      m->tab.e15_att_data[at(i * 16 + b - 1)] = -(static_cast<float>(i) + static_cast<float>(b) / 100.0f);
  put(*m, 6, {500.0f, 0.0f, 0.0f}, {500.0f, 0.0f, 0.0f});
  put(*m, 12, {503.0f, 0.0f, 0.0f}, {503.0f, 0.0f, 0.0f});
  put(*m, 4, {1000.0f, 0.0f, 0.0f}, {1000.0f, 100.0f, 0.0f});
  put(*m, 8, {1004.5f, 0.0f, 0.0f}, {1004.5f, -100.0f, 0.0f});
  put(*m, 10, {2000.0f, 0.0f, 0.0f}, {2000.0f, 100.0f, 0.0f});
  put(*m, 14, {2004.5f, 1.0f, 0.5f}, {2004.5f, -100.0f, 0.0f});
  energytest::set_all_bounds(m->tab, 0.0f, 50.0f);
  m->cfg.shortcom[1] = 1.0f;
  EXPECT_FLOAT_EQ(torvel::ei5(*m, 6, 6), -4.05f);
  EXPECT_NEAR(ehb(*m, 1, L, 1), -(-4.05 * -10.05), 1e-4);
}

// ---- Centroid and centroid-distance term, averaged over the widened stretch.
TEST(LongRange, CentroidAndCentroidDistanceTerm) {
  auto m = energytest::bare_model(4);
  const float xs[] = {0.0f, 3.0f, 6.0f, 15.0f};
  for (int i = 1; i <= 4; ++i) put(*m, i, {xs[i - 1], 2.0f, 0.0f}, {xs[i - 1], 2.0f, 0.0f});
  m->tpl.expand_pen = 2.0f;
  m->tpl.cur_cdis2 = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  // Centre (6, 2, 0); squared distances 36, 9, 0, 81.
  EXPECT_FLOAT_EQ(ehb(*m, 1, 4, 1), 2.0f * (126.0f - 4.0f) / 4.0f);
  EXPECT_FLOAT_EQ(m->bk.center[0], 6.0f);
  EXPECT_FLOAT_EQ(m->bk.center[1], 2.0f);
  EXPECT_FLOAT_EQ(ehb(*m, 2, 2, 1), 2.0f * (45.0f - 3.0f) / 3.0f);  // residues 1..3
  EXPECT_FLOAT_EQ(ehb(*m, 4, 4, 1), 2.0f * (81.0f - 2.0f) / 2.0f);  // residues 3..4
}

// The centroid is the single-precision sum of the positions in residue order, also where the
// running sums outgrow what single precision holds exactly (a chain moved far from the origin).
TEST(LongRange, CentroidIsSummedInResidueOrder) {
  for (int shift : {0, 3000000}) {
    auto m = energytest::compact_model(40);
    float cx = 0.0f, cy = 0.0f, cz = 0.0f;
    for (int i = 1; i <= 40; ++i) {
      m->chain1.x[at(i)] += shift;
      m->chain1.y[at(i)] -= shift / 3;
      cx += static_cast<float>(m->chain1.x[at(i)]);
      cy += static_cast<float>(m->chain1.y[at(i)]);
      cz += static_cast<float>(m->chain1.z[at(i)]);
    }
    ehb(*m, 5, 9, 1);
    EXPECT_EQ(m->bk.center[0], cx / 40.0f) << shift;
    EXPECT_EQ(m->bk.center[1], cy / 40.0f) << shift;
    EXPECT_EQ(m->bk.center[2], cz / 40.0f) << shift;
  }
}

// ---- Skip rule: with every residue in contact with every other, a stretch counts exactly the
// pairs two or more apart that touch its widened range, each once.
TEST(LongRange, StretchCountsEachPairOnceAgainstTheWholeChain) {
  constexpr int L = 10;
  struct Stretch {
    int i1, i2;
  };
  const Stretch cases[] = {{1, L}, {1, 1}, {L, L}, {4, 6}, {2, 2}, {5, 5}, {2, 9}};
  for (const Stretch& c : cases) {
    auto m = energytest::bare_model(L);
    for (int i = 1; i <= L; ++i) {
      const Vec3 p{static_cast<float>(i % 3), static_cast<float>((i / 3) % 3), static_cast<float>(i / 9)};
      put(*m, i, p, p);
    }
    energytest::set_all_bounds(m->tab, 0.0f, 1000.0f);
    ehb(*m, c.i1, c.i2, 1);
    const int ia = std::max(1, c.i1 - 1), ib = std::min(c.i2 + 1, L);
    int n = 0, sep = 0;
    std::vector<int> per(L + 1, 0);
    for (int p = 1; p <= L; ++p)
      for (int q = p + 2; q <= L; ++q)
        if ((p >= ia && p <= ib) || (q >= ia && q <= ib)) ++n, sep += q - p, ++per[at(p)], ++per[at(q)];
    EXPECT_EQ(m->bk.n_cont, n) << c.i1 << ".." << c.i2;
    EXPECT_EQ(m->bk.sum_sep, sep) << c.i1 << ".." << c.i2;
    for (int i = 1; i <= L; ++i) EXPECT_EQ(contacts_of(*m, i), per[at(i)]) << c.i1 << ".." << c.i2 << " residue " << i;
  }
}

// A committed evaluation removes what a trial evaluation of the same conformation added, and sets
// the contact-order change from both totals.
TEST(LongRange, CommittedEvaluationRemovesContactsAndSetsContactOrderChange) {
  auto m = energytest::compact_model(40);
  ehb(*m, 1, 40, 1);
  const int n0 = m->bk.n_cont, s0 = m->bk.sum_sep;
  ASSERT_GT(n0, 20);
  m->bk.n_cont0 = n0, m->bk.sum_sep0 = s0;
  const auto counts = m->bk.n_env;
  const float up = ehb(*m, 10, 14, 1);
  EXPECT_GT(m->bk.n_cont, n0);  // counted again on top of the committed totals
  const float down = ehb(*m, 10, 14, -1);
  EXPECT_EQ(up, down);
  EXPECT_EQ(m->bk.n_cont, n0);
  EXPECT_EQ(m->bk.sum_sep, s0);
  EXPECT_EQ(m->bk.n_env, counts);
  EXPECT_EQ(m->bk.de_co, 0.0f);

  // A trial with three more contacts, 40 more in separation: the committed evaluation leaves those
  // totals and compares them with the committed ones.
  ehb(*m, 10, 14, 1);
  m->bk.n_cont += 3, m->bk.sum_sep += 40;
  ehb(*m, 10, 14, -1);
  EXPECT_EQ(m->bk.n_cont, n0 + 3);
  const double co =
      std::fabs((s0 + 40) / (n0 + 3 + 1e-6) - m->tab.co_ref) - std::fabs(s0 / (n0 + 1e-6) - m->tab.co_ref);
  const double cn = std::fabs(n0 + 3 - m->cfg.ncont_ref) - std::fabs(n0 - m->cfg.ncont_ref);
  EXPECT_NEAR(m->bk.de_co, m->cfg.w_co * co + m->cfg.w_ncont * cn, 1e-5);
  EXPECT_NE(m->bk.de_co, 0.0f);
}

// ---- Lattice residues take their side chain, normal and bisector from the frame of bonds
// ivec(i-1), ivec(i), the end copies serving residues 1 and L: the same chain given off the
// lattice with those values scores the same.
TEST(LongRange, LatticeSideChainsMatchTheSameChainOffTheLattice) {
  constexpr int L = 60;
  auto lat = energytest::compact_model(L);
  // End copies that differ from the bonds next to them, so using a wrong bond shows.
  auto& iv = lat->chain1.ivec;
  for (int v = 1; v <= lat->lat.nwmax1; ++v)
    if (v != iv[2] && lat->lat.logica(v, iv[1])) {
      iv[0] = v;
      break;
    }
  auto off = energytest::compact_model(L);
  off->chain1 = lat->chain1;
  for (int i = 1; i <= L; ++i) {
    const int in = iv[at(i - 1)], out = iv[at(i)];
    const Vec3 p{static_cast<float>(lat->chain1.x[at(i)]), static_cast<float>(lat->chain1.y[at(i)]),
                 static_cast<float>(lat->chain1.z[at(i)])};
    const auto s = sg(lat->tab, in, out, lat->seq.res_type[at(i)]);
    put(*off, i, p, {p[0] + s[0], p[1] + s[1], p[2] + s[2]}, hb(lat->tab, in, out), bisec(lat->tab, in, out));
  }
  for (const auto& [i1, i2] : {std::pair{1, L}, std::pair{1, 2}, std::pair{L - 1, L}, std::pair{20, 24}}) {
    const float e_lat = ehb(*lat, i1, i2, 1);
    const float e_off = ehb(*off, i1, i2, 1);
    EXPECT_EQ(e_lat, e_off) << i1 << ".." << i2;
    EXPECT_EQ(lat->bk.n_cont, off->bk.n_cont);
    EXPECT_EQ(lat->bk.n_env, off->bk.n_env);
  }
  EXPECT_NE(ehb(*lat, 1, L, 1), 0.0f);
}

}  // namespace

// Side chains are looked up once per call, remembered by a call counter: when the counter wraps,
// no side chain of an earlier call may be taken for the current conformation.
TEST(LongRangeScratch, CallCounterWrapForgetsEarlierSideChains) {
  auto m = energytest::compact_model(40);
  auto fresh = energytest::compact_model(40);
  ehb(*m, 1, 40, 1);  // the first call: every side chain remembered under call 1
  for (Model* x : {m.get(), fresh.get()}) {
    // Residue 20 leaves the lattice where it is, its side chain turned elsewhere.
    const Vec3 p{static_cast<float>(x->chain1.x[20]), static_cast<float>(x->chain1.y[20]),
                 static_cast<float>(x->chain1.z[20])};
    put(*x, 20, p, {p[0] + 2.0f, p[1] - 1.0f, p[2]});
    for (auto& n : x->bk.n_env) n = {0, 0, 0, 0};
  }
  m->bk.side_call = UINT32_MAX;  // the next call wraps round to call 1 again
  const float e = ehb(*m, 1, 40, 1);
  EXPECT_EQ(e, ehb(*fresh, 1, 40, 1));
  EXPECT_EQ(m->bk.n_env, fresh->bk.n_env);
}
