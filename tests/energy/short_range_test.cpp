// Short-range energy on tiny chains with hand-set tables: burial factors, restraint counting, the
// i,i+2 / i,i+3 / i,i+4 lookups, window limits, the helix/strand bonus and alignment conditions,
// targets, zig-zag, frozen-piece and reference fits, and the weighted result.
#include <gtest/gtest.h>

#include <array>       // std::array
#include <cmath>       // std::nextafter, std::sqrt
#include <functional>  // std::function
#include <memory>      // std::unique_ptr
#include <vector>      // std::vector

#include "superpose/u3b.h"
#include "torvel/energy/short_range.h"
#include "torvel/lattice/chain.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/core/index.h"

using namespace torvel;

namespace {

using V3 = std::array<float, 3>;

// A chain of L residues, all off the lattice at the origin; every table, weight and normal zero;
// every residue fully buried (rfac 1); no restraints; slot 1 holds starting replica 1.
std::unique_ptr<Model> tiny(int L) {
  auto m = std::make_unique<Model>();
  Model& c = *m;
  const std::size_t n = at(L + 1);
  c.cfg.L = L;
  size_chain_records(c, L, 2);
  size_bookkeeping(c.bk, L);
  size_template_records(c.tpl, L);
  size_start_records(c.start, L, 2);
  size_driver_state(c.drv, 2);
  size_short_range(c.esh, L);
  c.lad.itemp = 1;
  c.seq.sec_pred.assign(n, kCoil);
  c.rst.n_ss_partner.assign(n, 0);
  c.rst.partner_data.assign(n * Restraints::kMaxPartners, 0);
  c.rst.dist_data.assign(n * Restraints::kMaxPartners, 0.0f);
  Tables& t = c.tab;
  t.L = L;
  t.r_ref = 1000.0f;
  t.e13_near.assign(n, 0.0f);
  t.e13_far.assign(n, 0.0f);
  t.e14_data.assign(n * Tables::kE14Bins, 0.0f);
  t.e15_data.assign(n * Tables::kE15Bins, 0.0f);
  t.fr_helix.assign(n, 0.0f);
  t.fr_strand.assign(n, 0.0f);
  for (int k = -300; k <= 300; ++k) t.r14_bins[at(k + 300)] = k < 0 ? -1 : 1;
  t.r15_bins.fill(1);
  // Bond vectors 0..3, all of length zero (so every frame is zero) unless a test sets them.
  t.nvec = 4;
  t.unit_bonds.assign(4, V3{0.0f, 0.0f, 0.0f});
  t.wide_bits.assign(1, 0);
  c.seq.res_type.assign(n, 0);
  c.bk.rfac.assign(n, 1.0f);
  return m;
}

void place(Model& m, int i, float x, float y, float z) {
  m.echain1.ex[at(i)] = x;
  m.echain1.ey[at(i)] = y;
  m.echain1.ez[at(i)] = z;
}
void set_e14(Model& m, int i, int bin, float v) { m.tab.e14_data[at(i * Tables::kE14Bins + bin + 12)] = v; }
void set_e15(Model& m, int i, int bin, float v) { m.tab.e15_data[at(i * Tables::kE15Bins + bin - 1)] = v; }

// Restraint pair (a, b): each residue lists the other, with the template distances da (from a) and db.
void add_pair(Model& m, int a, int b, float da = 0.0f, float db = 0.0f) {
  auto add = [&m](int i, int j, float d) {
    const int s = ++m.rst.n_ss_partner[at(i)];
    m.rst.partner_data[Restraints::slot(i, s)] = j;
    m.rst.dist_data[Restraints::slot(i, s)] = d;
  };
  add(a, b, da);
  add(b, a, db);
}

// Whether the superposition routine is the real one (a stand-in gives rms 0 and ier -1). Tests whose
// expected values need a non-zero residual run only with it.
bool superposition_ready() {
  const double w[3] = {1.0, 1.0, 1.0};
  const double x[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const double y[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  double rms = 0.0, u[3][3], t[3];
  int ier = 0;
  superpose::u3b(w, x, y, 3, 0, rms, u, t, ier);
  return ier == 0 && rms > 0.1;
}

// Sum of the window markers 2^(i-1) for i = first..last (0 when last < first).
float mask(int first, int last) {
  float s = 0.0f;
  for (int i = first; i <= last; ++i) s += static_cast<float>(1 << (i - 1));
  return s;
}

// +1 on the first four residues of every eight, -1 on the next four.
float zig(int i) { return ((i - 1) / 4) % 2 == 0 ? 1.0f : -1.0f; }

}  // namespace

TEST(ShortRange, BurialFactorOfTheStretchClippedBetweenHalfAndOne) {
  // r_ref 10, centroid at (5, 0, 0); residue i sits at distance D(i) from it.
  const float D[] = {0.0f, 0.0f, 9.99f, 10.0f, 15.0f, 19.99f, 20.0f, 30.0f, 3.0f};
  const int L = 8;
  auto m = tiny(L);
  m->tab.r_ref = 10.0f;
  m->bk.center = {5.0f, 0.0f, 0.0f};
  for (int i = 1; i <= L; ++i) place(*m, i, 5.0f, D[i], 0.0f);
  m->bk.rfac.assign(at(L + 1), 0.7f);
  eshort(*m, 2, 7, 1);
  const std::vector<float>& r = m->bk.rfac;
  EXPECT_EQ(r[1], 0.7f);  // outside the stretch: kept
  EXPECT_EQ(r[8], 0.7f);
  EXPECT_EQ(r[2], 1.0f);  // 10 / 9.9905 clipped to 1
  EXPECT_NEAR(r[3], 0.99995f, 1e-6f);
  EXPECT_NEAR(r[4], 0.666652f, 1e-6f);
  EXPECT_NEAR(r[5], 0.50025f, 1e-5f);
  EXPECT_EQ(r[6], 0.5f);  // 10 / 20.00025 clipped to 0.5
  EXPECT_EQ(r[7], 0.5f);
}

TEST(ShortRange, RestraintPairCountedOnceFromTheLargerResidueOfTheStretch) {
  // Residues on the x axis at 0, 1, 3, 7, 15, 31, 63, 127; stretch 3..5.
  const float x[] = {0, 0, 1, 3, 7, 15, 31, 63, 127};
  auto m = tiny(8);
  for (int i = 1; i <= 8; ++i) place(*m, i, x[i], 0.0f, 0.0f);
  add_pair(*m, 4, 3);          // both inside: from 4 only, |7 - 3| - 0.5 = 3.5
  add_pair(*m, 4, 5);          // both inside: from 5 only, 8 - 0.5 = 7.5
  add_pair(*m, 4, 1);          // partner before the stretch: 7 - 0.5 = 6.5
  add_pair(*m, 5, 8, 100.0f);  // partner after the stretch, template distance 100: |100 - 112| - 0.5 = 11.5
  add_pair(*m, 3, 3);          // a residue as its own partner is never before or after itself
  add_pair(*m, 1, 8);          // neither end in the stretch
  m->cfg.rcn1 = 2.0f;
  const float e = eshort(*m, 3, 5, 1);
  EXPECT_FLOAT_EQ(m->esh.terms.ss, 29.0f);
  EXPECT_FLOAT_EQ(m->bk.eshortenergy1, 29.0f);
  EXPECT_FLOAT_EQ(e, 58.0f);
}

TEST(ShortRange, RestraintPairTenUnitsApartAddsNineAndAHalf) {
  auto m = tiny(3);
  m->chainm.movable[1] = m->chainm.movable[2] = m->chainm.movable[3] = 1;  // on the lattice
  m->chain1.x[2] = 6;
  m->chain1.y[2] = 8;
  add_pair(*m, 1, 2);
  eshort(*m, 1, 3, 10);
  EXPECT_EQ(m->esh.terms.ss, 9.5f);
}

TEST(ShortRange, PairTwoApartIsNearBelow48) {
  struct Case {
    V3 p3;
    float e13;
  };
  const Case cases[] = {
      {{6.75f, 1.5f, 0.0f}, 1.0f},   // 47.8125: near
      {{4.0f, 4.0f, 4.0f}, 2.0f},    // exactly 48: far
      {{6.75f, 1.5f, 0.5f}, 2.0f},   // 48.0625: far
  };
  for (const Case& c : cases) {
    auto m = tiny(3);
    m->tab.e13_near[1] = 1.0f;
    m->tab.e13_far[1] = 2.0f;
    place(*m, 3, c.p3[0], c.p3[1], c.p3[2]);
    eshort(*m, 1, 3, 10);
    EXPECT_EQ(m->esh.terms.e13, c.e13) << c.p3[0] << " " << c.p3[1] << " " << c.p3[2];
  }
}

TEST(ShortRange, QuadrupleAndQuintupleBinsRoundedCappedAndSigned) {
  // Residues 1..3 at (0,0,0), (1,0,0), (1,1,0): (u1 x u2) . u3 has the sign of z of residue 4.
  struct Case {
    V3 p4, p5;
    int bin14, bin15;
  };
  const Case cases[] = {
      {{3.5f, 0.0f, 0.5f}, {3.5f, 0.0f, 0.5f}, 4, 5},        // 12.5 rounds up to 13
      {{3.5f, 0.0f, -0.5f}, {3.5f, 0.0f, -0.5f}, -4, 5},     // mirror image: negative bin of 13
      {{3.5f, 0.0f, 0.4375f}, {3.5f, 0.0f, 0.4375f}, 3, 4},  // 12.44 rounds down to 12
      {{3.5f, 0.5f, 0.0f}, {1.0f, 0.0f, 0.0f}, 4, 2},        // planar: positive bin; R = 1
      {{20.0f, 0.0f, 1.0f}, {22.0f, 4.0f, 0.5f}, 11, 16},    // 401 looked up as 300; R = 500.25 as 500
      {{20.0f, 0.0f, -1.0f}, {30.0f, 0.0f, 0.0f}, -11, 16},  // -300; R = 900 as 500
  };
  for (const Case& c : cases) {
    auto m = tiny(5);
    Tables& t = m->tab;
    auto bin14 = [&t](int k, int b) {
      t.r14_bins[at(300 + k)] = b;
      t.r14_bins[at(300 - k)] = -b;
    };
    bin14(12, 3);
    bin14(13, 4);
    bin14(299, 10);
    bin14(300, 11);
    t.r15_bins[1] = 2;
    t.r15_bins[12] = 4;
    t.r15_bins[13] = 5;
    t.r15_bins[499] = 15;
    t.r15_bins[500] = 16;
    for (int b = -12; b <= 12; ++b) set_e14(*m, 1, b, 100.0f + static_cast<float>(b));
    for (int b = 1; b <= 16; ++b) set_e15(*m, 1, b, 1000.0f + static_cast<float>(b));
    place(*m, 2, 1.0f, 0.0f, 0.0f);
    place(*m, 3, 1.0f, 1.0f, 0.0f);
    place(*m, 4, c.p4[0], c.p4[1], c.p4[2]);
    place(*m, 5, c.p5[0], c.p5[1], c.p5[2]);
    eshort(*m, 1, 5, 10);
    EXPECT_EQ(m->esh.terms.e14, 100.0f + static_cast<float>(c.bin14)) << c.p4[0] << " " << c.p4[2];
    EXPECT_EQ(m->esh.terms.e15, 1000.0f + static_cast<float>(c.bin15)) << c.p5[0] << " " << c.p5[1];
  }
}

TEST(ShortRange, WindowLoopsStartAndStopAtTheirLimits) {
  // Windows [first, last] of each loop for a stretch i1..i2 of a 16-residue chain (last < first: none).
  struct Range {
    int first, last;
  };
  struct Case {
    int i1, i2;
    Range e13, e14, a1, a2, helix, strand, zz;
  };
  const Case cases[] = {
      {1, 16, {1, 14}, {1, 12}, {1, 11}, {1, 14}, {1, 9}, {1, 10}, {1, 4}},
      {1, 1, {1, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 0}, {1, 0}, {1, 0}},
      {16, 16, {15, 14}, {12, 12}, {12, 11}, {14, 14}, {10, 9}, {11, 10}, {5, 4}},
      {8, 9, {7, 8}, {4, 9}, {4, 8}, {6, 9}, {2, 8}, {3, 8}, {1, 4}},
      {13, 14, {12, 13}, {9, 12}, {9, 11}, {11, 14}, {7, 9}, {8, 10}, {2, 4}},
  };
  const int L = 16;
  auto count = [](Range r) { return static_cast<float>(r.last >= r.first ? r.last - r.first + 1 : 0); };

  // A straight line, 4 units per bond, with alternating normals: every i,i+2 pair is far, every
  // window gets the extended bonus (-9) and the normal alignment (-5.4); each position's scores and
  // targets are its marker 2^(i-1) (the targets past the distances 28 and 24).
  auto line = tiny(L);
  for (int i = 1; i <= L; ++i) {
    const float mk = static_cast<float>(1 << (i - 1));
    place(*line, i, 4.0f * static_cast<float>(i), 0.0f, 0.0f);
    line->tpl.enrm[at(i)] = {0.0f, 0.0f, i % 2 == 0 ? 1.0f : -1.0f};
    line->tab.e13_near[at(i)] = -1.0f;
    line->tab.e13_far[at(i)] = mk;
    for (int b = -12; b <= 12; ++b) set_e14(*line, i, b, mk);
    for (int b = 1; b <= 16; ++b) set_e15(*line, i, b, mk);
    line->tab.fr_helix[at(i)] = 28.0f + mk;
    line->tab.fr_strand[at(i)] = 24.0f + mk;
  }
  // A zig-zag on the scale of four residues, with equal bisectors: every zig-zag window scores 5.4
  // and every bisector pair 1.690141 * 0.71 * 3.
  auto zz = tiny(L);
  for (int i = 1; i <= L; ++i) {
    place(*zz, i, 10.0f * zig(i), static_cast<float>(i), 0.0f);
    zz->tpl.ebis[at(i)] = {1.0f, 0.0f, 0.0f};
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stretch " << c.i1 << ".." << c.i2);
    eshort(*line, c.i1, c.i2, 1);
    const ShortTerms& a = line->esh.terms;
    EXPECT_EQ(a.e13, mask(c.e13.first, c.e13.last));
    EXPECT_EQ(a.e14, mask(c.e14.first, c.e14.last));
    EXPECT_EQ(a.e15, mask(c.e14.first, c.e14.last));
    EXPECT_EQ(a.b, -9.0f * count(c.e14));
    EXPECT_NEAR(a.a, -5.4f * count(c.a1), 1e-4f);
    EXPECT_NEAR(a.t, 3.6f * mask(c.helix.first, c.helix.last) + 5.4f * mask(c.strand.first, c.strand.last), 0.05f);
    EXPECT_EQ(a.z, 0.0f);

    eshort(*zz, c.i1, c.i2, -1);
    const ShortTerms& b = zz->esh.terms;
    EXPECT_NEAR(b.z, 5.4f * count(c.zz), 1e-4f);
    EXPECT_NEAR(b.a, -1.690141f * 0.71f * 3.0f * count(c.a2), 1e-4f);
  }
}

TEST(ShortRange, LocalBonusConditionsAtTheirBounds) {
  // One window, residues 1..5. `q` is the i,i+3 bin every positive squared distance maps to.
  struct Case {
    const char* what;
    std::array<V3, 5> p;
    std::array<V3, 3> n;  // normals of residues 2, 3, 4
    std::array<int, 5> s;
    int q;
    float b;
  };
  const std::array<V3, 5> ext = {{{0, 0, 0}, {3, 1, 0}, {6, 2, 0}, {9, 3, 0}, {12, 4, 1}}};  // R = 161
  const std::array<V3, 3> alt = {{{1, 0, 0}, {-1, 0, 0}, {1, 0, 0}}};
  const std::array<V3, 3> none = {};
  const std::array<int, 5> coil = {1, 1, 1, 1, 1};
  // u1 = (1,0,0), u2 = (0,1,0), u3 = (-1,0,1), u4 = (1,-1,0): R = 2, a right-handed turn.
  const std::array<V3, 5> turn = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}}};
  auto with = [](std::array<V3, 5> p, int i, V3 v) {
    p[static_cast<std::size_t>(i)] = v;
    return p;
  };
  const float above71 = std::nextafter(0.71f, 1.0f);
  const Case cases[] = {
      {"extended", ext, alt, coil, 1, -9.0f},
      {"extended, R = 160", with(ext, 4, {12, 4, 0}), alt, coil, 1, 0.0f},
      {"extended, helix inside", ext, alt, {1, 1, 2, 1, 1}, 1, 0.0f},
      {"extended, helix at the window ends", ext, alt, {2, 1, 1, 1, 2}, 1, -9.0f},
      {"extended, strand inside", ext, alt, {1, 4, 4, 4, 1}, 1, -9.0f},
      {"extended, n2.n4 = 0.71", ext, {{{1, 0, 0}, {-1, 0, 0}, {0.71f, 0.7f, 0}}}, coil, 1, 0.0f},
      {"extended, n2.n4 just above 0.71", ext, {{{1, 0, 0}, {-1, 0, 0}, {above71, 0, 0}}}, coil, 1, -9.0f},
      {"extended, n2.n3 = -0.71", ext, {{{1, 0, 0}, {-0.71f, 0, 0}, {1, 0, 0}}}, coil, 1, 0.0f},
      {"turn, bin 5", turn, none, coil, 5, -9.0f},
      {"turn, bin 7", turn, none, coil, 7, -9.0f},
      {"turn, bin 4", turn, none, coil, 4, 0.0f},
      {"turn, bin 8", turn, none, coil, 8, 0.0f},
      {"turn, mirror image (bin -5)", with(with(turn, 3, {0, 1, -1}), 4, {1, 0, -1}), none, coil, 5, 0.0f},
      {"turn, strand inside", turn, none, {1, 1, 4, 1, 1}, 5, 0.0f},
      {"turn, strand at the window ends", turn, none, {4, 1, 1, 1, 4}, 5, -9.0f},
      {"turn, helix inside", turn, none, {2, 2, 2, 2, 2}, 5, -9.0f},
      {"turn, u1.u4 = 0", with(turn, 4, {0, 0, 1}), none, coil, 5, 0.0f},
      {"turn, u2.u4 = 0", with(turn, 4, {1, 1, 1}), none, coil, 5, 0.0f},
      {"turn, u3.u1 = 0", with(with(turn, 3, {1, 1, 1}), 4, {2, 0, 1}), none, coil, 5, 0.0f},
      {"turn, R = 74.01", with(turn, 4, {5, -5, 4.9f}), none, coil, 5, -9.0f},
      {"turn, R = 75 takes the extended test", with(turn, 4, {5, -5, 5}), none, coil, 5, 0.0f},
  };
  for (const Case& c : cases) {
    auto m = tiny(5);
    for (int i = 1; i <= 5; ++i) {
      const V3& p = c.p[at(i - 1)];
      place(*m, i, p[0], p[1], p[2]);
      m->seq.sec_pred[at(i)] = c.s[at(i - 1)];
    }
    for (int i = 2; i <= 4; ++i) m->tpl.enrm[at(i)] = c.n[at(i - 2)];
    for (int k = 1; k <= 300; ++k) {
      m->tab.r14_bins[at(300 + k)] = c.q;
      m->tab.r14_bins[at(300 - k)] = -c.q;
    }
    m->cfg.distres[2] = 2.0f;
    const float e = eshort(*m, 1, 5, 10);
    EXPECT_EQ(m->esh.terms.b, c.b) << c.what;
    EXPECT_EQ(e, 2.0f * c.b) << c.what;
  }
}

