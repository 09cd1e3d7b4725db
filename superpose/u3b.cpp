// Least-squares superposition: centroids, correlation matrix, the eigenvalues of r^T r from the
// cubic, the residual, and (mode 1) the rotation and translation.
#include "superpose/u3b.h"

#include <bit>      // std::bit_cast
#include <cmath>    // std::sqrt, std::atan2, std::cos, std::sin
#include <cstdint>  // std::uint64_t

namespace superpose {

namespace {

constexpr double kSqrt3 = 1.73205080756888;
constexpr double kDegenerate = 1e-05;  // e2 (or e2 - e3) this small against e1: the fit is not unique
constexpr double kVectorTol = 0.01;    // squared length below which an orthogonalised axis is replaced

// Sums of one superposition: e0 and the correlation matrix r(i,j) = sum w (y_i - yc_i)(x_j - xc_j).
struct Moments {
  double e0 = 0.0;
  double r[3][3] = {};
};

// Two lanes of doubles: even-numbered points in lane 0, odd-numbered points in lane 1. Each sum is
// accumulated per lane and the lanes are added at the end (then any last odd point), a fixed order
// that does not depend on the instruction set.
typedef double Lanes __attribute__((vector_size(16)));
typedef long long LaneMask __attribute__((vector_size(16)));

inline Lanes load2(const double* p) {
  Lanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline double lane_sum(Lanes v) { return v[0] + v[1]; }

// Coordinate sums for the centroids with unit weights (w * v == v for w == 1). Four points are
// twelve consecutive doubles, (x0 y0) (z0 x1) (y1 z1) (x2 y2) (z2 x3) (y3 z3): six independent
// two-lane sums, so the loop is not held up by the latency of one chain of additions.
void coordinate_sums_unit(const double* p, int n, double s[3]) {
  const Lanes zero = {0.0, 0.0};
  Lanes a0 = zero, a1 = zero, a2 = zero, a3 = zero, a4 = zero, a5 = zero;
  const int quads = n / 4;
  for (int k = 0; k < quads; ++k) {
    const double* q = p + 12 * k;
    a0 += load2(q), a1 += load2(q + 2), a2 += load2(q + 4);
    a3 += load2(q + 6), a4 += load2(q + 8), a5 += load2(q + 10);
  }
  s[0] = (a0[0] + a1[1]) + (a3[0] + a4[1]);
  s[1] = (a0[1] + a2[0]) + (a3[1] + a5[0]);
  s[2] = (a1[0] + a2[1]) + (a4[0] + a5[1]);
  for (int m = 4 * quads; m < n; ++m) s[0] += p[3 * m], s[1] += p[3 * m + 1], s[2] += p[3 * m + 2];
}

void coordinate_sums_weighted(const double* w, const double* p, int n, double s[3]) {
  s[0] = s[1] = s[2] = 0.0;
  for (int m = 0; m < n; ++m)
    for (int i = 0; i < 3; ++i) s[i] += w[m] * p[3 * m + i];
}

// The terms of a last odd point, after the even and the odd points' sums: into r, and into sq,
// which then becomes e0.
template <bool Centred>
void add_last_odd(Moments& s, double sq, const double* x, const double* y, int n, const double xc[3],
                  const double yc[3]) {
  if (n % 2) {
    const int pairs = n / 2;
    const double* xm = x + 3 * (n - 1);
    const double* ym = y + 3 * (n - 1);
    double dx[3], dy[3];
    for (int i = 0; i < 3; ++i) {
      dx[i] = Centred ? xm[i] : xm[i] - xc[i];
      dy[i] = Centred ? ym[i] : ym[i] - yc[i];
    }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s.r[i][j] += dy[i] * dx[j];
    if constexpr (Centred)
      sq += x[3 * n + 2 * pairs] + y[3 * n + 2 * pairs];
    else
      sq += ((dx[0] * dx[0] + dx[1] * dx[1]) + dx[2] * dx[2]) + ((dy[0] * dy[0] + dy[1] * dy[1]) + dy[2] * dy[2]);
  }
  s.e0 = sq;
}

// The sums of the even and the odd points' lanes (acc holding a1 .. a9 of the loop below), then
// the terms of a last odd point, into e0 and r.
template <bool Centred>
Moments combine_lanes(const Lanes acc[9], Lanes e0, const double* x, const double* y, int n, const double xc[3],
                      const double yc[3]) {
  const Lanes &a1 = acc[0], &a2 = acc[1], &a3 = acc[2], &a4 = acc[3], &a5 = acc[4], &a6 = acc[5], &a7 = acc[6],
              &a8 = acc[7], &a9 = acc[8];
  Moments s;
  double(&r)[3][3] = s.r;
  r[0][0] = a1[0] + a2[1], r[1][1] = a1[1] + a3[0], r[2][2] = a2[0] + a3[1];
  r[0][1] = a4[0] + a7[1], r[1][0] = a4[1] + a9[0];
  r[1][2] = a5[0] + a8[1], r[2][1] = a5[1] + a7[0];
  r[0][2] = a8[0] + a6[1], r[2][0] = a6[0] + a9[1];
  add_last_odd<Centred>(s, lane_sum(e0), x, y, n, xc, yc);
  return s;
}

// Correlation matrix and e0 with unit weights, two points per pass. The centred coordinates of a
// point pair come as (x0 y0) (z0 x1) (y1 z1) for both sets; each second-set vector is multiplied by
// the first-set values that complete one product per lane, so only the first set is rearranged and
// the accumulators nearly keep to the sixteen vector registers of the base instruction set. Each
// accumulator lane collects one entry of r over the even or over the odd points.
// With Centred false, x and y are raw coordinates and the centroids xc, yc are subtracted here;
// with Centred true, x and y are sets laid out by centre_unit (coordinates already less their
// centroid, then the sums of squares of each point pair and of a last odd point), so the same
// sums come out with the same bits from fewer operations.
template <bool Centred>
Moments centred_sums_unit(const double* x, const double* y, int n, const double xc[3], const double yc[3]) {
  const Lanes cx01 = {xc[0], xc[1]}, cx20 = {xc[2], xc[0]}, cx12 = {xc[1], xc[2]};
  const Lanes cy01 = {yc[0], yc[1]}, cy20 = {yc[2], yc[0]}, cy12 = {yc[1], yc[2]};
  const LaneMask swap = {1, 0}, lo_hi = {0, 3}, hi_lo = {1, 2}, lo_lo = {0, 0}, hi_hi = {1, 1};
  const Lanes zero = {0.0, 0.0};
  // Lane contents, (even point, odd point) sums: a1 (r00 r11), a2 (r22 r00), a3 (r11 r22),
  // a4 (r01 r10), a5 (r12 r21), a6 (r20 r02), a7 (r21 r01), a8 (r02 r12), a9 (r10 r20).
  Lanes a1 = zero, a2 = zero, a3 = zero, a4 = zero, a5 = zero, a6 = zero, a7 = zero, a8 = zero, a9 = zero;
  Lanes e0 = zero;
  const int pairs = n / 2;
  const double* sqx = x + 3 * n;  // Centred: per point pair, the two lanes of squares
  const double* sqy = y + 3 * n;
  for (int k = 0; k < pairs; ++k) {
    const double* p = x + 6 * k;
    const double* q = y + 6 * k;
    Lanes xa, xb, xd, ya, yb, yd;  // X0 Y0, Z0 X1, Y1 Z1 and x0 y0, z0 x1, y1 z1
    if constexpr (Centred) {
      xa = load2(p), xb = load2(p + 2), xd = load2(p + 4);
      ya = load2(q), yb = load2(q + 2), yd = load2(q + 4);
    } else {
      xa = load2(p) - cx01, xb = load2(p + 2) - cx20, xd = load2(p + 4) - cx12;
      ya = load2(q) - cy01, yb = load2(q + 2) - cy20, yd = load2(q + 4) - cy12;
    }
    a1 += ya * xa;                                  // x0 X0, y0 Y0
    a4 += ya * __builtin_shuffle(xa, swap);         // x0 Y0, y0 X0
    a6 += yb * __builtin_shuffle(xa, xd, lo_hi);    // z0 X0, x1 Z1
    a7 += yb * __builtin_shuffle(xa, xd, hi_lo);    // z0 Y0, x1 Y1
    a2 += yb * xb;                                  // z0 Z0, x1 X1
    a8 += ya * __builtin_shuffle(xb, lo_lo);        // x0 Z0, y0 Z0
    a9 += yd * __builtin_shuffle(xb, hi_hi);        // y1 X1, z1 X1
    a3 += yd * xd;                                  // y1 Y1, z1 Z1
    a5 += yd * __builtin_shuffle(xd, swap);         // y1 Z1, z1 Y1
    if constexpr (Centred)
      e0 += load2(sqx + 2 * k) + load2(sqy + 2 * k);
    else
      e0 += ((xa * xa + xb * xb) + xd * xd) + ((ya * ya + yb * yb) + yd * yd);
  }
  const Lanes acc[9] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
  return combine_lanes<Centred>(acc, e0, x, y, n, xc, yc);
}

Moments centred_sums_weighted(const double* w, const double* x, const double* y, int n, const double xc[3],
                              const double yc[3]) {
  Moments s;
  for (int m = 0; m < n; ++m) {
    const double* xm = x + 3 * m;
    const double* ym = y + 3 * m;
    const double dx[3] = {xm[0] - xc[0], xm[1] - xc[1], xm[2] - xc[2]};
    const double dy[3] = {ym[0] - yc[0], ym[1] - yc[1], ym[2] - yc[2]};
    const double sx = (dx[0] * dx[0] + dx[1] * dx[1]) + dx[2] * dx[2];
    const double sy = (dy[0] * dy[0] + dy[1] * dy[1]) + dy[2] * dy[2];
    s.e0 += w[m] * (sx + sy);
    for (int i = 0; i < 3; ++i) {
      const double wy = w[m] * dy[i];
      for (int j = 0; j < 3; ++j) s.r[i][j] += wy * dx[j];
    }
  }
  return s;
}

// True when every weight is exactly 1: a bitwise comparison without branches, so the loop runs
// as wide integer operations.
bool all_unit(const double* w, int n) {
  constexpr std::uint64_t one = 0x3FF0000000000000ull;
  std::uint64_t diff = 0;
  for (int m = 0; m < n; ++m) diff |= std::bit_cast<std::uint64_t>(w[m]) ^ one;
  return diff == 0;
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const double a[3], const double b[3], double c[3]) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

void scale(double a[3], double f) { a[0] *= f, a[1] *= f, a[2] *= f; }

// A unit vector perpendicular to the unit vector a: a crossed with the axis it leans on least.
void perpendicular(const double a[3], double p[3]) {
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(a[i]) < std::fabs(a[k])) k = i;
  double e[3] = {0.0, 0.0, 0.0};
  e[k] = 1.0;
  cross(a, e, p);
  scale(p, 1.0 / std::sqrt(dot(p, p)));
}

// Makes b a unit vector perpendicular to the unit vector a; when little of b is left after the
// projection is removed, any perpendicular serves.
void orthonormalise(const double a[3], double b[3]) {
  const double len2 = dot(b, b);
  if (len2 > 0.0) scale(b, 1.0 / std::sqrt(len2));
  const double p = dot(a, b);
  for (int i = 0; i < 3; ++i) b[i] -= p * a[i];
  const double rest = dot(b, b);
  if (rest <= kVectorTol)
    perpendicular(a, b);
  else
    scale(b, 1.0 / std::sqrt(rest));
}

// Unit eigenvector of the symmetric matrix a for the simple eigenvalue lambda: the longest cross
// product of two rows of a - lambda I.
void eigenvector(const double a[3][3], double lambda, double v[3]) {
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = a[i][j] - (i == j ? lambda : 0.0);
  double c[3][3];
  cross(m[0], m[1], c[0]);
  cross(m[0], m[2], c[1]);
  cross(m[1], m[2], c[2]);
  int best = 0;
  double best2 = dot(c[0], c[0]);
  for (int k = 1; k < 3; ++k) {
    const double l2 = dot(c[k], c[k]);
    if (l2 > best2) best = k, best2 = l2;
  }
  for (int i = 0; i < 3; ++i) v[i] = c[best][i];
  scale(v, 1.0 / std::sqrt(best2));
}

// Rotation from the right singular vectors a_k of r (eigenvectors of r^T r for ev[0] >= ev[1] >=
// ev[2]) and their images b_k = r a_k; both frames are right-handed, so u = sum b_k a_k^T is a
// proper rotation and the reflection case takes -e3 as the residual route does.
void rotation(const double r[3][3], const double rr[3][3], const double ev[3], double u[3][3]) {
  double a1[3] = {1.0, 0.0, 0.0}, a2[3], a3[3] = {0.0, 0.0, 1.0};
  const bool simple1 = ev[0] - ev[1] > ev[0] * kDegenerate;
  const bool simple3 = ev[1] - ev[2] > ev[0] * kDegenerate;
  if (simple1) eigenvector(rr, ev[0], a1);
  if (simple3) eigenvector(rr, ev[2], a3);
  if (simple1 && simple3)
    orthonormalise(a1, a3);
  else if (simple1)
    perpendicular(a1, a3);
  else if (simple3)
    perpendicular(a3, a1);
  cross(a3, a1, a2);

  double b1[3], b2[3], b3[3];
  for (int i = 0; i < 3; ++i) {
    b1[i] = dot(r[i], a1);
    b2[i] = dot(r[i], a2);
  }
  const double l1 = dot(b1, b1);
  if (l1 > 0.0) {
    scale(b1, 1.0 / std::sqrt(l1));
    orthonormalise(b1, b2);
  } else {  // r = 0: every rotation fits equally well
    for (int i = 0; i < 3; ++i) b1[i] = a1[i], b2[i] = a2[i];
  }
  cross(b1, b2, b3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) u[i][j] = b1[i] * a1[j] + b2[i] * a2[j] + b3[i] * a3[j];
}

// The residual from e0 and the correlation matrix r: det(r), the eigenvalues of r^T r from the
// cubic, the singular values of r and the degeneracy tests. rr and ev are kept for the rotation.
struct Solution {
  double rms = 0.0;
  int ier = 0;
  double rr[3][3];
  double ev[3];
};

Solution solve(const Moments& s) {
  Solution f;
  const double(&r)[3][3] = s.r;
  // det(r) along the first row.
  const double sigma = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                       r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);

