// RMSDs of template mode through the shared superposition (unit weights, residual only), and the
// hydrogen-bond and secondary-structure counts of a replica.
#include "torvel/template/decoy_metrics.h"

#include <cmath>    // std::sqrt, std::fabs
#include <cstddef>  // std::size_t

#include "superpose/u3b.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

// RMSD of n points from the residual of the fit of x onto y.
float fit_rmsd(const double* x, const double* y, int n, RmsdScratch& fit) {
  double rms = 0.0;
  int ier = 0;
  superpose::u3b(fit.w.data(), x, y, n, 0, rms, nullptr, nullptr, ier);
  return static_cast<float>(std::sqrt(rms / static_cast<double>(n)));
}

float distance(const Vec3& a, const Vec3& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Vec3 angstrom(const Vec3& p) {
  return {p[0] * kLatticeToAngstrom, p[1] * kLatticeToAngstrom, p[2] * kLatticeToAngstrom};
}

}  // namespace

void RmsdScratch::room(int n) {
  const std::size_t need = 3 * static_cast<std::size_t>(n > 0 ? n : 0);
  if (x.size() < need) {
    x.resize(need);
    y.resize(need);
  }
  if (w.size() < at(n)) w.assign(at(n), 1.0);
}

float ezyrmsd(std::span<const Vec3> pos, std::span<const Vec3> ref, int first, int last, RmsdScratch& fit) {
  const int n = last - first + 1;
  if (n < 1) return 0.0f;
  fit.room(n);
  for (int i = first; i <= last; ++i) {
    const Vec3 a = angstrom(pos[at(i)]);
    const Vec3& r = ref[at(i)];
    for (std::size_t c = 0; c < 3; ++c) {
      fit.x[3 * at(i - first) + c] = a[c];
      fit.y[3 * at(i - first) + c] = r[c];
    }
  }
  return fit_rmsd(fit.x.data(), fit.y.data(), n, fit);
}

int pairrmsd(std::span<const double> cand, int L, int n, float edge, RmsdScratch& fit, float& sum) {
  sum = 0.0f;
  fit.room(L);
  const std::size_t per = 3 * at(L);
  const double* slot_n = cand.data() + at(n - 1) * per;
  for (int k = 1; k < n; ++k) {
    const float r = fit_rmsd(slot_n, cand.data() + at(k - 1) * per, L, fit);
    if (r < edge) return 0;
    sum += r;
  }
  return 1;
}

int nhbstatis(std::span<const Vec3> pos, const HbPairs& hb) {
  int n = 0;
  for (int p = 1; p <= hb.n_hb; ++p) {
    const float d = std::trunc(distance(pos[at(hb.hb_i[at(p)])], pos[at(hb.hb_j[at(p)])]));
    if (std::fabs(hb.hb_dist[at(p)] - d) <= 0.55f && d >= 5.2f && d <= 8.05f) ++n;
  }
  return n;
}

int secalloc(std::span<const Vec3> pos, int L, int kind) {
  // Ideal distances of the window c-2..c+2: (c-2, c+2); (c-2, c+1) and (c-1, c+2); the three i, i+2.
  struct Ideal {
    float d15, d14, d13, tol;
  };
  const Ideal id = kind == 1 ? Ideal{6.37f, 5.18f, 5.45f, 2.1f} : Ideal{13.0f, 10.4f, 6.1f, 1.42f};
  auto near = [&](int a, int b, float ideal) {
    return std::fabs(distance(angstrom(pos[at(a)]), angstrom(pos[at(b)])) - ideal) < id.tol;
  };
  int n = 0;
  for (int c = 3; c <= L - 2; ++c) {
    if (near(c - 2, c + 2, id.d15) && near(c - 2, c + 1, id.d14) && near(c - 1, c + 2, id.d14) &&
        near(c - 2, c, id.d13) && near(c - 1, c + 1, id.d13) && near(c, c + 2, id.d13))
      ++n;
  }
  return n;
}

}  // namespace torvel
