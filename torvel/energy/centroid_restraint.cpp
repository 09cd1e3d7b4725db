// Centroid-distance restraint, recomputed from the working chain every few sweeps by the template
// driver. Sums run in residue order in single precision.
#include "torvel/energy/centroid_restraint.h"

#include <cmath>  // std::pow, std::sqrt

#include "torvel/lattice/positions.h"
#include "torvel/energy/view.h"

namespace torvel {

void disrestr_update(EnergyView& ev) {
  const int L = ev.cfg.L;
  if (L < 1) return;
  const float fl = static_cast<float>(L);
  float gx = 0.0f, gy = 0.0f, gz = 0.0f;
  for (int i = 1; i <= L; ++i) {
    const Point p = pos(ev.chain, i);
    gx += p.x;
    gy += p.y;
    gz += p.z;
  }
  gx = gx / fl;
  gy = gy / fl;
  gz = gz / fl;

  TemplateRecords& t = ev.tpl;
  float sum = 0.0f;
  for (int i = 1; i <= L; ++i) {
    const Point p = pos(ev.chain, i);
    const float dx = p.x - gx, dy = p.y - gy, dz = p.z - gz;
    const float d2 = dx * dx + dy * dy + dz * dz;
    t.cur_cdis2[static_cast<std::size_t>(i)] = d2;
    sum += d2;
  }
  const float rc = std::sqrt(sum / fl);
  const float r0 = t.ref_radius;
  if (rc > r0) {
    const float q = rc / r0;
    t.expand_pen = 0.2f * std::pow(q, q);
  } else {
    t.expand_pen = 0.0f;
  }
  ev.bk.center = {gx, gy, gz};
}

}  // namespace torvel