  // r^T r: rr(i,j) = sum over k of r(k,i) r(k,j).
  double(&rr)[3][3] = f.rr;
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) rr[i][j] = rr[j][i] = r[0][i] * r[0][j] + r[1][i] * r[1][j] + r[2][i] * r[2][j];
  const double rr1 = rr[0][0], rr2 = rr[0][1], rr3 = rr[1][1], rr4 = rr[0][2], rr5 = rr[1][2], rr6 = rr[2][2];

  // Eigenvalues of r^T r from the cubic (trigonometric solution), in decreasing order.
  const double spur = (rr1 + rr3 + rr6) / 3.0;
  const double cof = ((rr3 * rr6 - rr5 * rr5) + (rr1 * rr6 - rr4 * rr4) + (rr1 * rr3 - rr2 * rr2)) / 3.0;
  const double D = sigma * sigma;
  double(&ev)[3] = f.ev;
  ev[0] = ev[1] = ev[2] = spur;
  if (spur > 0.0) {
    const double h = spur * spur - cof;
    const double g = (spur * cof - D) / 2.0 - spur * h;
    if (h > 0.0) {
      const double sqrth = std::sqrt(h);
      double d = h * h * h - g * g;
      if (d < 0.0) d = 0.0;
      const double phi = std::atan2(std::sqrt(d), -g) / 3.0;
      const double cth = sqrth * std::cos(phi);
      const double sth = sqrth * kSqrt3 * std::sin(phi);
      ev[0] = (spur + cth) + cth;
      ev[1] = (spur - cth) + sth;
      ev[2] = (spur - cth) - sth;
    }
  }