TEST(ShortRange, LocalBonusScaledByBurialOfTheWindowEnds) {
  auto m = tiny(5);
  const V3 p[] = {{0, 0, 0}, {3, 1, 0}, {6, 2, 0}, {9, 3, 0}, {12, 4, 1}};
  for (int i = 1; i <= 5; ++i) place(*m, i, p[i - 1][0], p[i - 1][1], p[i - 1][2]);
  m->tpl.enrm[2] = {1, 0, 0};
  m->tpl.enrm[3] = {-1, 0, 0};
  m->tpl.enrm[4] = {1, 0, 0};
  m->bk.rfac = {0.0f, 0.5f, 0.75f, 0.9f, 0.8f, 0.625f};
  eshort(*m, 3, 3, 1);  // residue 3 is refreshed to 1; the window 1..5 is scored
  EXPECT_EQ(m->bk.rfac[3], 1.0f);
  EXPECT_FLOAT_EQ(m->esh.terms.b, -6.0f - 1.5f * (0.5f * 0.75f + 0.8f * 0.625f));
}

TEST(ShortRange, NormalAndBisectorAlignmentConditions) {
  // One window of normals (residues 1 and 5, n1 = (1,0,0), n5 = (g,0,0)) and one pair of
  // bisectors (residues 1 and 3, dot product bb); every residue fully buried.
  struct Case {
    const char* what;
    bool helix;  // residues 1, 3, 5 all helix
    float g, bb, a;
  };
  const float helix_term = -3.6f, other_term = -5.4f;
  const Case cases[] = {
      {"helix, g = 0.9", true, 0.9f, 0.0f, 0.0f},
      {"helix, g just above 0.9", true, std::nextafter(0.9f, 1.0f), 0.0f, helix_term},
      {"helix, g = 0.8 (no other rule)", true, 0.8f, 0.0f, 0.0f},
      {"helix, g = -1 (no other rule)", true, -1.0f, 0.0f, 0.0f},
      {"coil, g = 0.5", false, 0.5f, 0.0f, 0.0f},
      {"coil, g just above 0.5", false, std::nextafter(0.5f, 1.0f), 0.0f, other_term},
      {"coil, g = -0.3", false, -0.3f, 0.0f, 0.0f},
      {"coil, g just below -0.3", false, std::nextafter(-0.3f, -1.0f), 0.0f, other_term},
      {"bisectors at -0.9 count as 0.71", false, 0.0f, -0.9f, -1.690141f * 0.71f * 3.0f},
      {"bisectors at 0.3", false, 0.0f, 0.3f, -1.690141f * 0.3f * 3.0f},
  };
  for (const Case& c : cases) {
    auto m = tiny(6);
    if (c.helix) m->seq.sec_pred[1] = m->seq.sec_pred[3] = m->seq.sec_pred[5] = kHelix;
    m->tpl.enrm[1] = {1, 0, 0};
    m->tpl.enrm[5] = {c.g, 0, 0};
    m->tpl.ebis[1] = {1, 0, 0};
    m->tpl.ebis[3] = {c.bb, 0, 0};
    m->cfg.energy[2] = 2.0f;
    const float e = eshort(*m, 1, 6, 10);
    EXPECT_FLOAT_EQ(m->esh.terms.a, c.a) << c.what;
    EXPECT_FLOAT_EQ(e, 2.0f * c.a) << c.what;
  }
}

