// Gap repair off the lattice: random 3.8 Angstrom walks from the aligned anchors, tested against
// every other residue of the working chain, or a straight line when an internal gap is too long
// to be bridged by a walk.
#include <algorithm>  // std::min
#include <cmath>      // std::sqrt, std::acos, std::cos, std::sin

#include "torvel/run/model.h"
#include "torvel/core/rng.h"
#include "torvel/template/initial.h"

namespace torvel {

namespace {

constexpr float kBond = 3.8f;         // alpha-carbon spacing of the random walk
constexpr float kClash = 3.1f;        // clash distance of mcheck
constexpr float kClashLoose = 2.8f;   // after every 1000 tries at one residue
constexpr float kSpacing = 3.5f;      // straight-line spacing and the first per-bond limit
constexpr float kMaxLimit = 3.8f;     // the per-bond limit never grows past one bond
constexpr int kMaxDraws = 100000;     // per residue of a terminal stretch
constexpr int kTriesPerPass = 4000;   // per residue before a pass is abandoned
constexpr int kPassesPerStage = 2000;
constexpr int kLastStage = 7;

using P3 = std::array<float, 3>;

// Residue r takes a random bond from residue `from`.
void bond_from(Model& m, int r, int from) {
  float dx = 0.0f, dy = 0.0f, dz = 0.0f;
  get_bond(m.rng, dx, dy, dz, kBond);
  std::vector<P3>& w = m.start.work_xyz;
  const P3& a = w[static_cast<std::size_t>(from)];
  w[static_cast<std::size_t>(r)] = {a[0] + dx, a[1] + dy, a[2] + dz};
}

bool clashes(const Model& m, int r) {
  const P3& p = m.start.work_xyz[static_cast<std::size_t>(r)];
  return mcheck(m, r, p[0], p[1], p[2]) == 3;
}

// Residues last down to first on the line from B towards A, 3.5 Angstrom apart, starting from B;
// the bond from first-1 takes up the rest of the distance d = |A - B|.
void straight_line(Model& m, int first, int last, const P3& a, const P3& b, float d) {
  std::vector<P3>& w = m.start.work_xyz;
  const float ux = (a[0] - b[0]) * kSpacing / d;
  const float uy = (a[1] - b[1]) * kSpacing / d;
  const float uz = (a[2] - b[2]) * kSpacing / d;
  for (int r = last; r >= first; --r) {
    const P3& n = w[static_cast<std::size_t>(r + 1)];
    w[static_cast<std::size_t>(r)] = {n[0] + ux, n[1] + uy, n[2] + uz};
  }
}

}  // namespace

float di(float x1, float y1, float z1, float x2, float y2, float z2) {
  const float dx = x1 - x2, dy = y1 - y2, dz = z1 - z2;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int mcheck(const Model& m, int i, float x, float y, float z) {
  const std::vector<P3>& w = m.start.work_xyz;
  const float lim = m.start.mcheck_dis;
  const int L = m.cfg.L;
  for (int j = 1; j <= L; ++j) {
    if (j == i) continue;
    const P3& p = w[static_cast<std::size_t>(j)];
    if (di(x, y, z, p[0], p[1], p[2]) <= lim) return 3;
  }
  return 1;
}

void get_bond(Rng& g, float& dx, float& dy, float& dz, float length) {
  const float u1 = aranzy(g);
  const float u2 = aranzy(g);
  const float theta = std::acos(1.0f - 2.0f * u1);
  const float phi = 6.283185f * u2;
  dx = length * std::cos(phi) * std::sin(theta);
  dy = length * std::sin(phi) * std::sin(theta);
  dz = length * std::cos(theta);
}

void connect(Model& m, int first, int last, int& status) {
  Start& s = m.start;
  const int L = m.cfg.L;
  s.mcheck_dis = kClash;
  status = 1;

  if (first == 1) {
    // N-terminal stretch: grown backwards from residue last+1, which must exist.
    if (last >= L) {
      status = 3;
      return;
    }
    for (int r = last; r >= 1; --r) {
      for (int n = 1;; ++n) {
        bond_from(m, r, r + 1);
        if (n > kMaxDraws) {
          status = 3;
          return;
        }
        if (!clashes(m, r)) break;
      }
    }
    return;
  }

  if (last == L) {
    // C-terminal stretch: grown forwards from residue first-1.
    for (int r = first; r <= L; ++r) {
      for (int n = 1;; ++n) {
        bond_from(m, r, r - 1);
        if (n > kMaxDraws) {
          status = 4;
          return;
        }
        if (!clashes(m, r)) break;
      }
    }
    return;
  }

  // Internal gap between anchors A = first-1 and B = last+1.
  const P3 a = s.work_xyz[static_cast<std::size_t>(first - 1)];
  const P3 b = s.work_xyz[static_cast<std::size_t>(last + 1)];
  const float d = di(a[0], a[1], a[2], b[0], b[1], b[2]);
  const float rho = d / static_cast<float>(last - first + 2);  // mean bond length needed
  if (rho >= kSpacing) {
    straight_line(m, first, last, a, b, d);
    return;
  }

  // Random growth in stages: each stage allows kPassesPerStage passes from residue `first`; a walk
  // residue is kept only while the rest of the gap can still be bridged, and the last one must
  // land one bond (3.4..4.2) from B. After a failed stage the straight-line threshold is lowered.
  float tau = kSpacing;
  for (int stage = 1;; ++stage) {
    float delta = kSpacing;
    bool stage_over = false;
    for (int pass = 1; !stage_over; ++pass) {
      int r = first;
      int j = 0;
      for (;;) {
        ++j;
        bond_from(m, r, r - 1);
        if (j % 1000 == 0) {
          s.mcheck_dis = kClashLoose;
          delta = std::min(1.03f * delta, kMaxLimit);
        }
        if (j == kTriesPerPass) break;  // abandon the pass; its residues stay as obstacles
        if (pass >= kPassesPerStage) {
          stage_over = true;
          break;
        }
        if (clashes(m, r)) continue;
        const P3& p = s.work_xyz[static_cast<std::size_t>(r)];
        const float q = di(p[0], p[1], p[2], b[0], b[1], b[2]) / static_cast<float>(last + 1 - r);
        const bool ok = r < last ? q < delta : (q >= 3.4f && q <= 4.2f);
        if (!ok) continue;
        s.mcheck_dis = kClash;
        if (r == last) return;  // status 1
        ++r;
        delta = kSpacing;
        j = 0;
      }
    }
    if (stage == kLastStage) {
      status = 5;
      return;
    }
    tau = 0.995f * tau;
    if (rho >= tau) {
      straight_line(m, first, last, a, b, d);
      return;
    }
  }
}

}  // namespace torvel