  // Singular values of r, the degeneracy tests and the residual.
  double e[3];
  for (int k = 0; k < 3; ++k) e[k] = std::sqrt(ev[k] > 0.0 ? ev[k] : 0.0);
  int ier = 0;
  if (e[1] <= e[0] * kDegenerate) ier = -1;
  double d = e[2];
  if (sigma < 0.0) {
    d = -e[2];
    if (e[1] - e[2] <= e[0] * kDegenerate) ier = -1;
  }
  const double sum = e[0] + e[1] + d;
  double rms = (s.e0 - sum) - sum;
  if (rms < 0.0) rms = 0.0;
  f.rms = rms;
  f.ier = ier;
  return f;
}

}  // namespace


void u3b(const double* w, const double* x, const double* y, int n, int mode, double& rms, double u[3][3],
         double t[3], int& ier) {
  rms = 0.0;
  if (u)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) u[i][j] = i == j ? 1.0 : 0.0;
  if (t) t[0] = t[1] = t[2] = 0.0;
  ier = -1;
  if (n < 1) return;

  // Weights and centroids. Every weight is checked before any coordinate is summed; when all are
  // 1 the total weight is n exactly, so no chain of additions is needed for it.
  ier = -2;
  const bool unit = all_unit(w, n);
  double W = static_cast<double>(n);
  if (!unit) {
    W = 0.0;
    for (int m = 0; m < n; ++m) {
      if (w[m] < 0.0) return;
      W += w[m];
    }
  }
  if (W <= 0.0) return;
  double sx[3], sy[3];
  if (unit) {
    coordinate_sums_unit(x, n, sx);
    coordinate_sums_unit(y, n, sy);
  } else {
    coordinate_sums_weighted(w, x, n, sx);
    coordinate_sums_weighted(w, y, n, sy);
  }
  const double xc[3] = {sx[0] / W, sx[1] / W, sx[2] / W};
  const double yc[3] = {sy[0] / W, sy[1] / W, sy[2] / W};

  // e0 and the correlation matrix.
  const Moments s = unit ? centred_sums_unit<false>(x, y, n, xc, yc) : centred_sums_weighted(w, x, y, n, xc, yc);

  const Solution f = solve(s);
  rms = f.rms;
  ier = f.ier;

  if (mode == 1 && u) {
    rotation(s.r, f.rr, f.ev, u);
    if (t)
      for (int i = 0; i < 3; ++i) t[i] = yc[i] - (u[i][0] * xc[0] + u[i][1] * xc[1] + u[i][2] * xc[2]);
  }
}