TEST(ShortRange, NormalAlignmentScaledByBurial) {
  auto m = tiny(6);
  m->tpl.enrm[1] = {1, 0, 0};
  m->tpl.enrm[5] = {1, 0, 0};
  m->bk.rfac = {0.0f, 0.5f, 0.7f, 0.9f, 0.8f, 0.6f, 0.5f};
  eshort(*m, 2, 2, -1);  // rfac(2) refreshed to 1
  EXPECT_FLOAT_EQ(m->esh.terms.a, -5.4f * 0.5f * (0.6f * 0.8f + 1.0f * 0.5f));
}

TEST(ShortRange, LatticeResiduesTakeNormalsAndBisectorsFromTheirTwoBonds) {
  // Unit bonds 1 = x, 2 = y, 3 = z; bonds 0..6: 3 1 2 1 2 1 3 (ivec(0) and ivec(6) the end copies).
  // Residue i's frame is (ivec(i-1), ivec(i)): normal along in x out, bisector along in - out.
  // Residue 1 (3,1): normal y, bisector (-1,0,1)/sqrt 2; residues 2 and 4 (1,2): bisector
  // (1,-1,0)/sqrt 2; residues 3 and 5 (2,1): normal -z, bisector (-1,1,0)/sqrt 2; residue 6 (1,3):
  // bisector (1,0,-1)/sqrt 2. Bisector pairs 1,3 and 4,6 meet at 60 degrees (0.5), 2,4 and 3,5 are
  // parallel (capped at 0.71); the normals of 1 and 5 are perpendicular, so the window 1..5 does
  // not align, unless residue 5, off the lattice, brings a normal along y (and no bisector).
  const float pair = 1.690141f * 0.5f * 3.0f, parallel = 1.690141f * 0.71f * 3.0f;
  for (bool five_off : {false, true}) {
    auto m = tiny(6);
    m->tab.unit_bonds = {V3{0, 0, 0}, V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}};
    const int ivec[] = {3, 1, 2, 1, 2, 1, 3};
    for (int i = 0; i <= 6; ++i) m->chain1.ivec[at(i)] = ivec[i];
    for (int i = 1; i <= 6; ++i) m->chainm.movable[at(i)] = 1;
    float expected = 0.0f;
    expected = expected - pair;
    expected = expected - parallel;
    expected = expected - parallel;
    expected = expected - pair;
    if (five_off) {
      m->chainm.movable[5] = 0;
      m->tpl.enrm[5] = {0, 1, 0};
      expected = -5.4f;
      expected = expected - pair;
      expected = expected - parallel;
      expected = expected - pair;  // 3,5 adds nothing: residue 5 has no bisector
    }
    eshort(*m, 1, 6, 10);
    EXPECT_NEAR(m->esh.terms.a, expected, 1e-5f) << (five_off ? "residue 5 off the lattice" : "all on the lattice");
  }
}

