// The centroid-distance restraint recomputed from the working chain: distances from the centroid,
// the expansion penalty beyond the reference radius, and the centroid the long-range term then
// reads.
#include "torvel/energy/centroid_restraint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/energy/energy_fixture.h"
#include "torvel/energy/long_range.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

// Four residues: 1 and 2 on the lattice, 3 and 4 off it; centroid (1, 1, 0) when scaled by k.
std::unique_ptr<Model> square(float k) {
  auto m = energytest::bare_model(4);
  energytest::spread(*m);
  const Vec3 p[] = {{}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  for (int i = 1; i <= 2; ++i) {
    m->chainm.movable[torvel::at(i)] = 1;
    m->chain1.x[torvel::at(i)] = static_cast<int>(k * p[i][0]);
    m->chain1.y[torvel::at(i)] = static_cast<int>(k * p[i][1]);
    m->chain1.z[torvel::at(i)] = 0;
  }
  for (int i = 3; i <= 4; ++i) {
    const Vec3 q{k * p[i][0], k * p[i][1], 0.0f};
    energytest::put(*m, i, q, q);
  }
  return m;
}

}  // namespace

TEST(CentroidRestraint, DistancesFromTheCentroidAndTheExpansionPenalty) {
  struct Case {
    float scale, ref_radius, pen;
  };
  // Every residue sqrt(2) k from the centroid, so Rc = sqrt(2) k.
  const Case cases[] = {
      {1.0f, 2.0f, 0.0f},                                         // inside the reference radius
      {1.0f, std::sqrt(2.0f), 0.0f},                              // on it: no penalty
      {2.0f, std::sqrt(2.0f), 0.2f * 2.0f * 2.0f},                // twice it: 0.2 * 2^2
      {3.0f, std::sqrt(2.0f), 0.2f * 3.0f * 3.0f * 3.0f},         // three times: 0.2 * 3^3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " R0 " << c.ref_radius);
    auto m = square(c.scale);
    m->tpl.ref_radius = c.ref_radius;
    m->tpl.expand_pen = 99.0f;
    disrestr_update(*m);
    for (int i = 1; i <= 4; ++i) EXPECT_FLOAT_EQ(m->tpl.cur_cdis2[torvel::at(i)], 2.0f * c.scale * c.scale) << i;
    EXPECT_NEAR(m->tpl.expand_pen, c.pen, 1e-5f * (1.0f + c.pen));
    EXPECT_EQ(m->bk.center, (std::array<float, 3>{c.scale, c.scale, 0.0f}));
  }
}

TEST(CentroidRestraint, LongRangeTermReadsTheUpdatedDistances) {
  // The chain as the update saw it scores no centroid term; one residue moved outwards does.
  auto m = square(3.0f);
  m->tpl.ref_radius = 1.0f;
  disrestr_update(*m);
  const float pen = m->tpl.expand_pen;
  ASSERT_GT(pen, 0.0f);
  EXPECT_NEAR(ehb(*m, 3, 3, 1), 0.0f, 1e-4f);
  m->echain1.ex[4] = -3.0f;  // residue 4 from (0, 6) to (-3, 6)
  const float e = ehb(*m, 4, 4, 1);
  EXPECT_GT(e, 0.0f);
}