std::size_t centred_size(int n) { return n < 1 ? 0 : static_cast<std::size_t>(3 * n + 2 * (n / 2) + 1); }

void centre_unit(const double* x, int n, double* out) {
  if (n < 1) return;
  double sx[3];
  coordinate_sums_unit(x, n, sx);
  const double W = static_cast<double>(n);
  const double xc[3] = {sx[0] / W, sx[1] / W, sx[2] / W};
  double* d = out;
  for (int m = 0; m < n; ++m)
    for (int i = 0; i < 3; ++i) d[3 * m + i] = x[3 * m + i] - xc[i];
  // Squares of each point pair, lane by lane as the correlation sums take them: lane 0 the even
  // point's x^2 + y^2 + z^2, lane 1 the odd point's, each as ((a*a + b*b) + c*c) of the three
  // two-lane vectors (x0 y0) (z0 x1) (y1 z1); then the last odd point's.
  double* sq = out + 3 * n;
  const int pairs = n / 2;
  for (int k = 0; k < pairs; ++k) {
    const double* p = d + 6 * k;
    const Lanes a = load2(p), b = load2(p + 2), c = load2(p + 4);
    const Lanes v = (a * a + b * b) + c * c;
    sq[2 * k] = v[0], sq[2 * k + 1] = v[1];
  }
  sq[2 * pairs] = 0.0;
  if (n % 2) {
    const double* p = d + 3 * (n - 1);
    sq[2 * pairs] = (p[0] * p[0] + p[1] * p[1]) + p[2] * p[2];
  }
}