TEST(ShortRange, TargetsApplyOnlyAboveOneUnit) {
  struct Case {
    float helix1, strand1, strand2, t;
  };
  // Residues 1 unit apart on a line: d(1,8) = 7, d(1,7) = 6, d(2,8) = 6.
  const Case cases[] = {
      {1.0f, 1.0f, 1.0f, 0.0f},
      {std::nextafter(1.0f, 2.0f), 0.0f, 0.0f, 3.6f * (7.0f - std::nextafter(1.0f, 2.0f))},
      {9.0f, 0.0f, 0.0f, 3.6f * 2.0f},
      {0.0f, 1.5f, 9.0f, 5.4f * 4.5f + 5.4f * 3.0f},
  };
  for (const Case& c : cases) {
    auto m = tiny(8);
    for (int i = 1; i <= 8; ++i) place(*m, i, static_cast<float>(i), 0.0f, 0.0f);
    m->tab.fr_helix[1] = c.helix1;
    m->tab.fr_strand[1] = c.strand1;
    m->tab.fr_strand[2] = c.strand2;
    m->cfg.energy[4] = 0.5f;
    const float e = eshort(*m, 1, 8, 10);
    EXPECT_FLOAT_EQ(m->esh.terms.t, c.t) << c.helix1 << " " << c.strand1 << " " << c.strand2;
    EXPECT_FLOAT_EQ(e, 0.5f * c.t);
  }
}

