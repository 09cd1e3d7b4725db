// Side-chain geometry: the frame of two bonds, the 105-degree split of the offset rows, and the
// placement of side-chain centres and C-beta positions on the 416-vector lattice.
#include <gtest/gtest.h>

#include <cmath>    // std::nextafter

#include "tests/energy/table_text.h"
#include "tests/support/tmpdir.h"
#include "torvel/energy/tables.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

using namespace torvel;
using namespace tabletest;

namespace {

using V3 = std::array<float, 3>;

float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Offsets of the side-chain file: part 0 centres, part 1 C-beta; six values per type, the first
// three for bond angles below 105 degrees. Every value is distinct, glycine's too.
float offset(int part, int t, int k) { return 0.1f * static_cast<float>(k + 1) + 0.01f * static_cast<float>(t) + static_cast<float>(part); }

// A two-vector lattice: vector 1 = (1, 0, 0), vector 2 = (0, 1, 0), with the given angle at the
// residue between them.
void right_angle_lattice(Model& m, float angle) {
  Lattice& lat = m.lat;
  lat.nwmax1 = 2;
  lat.vx = {0, 1, 0};
  lat.vy = {0, 0, 1};
  lat.vz = {0, 0, 0};
  lat.stride = 3;
  lat.three_tab.assign(9, 90.0f);
  lat.three_tab[1 * 3 + 2] = angle;
}

}  // namespace

TEST(SideChain, RightAngledPairGivesNormalAndBisector) {
  Model m;
  right_angle_lattice(m, 90.0f);
  m.files.sidechain = text("sidechain.comm", sidechain_text(offset));
  prepare_beta(m);
  EXPECT_TRUE(m.files.sidechain.at_end());
  const V3 h = hb(m.tab, 1, 2), d = bisec(m.tab, 1, 2);
  EXPECT_EQ(h, (V3{0.0f, 0.0f, 1.0f}));
  EXPECT_FLOAT_EQ(d[0], 0.70710678f);
  EXPECT_FLOAT_EQ(d[1], -0.70710678f);
  EXPECT_EQ(d[2], 0.0f);
  // Along the chain s = (1, 1, 0) / sqrt 2; a glycine centre from its first row (0.1, 0.2, 0.3).
  const V3 c = sg(m.tab, 1, 2, 0);
  const float r = 0.70710678f;
  EXPECT_NEAR(c[0], (0.1f * r + 0.3f * r) * 1.1494253f, 1e-6f);
  EXPECT_NEAR(c[1], (0.1f * r - 0.3f * r) * 1.1494253f, 1e-6f);
  EXPECT_NEAR(c[2], 0.2f * 1.1494253f, 1e-6f);
}

TEST(SideChain, AngleOf105DegreesOrMoreTakesTheSecondRows) {
  struct Case {
    float angle;
    int wide;
  };
  const Case cases[] = {{90.0f, 0}, {std::nextafter(105.0f, 0.0f), 0}, {105.0f, 1}, {150.0f, 1}};
  for (const auto& c : cases) {
    Model m;
    right_angle_lattice(m, c.angle);
    m.files.sidechain = text("sidechain.comm", sidechain_text(offset));
    prepare_beta(m);
    EXPECT_EQ(m.tab.frame(1, 2).wide, c.wide) << c.angle;
    for (int t : {0, 7, 19}) {
      // Component along the normal (0, 0, 1) is the second offset of the row in use.
      EXPECT_FLOAT_EQ(sg(m.tab, 1, 2, t)[2], offset(0, t, 1 + 3 * c.wide) * 1.1494253f) << c.angle << " " << t;
      EXPECT_FLOAT_EQ(cb(m.tab, 1, 2, t)[2], offset(1, t, 1 + 3 * c.wide) * 1.1494253f) << c.angle << " " << t;
    }
  }
}

TEST(SideChain, FramesOfEveryAllowedPairOnThe416Lattice) {
  testsupport::TmpDir dir;
  Model m;
  m.files.out = textio::TextWriter(dir.file("out.d"));
  set_lattice_kind(m.lat, 2);
  prepare_vectors(m.lat, m.files);
  prepare_neighbors(m.lat);
  m.files.sidechain = text("sidechain.comm", sidechain_text(offset));
  prepare_beta(m);
  const Lattice& lat = m.lat;
  // Frames are built when asked for: what they are built from stays small.
  EXPECT_LT(m.tab.unit_bonds.size() * sizeof(V3) + m.tab.wide_bits.size() * 8 + sizeof(m.tab.beta), 64u << 10);

  int allowed = 0;
  for (int n = 1; n <= lat.nwmax1; ++n)
    for (int k = 1; k <= lat.nwmax1; ++k) {
      if (!lat.logica(n, k)) continue;
      ++allowed;
      const SideFrame f = m.tab.frame(n, k);
      const auto un = static_cast<std::size_t>(n), uk = static_cast<std::size_t>(k);
      const V3 a{static_cast<float>(lat.vx[un]), static_cast<float>(lat.vy[un]), static_cast<float>(lat.vz[un])};
      const V3 b{static_cast<float>(lat.vx[uk]), static_cast<float>(lat.vy[uk]), static_cast<float>(lat.vz[uk])};
      // Orthonormal frame; the bisector points away from both neighbours (at -a and +b).
      ASSERT_NEAR(dot(f.s, f.s), 1.0f, 1e-6f);
      ASSERT_NEAR(dot(f.h, f.h), 1.0f, 1e-6f);
      ASSERT_NEAR(dot(f.d, f.d), 1.0f, 1e-6f);
      ASSERT_NEAR(dot(f.s, f.h), 0.0f, 1e-6f);
      ASSERT_NEAR(dot(f.s, f.d), 0.0f, 1e-6f);
      ASSERT_NEAR(dot(f.h, f.d), 0.0f, 1e-6f);
      ASSERT_GT(dot(f.d, a), 0.0f);
      ASSERT_LT(dot(f.d, b), 0.0f);
      ASSERT_NEAR(dot(f.h, a), 0.0f, 1e-5f);
      ASSERT_EQ(f.wide, lat.three(n, k) >= 105.0f ? 1 : 0) << n << " " << k;
      // The centre offset, read back along the frame, is the row of the type in use.
      for (int t : {0, 11, 19}) {
        const V3 c = sg(m.tab, n, k, t);
        const auto& o = m.tab.beta[static_cast<std::size_t>(t)].sg[static_cast<std::size_t>(f.wide)];
        ASSERT_NEAR(dot(c, f.s), o[0] * 1.1494253f, 2e-6f);
        ASSERT_NEAR(dot(c, f.h), o[1] * 1.1494253f, 2e-6f);
        ASSERT_NEAR(dot(c, f.d), o[2] * 1.1494253f, 2e-6f);
        ASSERT_EQ(o[0], offset(0, t, 3 * f.wide));
      }
    }
  EXPECT_EQ(allowed, 120024);
}