double residual_centred(const double* x, const double* y, int n) {
  if (n < 1) return 0.0;
  const double none[3] = {0.0, 0.0, 0.0};
  return solve(centred_sums_unit<true>(x, y, n, none, none)).rms;
}

void interleave_pair(const double* a, const double* b, int n, double* out) {
  // Per point pair k, 16 doubles: x of a's even and odd point then x of b's, the same for y and
  // for z, then the squares' lanes of a and of b.
  const int pairs = n / 2;
  const double *sa = a + 3 * n, *sb = b + 3 * n;
  for (int k = 0; k < pairs; ++k) {
    const double *p = a + 6 * k, *q = b + 6 * k;
    double* o = out + 16 * k;
    for (int i = 0; i < 3; ++i) {
      o[4 * i] = p[i], o[4 * i + 1] = p[3 + i];
      o[4 * i + 2] = q[i], o[4 * i + 3] = q[3 + i];
    }
    o[12] = sa[2 * k], o[13] = sa[2 * k + 1];
    o[14] = sb[2 * k], o[15] = sb[2 * k + 1];
  }
}

namespace {

// Four lanes: the two lanes of the first set a in the low half, those of b in the high half.
typedef double Quad __attribute__((vector_size(32)));

__attribute__((target("avx"), always_inline)) inline Quad load4(const double* p) {
  Quad v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// The sums of centred_sums_unit<true> for the first sets a and b against one y at once. Each of
// the four lanes is one accumulator of the two-lane loop: a's even points, a's odd points, b's even
// points, b's odd points, in that order, each summed over the point pairs in order as that loop
// sums it. With x, y and z of the four lanes side by side (interleave_pair), every product is one
// lane-wise multiplication of a first-set vector by a second-set vector, with no rearranging.
// Built for processors with 256-bit vectors (no fused multiply-add: every product is rounded
// before it is added). lanes[3 * i + j] collects r(i, j) and lanes[9] e0; the rest is done outside,
// in the base instruction set.
__attribute__((target("avx"))) void centred_sums_pair(const double* ab, const double* yy, int n,
                                                      double lanes[10][4]) {
  const Quad zero = {0.0, 0.0, 0.0, 0.0};
  Quad r00 = zero, r01 = zero, r02 = zero, r10 = zero, r11 = zero, r12 = zero, r20 = zero, r21 = zero, r22 = zero;
  Quad e0 = zero;
  const int pairs = n / 2;
  for (int k = 0; k < pairs; ++k) {
    const double* p = ab + 16 * k;
    const double* q = yy + 16 * k;
    const Quad x = load4(p), y = load4(p + 4), z = load4(p + 8);
    const Quad cx = load4(q);
    r00 += cx * x, r01 += cx * y, r02 += cx * z;
    const Quad cy = load4(q + 4);
    r10 += cy * x, r11 += cy * y, r12 += cy * z;
    const Quad cz = load4(q + 8);
    r20 += cz * x, r21 += cz * y, r22 += cz * z;
    e0 += load4(p + 12) + load4(q + 12);
  }
  const Quad acc[10] = {r00, r01, r02, r10, r11, r12, r20, r21, r22, e0};
  __builtin_memcpy(lanes, acc, sizeof acc);
}

// The kernel's lanes of two passes, P (first sets a, b) and Q (c, d), reduced to the moments of
// the four fits in the lane order (a, c, b, d): each entry of r and e0 as the sum of its even and
// its odd points' lanes, then the terms of a last odd point (first[h] the centred first sets in
// that lane order, y the centred second set). The same operations per fit as add_last_odd.
struct WideMoments {
  Quad r[3][3];
  Quad e0;
};

__attribute__((target("avx"))) WideMoments reduce_lanes(const double P[10][4], const double Q[10][4],
                                                        const double* const first[4], const double* y, int n) {
  WideMoments s;
  for (int e = 0; e < 10; ++e) {
    const Quad even = {P[e][0], Q[e][0], P[e][2], Q[e][2]};
    const Quad odd = {P[e][1], Q[e][1], P[e][3], Q[e][3]};
    (e < 9 ? s.r[e / 3][e % 3] : s.e0) = even + odd;
  }
  if (n % 2) {
    const int last = n - 1;
    for (int i = 0; i < 3; ++i) {
      const double dy = y[3 * last + i];
      const Quad yi = {dy, dy, dy, dy};
      for (int j = 0; j < 3; ++j) {
        const Quad dx = {first[0][3 * last + j], first[1][3 * last + j], first[2][3 * last + j],
                         first[3][3 * last + j]};
        s.r[i][j] += yi * dx;
      }
    }
    const int at = 3 * n + 2 * (n / 2);
    const Quad sqx = {first[0][at], first[1][at], first[2][at], first[3][at]};
    const Quad sqy = {y[at], y[at], y[at], y[at]};
    s.e0 += sqx + sqy;
  }
  return s;
}

// solve(s).rms for up to four fits at once, one per lane: the same operations in the same order
// on each lane, the branches of solve taken as choices between lane values, the square roots as
// vector square roots (correctly rounded, as the scalar ones), and the cubic's angle from the same
// scalar atan2, cos and sin, for the lanes in `used` only.
__attribute__((target("avx"))) void solve_rms_wide(const WideMoments& s, const bool used[4], double rms[4]) {
  typedef long long Mask __attribute__((vector_size(32)));
  const Quad &r00 = s.r[0][0], &r01 = s.r[0][1], &r02 = s.r[0][2], &r10 = s.r[1][0], &r11 = s.r[1][1],
             &r12 = s.r[1][2], &r20 = s.r[2][0], &r21 = s.r[2][1], &r22 = s.r[2][2];
  const Quad zero = {0.0, 0.0, 0.0, 0.0};
  const Quad sigma = r00 * (r11 * r22 - r12 * r21) - r01 * (r10 * r22 - r12 * r20) + r02 * (r10 * r21 - r11 * r20);
  const Quad rr1 = r00 * r00 + r10 * r10 + r20 * r20, rr2 = r00 * r01 + r10 * r11 + r20 * r21,
             rr3 = r01 * r01 + r11 * r11 + r21 * r21, rr4 = r00 * r02 + r10 * r12 + r20 * r22,
             rr5 = r01 * r02 + r11 * r12 + r21 * r22, rr6 = r02 * r02 + r12 * r12 + r22 * r22;
  const Quad three = {3.0, 3.0, 3.0, 3.0}, two = {2.0, 2.0, 2.0, 2.0};
  const Quad spur = (rr1 + rr3 + rr6) / three;
  const Quad cof = ((rr3 * rr6 - rr5 * rr5) + (rr1 * rr6 - rr4 * rr4) + (rr1 * rr3 - rr2 * rr2)) / three;
  const Quad D = sigma * sigma;
  const Quad h = spur * spur - cof;
  const Quad g = (spur * cof - D) / two - spur * h;
  Quad ev0 = spur, ev1 = spur, ev2 = spur;
  const Mask cubic = (spur > zero) & (h > zero);
  bool any = false;
  for (int k = 0; k < 4; ++k) any = any || (used[k] && cubic[k]);
  if (any) {
    const Quad sqrth = __builtin_ia32_sqrtpd256(h);
    Quad d = h * h * h - g * g;
    d = d < zero ? zero : d;
    const Quad sqrtd = __builtin_ia32_sqrtpd256(d);
    Quad cth = zero, sth = zero;
    for (int k = 0; k < 4; ++k) {
      if (!used[k] || !cubic[k]) continue;
      const double phi = std::atan2(sqrtd[k], -g[k]) / 3.0;
      cth[k] = sqrth[k] * std::cos(phi);
      sth[k] = sqrth[k] * kSqrt3 * std::sin(phi);
    }
    ev0 = cubic ? (spur + cth) + cth : spur;
    ev1 = cubic ? (spur - cth) + sth : spur;
    ev2 = cubic ? (spur - cth) - sth : spur;
  }
  const Quad e1 = __builtin_ia32_sqrtpd256(ev0 > zero ? ev0 : zero);
  const Quad e2 = __builtin_ia32_sqrtpd256(ev1 > zero ? ev1 : zero);
  const Quad e3 = __builtin_ia32_sqrtpd256(ev2 > zero ? ev2 : zero);
  const Quad d = sigma < zero ? -e3 : e3;
  const Quad sum = e1 + e2 + d;
  Quad out = (s.e0 - sum) - sum;
  out = out < zero ? zero : out;
  for (int k = 0; k < 4; ++k) rms[k] = out[k];
}

bool has_wide_vectors() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}

// The residuals of the first sets of one or two interleaved pairs (ab; cd or null) against one
// second set, into rms in the order a, b, c, d.
__attribute__((target("avx"))) void residual_centred_wide(const double* ab, const double* a, const double* b,
                                                          const double* cd, const double* c, const double* d,
                                                          const double* yy, const double* y, int n, double* rms) {
  double P[10][4], Q[10][4];
  centred_sums_pair(ab, yy, n, P);
  if (cd) centred_sums_pair(cd, yy, n, Q);
  // Lane order (a, c, b, d); without cd, lanes 1 and 3 repeat a and b and are not solved.
  const double* const first[4] = {a, cd ? c : a, b, cd ? d : b};
  const bool used[4] = {true, cd != nullptr, true, cd != nullptr};
  const WideMoments s = reduce_lanes(P, cd ? Q : P, first, y, n);
  double out[4];
  solve_rms_wide(s, used, out);
  rms[0] = out[0], rms[1] = out[2];
  if (cd) rms[2] = out[1], rms[3] = out[3];
}

}  // namespace

void residual_centred_pair(const double* ab, const double* a, const double* b, const double* yy, const double* y,
                           int n, double rms[2]) {
  static const bool wide = has_wide_vectors();
  if (n < 1) {
    rms[0] = rms[1] = 0.0;
  } else if (wide) {
    residual_centred_wide(ab, a, b, nullptr, nullptr, nullptr, yy, y, n, rms);
  } else {
    rms[0] = residual_centred(a, y, n);
    rms[1] = residual_centred(b, y, n);
  }
}

void residual_centred_quad(const double* ab, const double* cd, const double* const first[4], const double* yy,
                           const double* y, int n, double rms[4]) {
  static const bool wide = has_wide_vectors();
  if (n < 1) {
    rms[0] = rms[1] = rms[2] = rms[3] = 0.0;
  } else if (wide) {
    residual_centred_wide(ab, first[0], first[1], cd, first[2], first[3], yy, y, n, rms);
  } else {
    for (int h = 0; h < 4; ++h) rms[h] = residual_centred(first[h], y, n);
  }
}

}  // namespace superpose