TEST(ShortRange, ZigZagNeedsAllThreeReversals) {
  struct Case {
    const char* what;
    std::array<V3, 4> q;  // residues 1, 5, 9, 13
    float z;
  };
  const Case cases[] = {
      {"zig-zag", {{{0, 0, 0}, {10, 1, 0}, {0, 2, 0}, {10, 3, 0}}}, 5.4f},
      {"outer legs perpendicular", {{{0, 0, 0}, {10, 1, 0}, {0, 2, 0}, {1, -8, 0}}}, 0.0f},
      {"straight", {{{0, 0, 0}, {4, 0, 0}, {8, 0, 0}, {12, 0, 0}}}, 0.0f},
      {"U-turn", {{{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}}}, 0.0f},
  };
  for (const Case& c : cases) {
    auto m = tiny(13);
    for (int k = 0; k < 4; ++k) place(*m, 1 + 4 * k, c.q[at(k)][0], c.q[at(k)][1], c.q[at(k)][2]);
    m->cfg.energy[3] = 2.0f;
    const float e = eshort(*m, 1, 13, 10);
    EXPECT_EQ(m->esh.terms.z, c.z) << c.what;
    EXPECT_EQ(e, 2.0f * c.z) << c.what;
  }
}

namespace {

// Twelve residues and three frozen pieces: 1..3 moved rigidly since set-up (RMSD 0), 6..7
// stretched from 2 to 6 units (RMSD 2) and 10..11 stretched from 2 to 4 units (RMSD 1).
std::unique_ptr<Model> three_pieces() {
  auto m = tiny(12);
  TemplateRecords& t = m->tpl;
  m->cfg.initialinput = 5;
  t.n_frozen_pieces = 3;
  t.fp_start = {0, 1, 6, 10};
  t.fp_end = {0, 3, 7, 11};
  const V3 set_up[] = {{}, {0, 0, 0}, {2, 0, 0}, {0, 3, 1}, {}, {}, {0, 0, 0}, {2, 0, 0}, {}, {}, {5, 5, 5}, {7, 5, 5}};
  const V3 now[] = {{}, {4, 1, 2}, {6, 1, 2}, {4, 4, 3}, {}, {}, {1, 1, 1}, {7, 1, 1}, {}, {}, {0, 0, 0}, {0, 4, 0}};
  for (int k = 1; k <= 3; ++k)
    for (int i = t.fp_start[at(k)]; i <= t.fp_end[at(k)]; ++i) {
      m->chainm.movable[at(i)] = -k;
      t.fr_piece[at(i)] = k;
      t.fr_xyz[at(i)] = set_up[i];
      place(*m, i, now[i][0], now[i][1], now[i][2]);
    }
  return m;
}

}  // namespace

TEST(ShortRange, FrozenPieceFitOfTheWholeChainOrOfThePieceTheStretchNames) {
  const bool ready = superposition_ready();
  const float rmsd_of[] = {0.0f, 0.0f, 2.0f, 1.0f};  // by piece; piece 0: no fit
  const float kUntouched = 7.0f;
  struct Case {
    int initialinput, mode, e_defo, i1, i2, piece;  // piece: the one fitted last (0 none)
    float f;
  };
  const Case cases[] = {
      {5, 10, 0, 1, 12, 3, 0.0f + 16.0f + 1.0f},  // every piece; defo_rmsd from the last
      {4, 10, 0, 1, 12, 0, 0.0f},                  // not in that template mode
      {5, 1, 0, 1, 5, 0, 0.0f},                    // a move without deformation
      {5, 1, 1, 1, 5, 1, 0.0f},                    // stretch from residue 1: piece of residue 1
      {5, -1, 1, 4, 9, 2, 16.0f},                  // stretch 4..9: piece of residue 6
      {5, 1, 1, 8, 12, 3, 1.0f},                   // stretch 8..12: piece of residue 10
      {5, 1, 1, 2, 5, 0, 0.0f},                    // residue 4 is movable
      {5, 1, 1, 12, 12, 0, 0.0f},                  // residue 12 (= L) is movable
      {5, 1, 1, 11, 12, 0, 0.0f},                  // residue 13 is past the chain
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "initialinput " << c.initialinput << " mode " << c.mode << " e_defo "
                                    << c.e_defo << " stretch " << c.i1 << ".." << c.i2);
    auto m = three_pieces();
    m->cfg.initialinput = c.initialinput;
    m->tpl.e_defo = c.e_defo;
    m->tpl.defo_rmsd = kUntouched;
    m->cfg.res[4] = 3.0f;
    const float e = eshort(*m, c.i1, c.i2, c.mode);
    if (c.piece == 0) {
      EXPECT_EQ(m->tpl.defo_rmsd, kUntouched);
      EXPECT_EQ(m->esh.terms.f, 0.0f);
    } else if (ready) {
      // Pieces of two residues are degenerate sets: their residuals are good to about 1e-4.
      EXPECT_NEAR(m->tpl.defo_rmsd, rmsd_of[c.piece], 1e-3f);
      EXPECT_NEAR(m->esh.terms.f, c.f, 0.05f);
      EXPECT_FLOAT_EQ(e, 3.0f * m->esh.terms.f);
    } else {
      EXPECT_NE(m->tpl.defo_rmsd, kUntouched);  // fitted; the value needs the superposition routine
    }
  }
  // A last piece that is the whole last stretch: named by a stretch starting at L.
  auto m = three_pieces();
  m->tpl.fp_end[3] = 12;
  m->tpl.fr_piece[12] = 3;
  m->chainm.movable[12] = -3;
  m->tpl.fr_xyz[12] = {9, 5, 5};
  place(*m, 12, 0, 8, 0);  // 10..12 stretched evenly from 2 to 4 units per bond
  m->tpl.e_defo = 1;
  m->tpl.defo_rmsd = kUntouched;
  eshort(*m, 12, 12, 1);
  EXPECT_NE(m->tpl.defo_rmsd, kUntouched);
  if (ready) {
    EXPECT_NEAR(m->tpl.defo_rmsd, std::sqrt(8.0f / 3.0f), 1e-3f);  // residual 40 - 2 * 16 over 3
  }
}

namespace {

// Five residues in slot 1, which holds starting replica 2. Replica 2 marks residues 2, 3 and 5
// with reference positions 5, 2 and 1 units from where they are; replica 1 marks every residue
// far away, so reading the replica by the slot number shows.
std::unique_ptr<Model> with_reference() {
  auto m = tiny(5);
  m->lad.itemp = 1;
  m->drv.icycle = 17;
  m->drv.trackn[1] = 2;
  m->drv.trackn[2] = 1;
  const V3 p[] = {{}, {0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {6, 3, 1}, {6, 6, 2}};
  for (int i = 1; i <= 5; ++i) {
    place(*m, i, p[i][0], p[i][1], p[i][2]);
    m->start.rep_aligned(i, 1) = 1;
    m->start.rep_ref_xyz(i, 1) = {100, 100, 100};
  }
  auto mark = [&m, &p](int i, V3 off) {
    m->start.rep_aligned(i, 2) = 1;
    m->start.rep_ref_xyz(i, 2) = {p[i][0] + off[0], p[i][1] + off[1], p[i][2] + off[2]};
  };
  mark(2, {3, 4, 0});
  mark(3, {0, 0, 2});
  mark(5, {1, 0, 0});
  return m;
}

}  // namespace

TEST(ShortRange, ReferenceDistancesOfMarkedResiduesOfTheStretch) {
  auto m = with_reference();
  m->cfg.stick1.m1 = 1;
  m->cfg.stick1.m2 = 2.0f;
  const float e = eshort(*m, 2, 4, 1);  // residue 5 lies outside the stretch
  EXPECT_FLOAT_EQ(m->esh.terms.g, 7.0f);
  EXPECT_FLOAT_EQ(m->bk.eshortenergy4, 7.0f);
  EXPECT_FLOAT_EQ(e, 14.0f);

  m->cfg.stick1.m1 = 0;
  EXPECT_EQ(eshort(*m, 2, 4, 1), 0.0f);
  EXPECT_EQ(m->bk.eshortenergy4, 0.0f);
}

TEST(ShortRange, ReferenceFitSkippedWithoutMarkedResidue) {
  auto m = with_reference();
  for (int i = 1; i <= 5; ++i) m->start.rep_aligned(i, 2) = 0;
  m->cfg.stick1.m3 = 1;
  m->cfg.stick1.m4 = 1.0f;
  m->tpl.defo_rmsd = 7.0f;
  m->bk.best_xyz[3] = {1, 2, 3};
  EXPECT_EQ(eshort(*m, 1, 5, 10), 0.0f);
  EXPECT_EQ(m->esh.terms.h, 0.0f);
  EXPECT_EQ(m->tpl.defo_rmsd, 7.0f);
  EXPECT_EQ(m->bk.rmsd_min0, 1000.0f);
  EXPECT_EQ(m->bk.itemp0, 0);
  EXPECT_EQ(m->bk.best_xyz[3], (V3{1, 2, 3}));
}

TEST(ShortRange, ReferenceFitKeepsTheBestConformationWhenLower) {
  auto m = with_reference();
  // Replica 2's marked residues at their current positions, shifted as a whole: RMSD 0.
  for (int i : {2, 3, 5}) m->start.rep_ref_xyz(i, 2) = {m->echain1.ex[at(i)] + 5.0f, m->echain1.ey[at(i)], m->echain1.ez[at(i)] - 2.0f};
  m->cfg.stick1.m3 = 1;
  eshort(*m, 3, 3, 1);  // a trial conformation counts too
  EXPECT_NEAR(m->bk.rmsd_min0, 0.0f, 1e-3f);
  EXPECT_NEAR(m->tpl.defo_rmsd, 0.0f, 1e-3f);
  EXPECT_EQ(m->bk.itemp0, 1);
  EXPECT_EQ(m->bk.icycle0, 17);
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(m->bk.best_xyz[at(i)], (V3{m->echain1.ex[at(i)], m->echain1.ey[at(i)], m->echain1.ez[at(i)]})) << i;

  // Not lower than the best so far: the record stays.
  const auto best = m->bk.best_xyz;
  m->bk.rmsd_min0 = 0.0f;
  m->lad.itemp = 2;
  m->drv.trackn[2] = 2;
  m->drv.icycle = 18;
  place(*m, 4, 50, 50, 50);  // unmarked: moves nothing in the fit
  eshort(*m, 3, 3, 1);
  EXPECT_EQ(m->bk.itemp0, 1);
  EXPECT_EQ(m->bk.icycle0, 17);
  EXPECT_EQ(m->bk.best_xyz, best);
}

TEST(ShortRange, ReferenceFitTermIsTheSquaredRmsd) {
  if (!superposition_ready()) GTEST_SKIP() << "needs the superposition routine";
  auto m = with_reference();
  // Marked residues 2 and 3 only, 5 units apart now and 1 unit apart in the reference: RMSD 2.
  m->start.rep_aligned(5, 2) = 0;
  m->start.rep_ref_xyz(2, 2) = {0, 0, 0};
  m->start.rep_ref_xyz(3, 2) = {0, 1, 0};
  m->cfg.stick1.m3 = 1;
  m->cfg.stick1.m4 = 3.0f;
  place(*m, 3, 3, 5, 0);
  const float e = eshort(*m, 1, 5, 10);
  // Two points are a degenerate set: the residual comes out to about 1e-4 of its size.
  EXPECT_NEAR(m->tpl.defo_rmsd, 2.0f, 1e-3f);
  EXPECT_NEAR(m->esh.terms.h, 4.0f, 4e-3f);
  EXPECT_EQ(m->bk.rmsd_min0, m->tpl.defo_rmsd);
  EXPECT_FLOAT_EQ(e, 3.0f * m->esh.terms.h);
}

TEST(ShortRange, ResultWeighsEverySumWithItsOwnWeight) {
  const bool ready = superposition_ready();
  // Sixteen residues zig-zagging on the scale of four, alternating normals, equal bisectors, scores
  // and targets everywhere, a restraint, a frozen piece, reference marks: every sum is non-zero.
  const int L = 16;
  auto m = tiny(L);
  for (int i = 1; i <= L; ++i) {
    place(*m, i, 10.0f * zig(i), static_cast<float>(i), 0.0f);
    m->tpl.enrm[at(i)] = {0.0f, 0.0f, i % 2 == 0 ? 1.0f : -1.0f};
    m->tpl.ebis[at(i)] = {1.0f, 0.0f, 0.0f};
    m->tab.e13_near[at(i)] = 0.25f;
    m->tab.e13_far[at(i)] = 0.5f;
    for (int b = -12; b <= 12; ++b) set_e14(*m, i, b, 0.125f);
    for (int b = 1; b <= 16; ++b) set_e15(*m, i, b, 0.375f);
    m->tab.fr_helix[at(i)] = 3.0f;
    m->tab.fr_strand[at(i)] = 2.0f;
    m->start.rep_aligned(i, 1) = 1;
    m->start.rep_ref_xyz(i, 1) = {0.0f, 2.0f * static_cast<float>(i), 0.0f};
  }
  add_pair(*m, 1, 10);
  m->cfg.initialinput = 5;
  m->tpl.n_frozen_pieces = 1;
  m->tpl.fp_start = {0, 15};
  m->tpl.fp_end = {0, 16};
  m->tpl.fr_xyz[15] = {0, 0, 0};
  m->tpl.fr_xyz[16] = {0, 7, 0};
  m->cfg.stick1.m1 = 1;
  m->cfg.stick1.m3 = 1;

  struct Weight {
    const char* what;
    std::function<void(RunConfig&, float)> set;
    float ShortTerms::*sum;
  };
  const Weight weights[] = {
      {"restraints", [](RunConfig& c, float w) { c.rcn1 = w; }, &ShortTerms::ss},
      {"i,i+2", [](RunConfig& c, float w) { c.shortcom[2] = w; }, &ShortTerms::e13},
      {"i,i+3", [](RunConfig& c, float w) { c.shortcom[3] = w; }, &ShortTerms::e14},
      {"i,i+4", [](RunConfig& c, float w) { c.shortcom[4] = w; }, &ShortTerms::e15},
      {"local bonus", [](RunConfig& c, float w) { c.distres[2] = w; }, &ShortTerms::b},
      {"alignment", [](RunConfig& c, float w) { c.energy[2] = w; }, &ShortTerms::a},
      {"zig-zag", [](RunConfig& c, float w) { c.energy[3] = w; }, &ShortTerms::z},
      {"targets", [](RunConfig& c, float w) { c.energy[4] = w; }, &ShortTerms::t},
      {"frozen pieces", [](RunConfig& c, float w) { c.res[4] = w; }, &ShortTerms::f},
      {"reference distances", [](RunConfig& c, float w) { c.stick1.m2 = w; }, &ShortTerms::g},
      {"reference fit", [](RunConfig& c, float w) { c.stick1.m4 = w; }, &ShortTerms::h},
  };
  auto zero_all = [&] {
    for (const Weight& w : weights) w.set(m->cfg, 0.0f);
  };
  float expected = 0.0f;
  float scale = 1.0f;
  for (const Weight& w : weights) {
    zero_all();
    w.set(m->cfg, 2.0f);
    m->bk.rmsd_min0 = 1000.0f;
    const float e = eshort(*m, 1, L, 10);
    const float sum = m->esh.terms.*w.sum;
    if (ready || (w.sum != &ShortTerms::f && w.sum != &ShortTerms::h)) {
      EXPECT_NE(sum, 0.0f) << w.what;
    }
    EXPECT_FLOAT_EQ(e, 2.0f * sum) << w.what;
    scale += 1.0f;
    expected += scale * sum;
  }
  scale = 1.0f;
  for (const Weight& w : weights) {
    scale += 1.0f;
    w.set(m->cfg, scale);
  }
  m->bk.rmsd_min0 = 1000.0f;
  EXPECT_NEAR(eshort(*m, 1, L, 10), expected, 1e-4f * std::fabs(expected));
  EXPECT_EQ(m->bk.eshortenergy4, m->esh.terms.g);
}
