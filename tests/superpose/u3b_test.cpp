// Least-squares superposition, checked against a fit computed another way (the largest eigenvalue
// of the 4 x 4 quaternion matrix, by Jacobi rotations) and against residuals known in closed form.
#include "superpose/u3b.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Points = std::vector<double>;  // 3 x n, point after point

struct Fit {
  double rms = -1.0;
  double u[3][3] = {};
  double t[3] = {};
  int ier = 99;
};

Fit fit(const Points& x, const Points& y, const std::vector<double>& w, int mode = 0) {
  Fit f;
  superpose::u3b(w.data(), x.data(), y.data(), static_cast<int>(w.size()), mode, f.rms, f.u, f.t, f.ier);
  return f;
}

Fit fit(const Points& x, const Points& y, int mode = 0) {
  return fit(x, y, std::vector<double>(x.size() / 3, 1.0), mode);
}

// Largest eigenvalue of a symmetric 4 x 4 matrix by cyclic Jacobi rotations.
double largest_eigenvalue(double a[4][4]) {
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
    if (off < 1e-300) break;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double tt = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(tt * tt + 1.0), s = tt * c;
        for (int k = 0; k < 4; ++k) {  // columns p, q
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {  // rows p, q
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
      }
  }
  double best = a[0][0];
  for (int k = 1; k < 4; ++k) best = std::max(best, a[k][k]);
  return best;
}

// Minimal weighted residual over proper rotations and translations, by the quaternion method.
double quaternion_residual(const Points& x, const Points& y, const std::vector<double>& w) {
  const std::size_t n = w.size();
  double W = 0, xc[3] = {}, yc[3] = {};
  for (std::size_t m = 0; m < n; ++m) {
    W += w[m];
    for (int i = 0; i < 3; ++i) xc[i] += w[m] * x[3 * m + i], yc[i] += w[m] * y[3 * m + i];
  }
  for (int i = 0; i < 3; ++i) xc[i] /= W, yc[i] /= W;
  double S[3][3] = {}, e0 = 0;
  for (std::size_t m = 0; m < n; ++m)
    for (int i = 0; i < 3; ++i) {
      const double xi = x[3 * m + i] - xc[i];
      e0 += w[m] * (xi * xi);
      const double yi = y[3 * m + i] - yc[i];
      e0 += w[m] * (yi * yi);
      for (int j = 0; j < 3; ++j) S[i][j] += w[m] * xi * (y[3 * m + j] - yc[j]);
    }
  const double xx = S[0][0], xy = S[0][1], xz = S[0][2], yx = S[1][0], yy = S[1][1], yz = S[1][2], zx = S[2][0],
               zy = S[2][1], zz = S[2][2];
  double N[4][4] = {{xx + yy + zz, yz - zy, zx - xz, xy - yx},
                    {yz - zy, xx - yy - zz, xy + yx, zx + xz},
                    {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
                    {xy - yx, zx + xz, yz + zy, -xx - yy + zz}};
  const double r = e0 - 2.0 * largest_eigenvalue(N);
  return r < 0 ? 0 : r;
}

// e0 with unit weights: the scale against which residual tolerances are set.
double centred_spread(const Points& x, const Points& y) {
  double s = 0;
  for (const Points* p : {&x, &y}) {
    double c[3] = {};
    const std::size_t n = p->size() / 3;
    for (std::size_t m = 0; m < n; ++m)
      for (int i = 0; i < 3; ++i) c[i] += (*p)[3 * m + i] / static_cast<double>(n);
    for (std::size_t m = 0; m < n; ++m)
      for (int i = 0; i < 3; ++i) s += ((*p)[3 * m + i] - c[i]) * ((*p)[3 * m + i] - c[i]);
  }
  return s;
}

// Deterministic test geometry.
Points random_points(std::mt19937& g, int n, double size) {
  std::uniform_real_distribution<double> u(-size, size);
  Points p(static_cast<std::size_t>(3 * n));
  for (double& v : p) v = u(g);
  return p;
}

void rotation_matrix(double ax, double ay, double az, double R[3][3]) {
  const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
               sz = std::sin(az);
  const double Rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
  const double Ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
  const double Rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
  double T[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) T[i][j] += Ry[i][k] * Rx[k][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      R[i][j] = 0;
      for (int k = 0; k < 3; ++k) R[i][j] += Rz[i][k] * T[k][j];
    }
}

Points moved(const Points& p, const double R[3][3], const double t[3]) {
  Points q(p.size());
  for (std::size_t m = 0; m < p.size() / 3; ++m)
    for (int i = 0; i < 3; ++i)
      q[3 * m + i] = R[i][0] * p[3 * m] + R[i][1] * p[3 * m + 1] + R[i][2] * p[3 * m + 2] + t[i];
  return q;
}

Points noised(std::mt19937& g, Points p, double amp) {
  std::uniform_real_distribution<double> u(-amp, amp);
  for (double& v : p) v += u(g);
  return p;
}

Points mirrored(Points p) {
  for (std::size_t m = 0; m < p.size() / 3; ++m) p[3 * m] = -p[3 * m];
  return p;
}

// The six vertices of an octahedron: sum of p p^T is 2 I, so r^T r is a multiple of the identity.
Points octahedron(double k) {
  return {k, 0, 0, -k, 0, 0, 0, k, 0, 0, -k, 0, 0, 0, k, 0, 0, -k};
}

struct Case {
  std::string name;
  Points x, y;
  std::vector<double> w;
};

std::vector<Case> fit_cases() {
  std::mt19937 g(20240611);
  std::vector<Case> cases;
  const double R[3][3] = {{0.36, 0.48, -0.80}, {-0.80, 0.60, 0.00}, {0.48, 0.64, 0.60}};
  double Q[3][3];
  rotation_matrix(0.7, -1.9, 2.4, Q);
  const double t[3] = {12.5, -40.0, 7.25};
  auto unit = [](const Points& p) { return std::vector<double>(p.size() / 3, 1.0); };

  Points a = random_points(g, 150, 20.0);
  cases.push_back({"rotated and noised 150", a, noised(g, moved(a, Q, t), 0.8), unit(a)});
  Points b = random_points(g, 12, 5.0);
  cases.push_back({"rotated and strongly noised 12", b, noised(g, moved(b, R, t), 3.0), unit(b)});
  Points c = random_points(g, 40, 10.0);
  cases.push_back({"mirror image", c, moved(mirrored(c), Q, t), unit(c)});
  Points d = random_points(g, 30, 10.0), e = random_points(g, 30, 10.0);
  cases.push_back({"unrelated sets", d, e, unit(d)});
  Points f = random_points(g, 25, 10.0);
  for (std::size_t m = 0; m < 25; ++m) f[3 * m + 2] = 0.0;  // planar: the third singular value is 0
  cases.push_back({"planar set", f, noised(g, moved(f, Q, t), 0.5), unit(f)});
  Points h = random_points(g, 20, 8.0);
  std::vector<double> wh(20);
  std::uniform_real_distribution<double> uw(0.1, 3.0);
  for (double& v : wh) v = uw(g);
  wh[3] = 0.0;
  cases.push_back({"uneven weights", h, noised(g, moved(h, R, t), 1.0), wh});
  Points k = random_points(g, 3, 6.0);
  cases.push_back({"three points", k, noised(g, moved(k, R, t), 0.4), unit(k)});
  return cases;
}

TEST(U3b, ResidualAgreesWithQuaternionFit) {
  for (const Case& c : fit_cases()) {
    const Fit f = fit(c.x, c.y, c.w);
    const double expect = quaternion_residual(c.x, c.y, c.w);
    EXPECT_EQ(f.ier, 0) << c.name;
    EXPECT_NEAR(f.rms, expect, 1e-9 * centred_spread(c.x, c.y)) << c.name;
    EXPECT_GT(f.rms, 1e-6 * centred_spread(c.x, c.y)) << c.name;  // none of these fits exactly
  }
}

TEST(U3b, MirrorImageOfNonPlanarSetIsNotFittedByAReflection) {
  std::mt19937 g(7);
  const Points x = random_points(g, 20, 10.0);
  const Fit f = fit(x, mirrored(x));
  EXPECT_EQ(f.ier, 0);
  EXPECT_GT(f.rms, 1.0);
  EXPECT_NEAR(f.rms, quaternion_residual(x, mirrored(x), std::vector<double>(20, 1.0)), 1e-9 * centred_spread(x, x));
}

TEST(U3b, IdenticalAndTranslatedSets) {
  std::mt19937 g(11);
  const Points x = random_points(g, 50, 15.0);
  const Fit same = fit(x, x);
  EXPECT_EQ(same.ier, 0);
  EXPECT_GE(same.rms, 0.0);
  EXPECT_LE(same.rms, 1e-9 * centred_spread(x, x));

  const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double shift[3] = {-1000.0, 250.5, 3.0};
  const Points y = noised(g, x, 1.5);
  const double base = fit(x, y).rms;
  EXPECT_GT(base, 1.0);
  EXPECT_NEAR(fit(moved(x, I, shift), y).rms, base, 1e-9 * centred_spread(x, y));
  EXPECT_NEAR(fit(x, moved(y, I, shift)).rms, base, 1e-9 * centred_spread(x, y));
}

TEST(U3b, IsotropicSetsTakeTheEqualEigenvalueBranchExactly) {
  // x = k o, y = o with sum o o^T = 2 I: all singular values 2k, residual 6 (k - 1)^2 to the last bit.
  for (double k : {3.0, 0.5, 1.0, 31.0}) {
    const Fit f = fit(octahedron(k), octahedron(1.0));
    EXPECT_EQ(f.rms, 6.0 * (k - 1.0) * (k - 1.0)) << k;
    EXPECT_EQ(f.ier, 0) << k;
  }
  // Against its mirror image r = diag(-2, 2, 2): a reflection, and every rotation about x that
  // turns y onto -y fits alike, so the fit is not unique; the residual is 12 - 2 (2 + 2 - 2) = 8.
  const Fit m = fit(octahedron(1.0), mirrored(octahedron(1.0)));
  EXPECT_EQ(m.rms, 8.0);
  EXPECT_EQ(m.ier, -1);
}

TEST(U3b, CollinearPointsAreDegenerateButGiveTheMinimalResidual) {
  // Points along two different lines: after centring, the best fit lays one line on the other, so
  // the residual is sum a^2 + sum b^2 - 2 |sum a b| for the signed positions a, b along the lines.
  const double a[] = {-3.0, -1.0, 0.5, 1.5, 2.0};
  const double b[] = {-2.0, -1.5, 1.0, 0.5, 2.0};
  const double dx[3] = {0.6, 0.0, 0.8}, dy[3] = {0.0, 1.0, 0.0};
  Points x, y;
  for (int m = 0; m < 5; ++m)
    for (int i = 0; i < 3; ++i) x.push_back(5.0 + a[m] * dx[i]), y.push_back(-2.0 + b[m] * dy[i]);
  double saa = 0, sbb = 0, sab = 0;  // both position lists are centred already
  for (int m = 0; m < 5; ++m) saa += a[m] * a[m], sbb += b[m] * b[m], sab += a[m] * b[m];
  const Fit f = fit(x, y);
  EXPECT_EQ(f.ier, -1);
  // The two vanishing singular values come out of the cubic as roots of rounding noise, so the
  // residual is good to about the square root of the machine precision here.
  EXPECT_NEAR(f.rms, saa + sbb - 2.0 * std::fabs(sab), 1e-6 * (saa + sbb));
}

TEST(U3b, EarlyReturnsForNoPointsAndBadWeights) {
  struct W {
    std::string name;
    std::vector<double> w;
    int ier;
  };
  const Points x = {1, 2, 3, 4, 5, 7, -1, 0, 2}, y = {0, 1, 1, 3, 3, 2, 8, 1, 0};
  const std::vector<W> table = {
      {"no points", {}, -1},
      {"negative weight", {1.0, -0.5, 1.0}, -2},
      {"total weight zero", {0.0, 0.0, 0.0}, -2},
  };
  for (const W& c : table) {
    Fit f;
    f.u[1][2] = 5.0;
    f.t[0] = 5.0;
    superpose::u3b(c.w.data(), x.data(), y.data(), static_cast<int>(c.w.size()), 1, f.rms, f.u, f.t, f.ier);
    EXPECT_EQ(f.ier, c.ier) << c.name;
    EXPECT_EQ(f.rms, 0.0) << c.name;
    EXPECT_EQ(f.u[1][2], 0.0) << c.name;  // identity and zero translation on every early return
    EXPECT_EQ(f.u[1][1], 1.0) << c.name;
    EXPECT_EQ(f.t[0], 0.0) << c.name;
  }
  const Fit one = fit({1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(one.ier, -1);
  EXPECT_EQ(one.rms, 0.0);
}

// Mode 1: the rotation is proper and, with the translation, reproduces the residual.
TEST(U3b, RotationAndTranslationReproduceTheResidual) {
  std::vector<Case> cases = fit_cases();
  std::mt19937 g(3);
  Points line;
  for (int m = 0; m < 6; ++m) line.insert(line.end(), {1.0 * m, 2.0 * m + 1, -1.0 * m});
  cases.push_back({"collinear", line, noised(g, line, 0.3), std::vector<double>(6, 1.0)});
  cases.push_back({"isotropic", octahedron(2.0), octahedron(1.0), std::vector<double>(6, 1.0)});
  double R[3][3];
  rotation_matrix(0.3, 1.1, -2.0, R);
  const double zero[3] = {};
  cases.push_back({"rotated isotropic", moved(octahedron(2.0), R, zero), octahedron(1.0), std::vector<double>(6, 1.0)});
  cases.push_back({"single point", {1, 2, 3}, {4, 5, 6}, {1.0}});
  for (const Case& c : cases) {
    const Fit f = fit(c.x, c.y, c.w, 1);
    double det = f.u[0][0] * (f.u[1][1] * f.u[2][2] - f.u[1][2] * f.u[2][1]) -
                 f.u[0][1] * (f.u[1][0] * f.u[2][2] - f.u[1][2] * f.u[2][0]) +
                 f.u[0][2] * (f.u[1][0] * f.u[2][1] - f.u[1][1] * f.u[2][0]);
    EXPECT_NEAR(det, 1.0, 1e-12) << c.name;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double uut = 0;
        for (int k = 0; k < 3; ++k) uut += f.u[i][k] * f.u[j][k];
        EXPECT_NEAR(uut, i == j ? 1.0 : 0.0, 1e-12) << c.name;
      }
    double resid = 0;
    for (std::size_t m = 0; m < c.w.size(); ++m)
      for (int i = 0; i < 3; ++i) {
        const double v = f.u[i][0] * c.x[3 * m] + f.u[i][1] * c.x[3 * m + 1] + f.u[i][2] * c.x[3 * m + 2] + f.t[i] -
                         c.y[3 * m + i];
        resid += c.w[m] * v * v;
      }
    EXPECT_NEAR(resid, f.rms, 1e-9 * (centred_spread(c.x, c.y) + 1.0)) << c.name;
  }
}

TEST(U3b, RecoversAnExactRotationAndTranslation) {
  std::mt19937 g(5);
  const Points x = random_points(g, 30, 10.0);
  double R[3][3];
  rotation_matrix(2.9, -0.4, 1.3, R);
  const double t[3] = {3.0, -7.5, 100.0};
  const Fit f = fit(x, moved(x, R, t), 1);
  EXPECT_EQ(f.ier, 0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.u[i][j], R[i][j], 1e-12);
    EXPECT_NEAR(f.t[i], t[i], 1e-10);
  }
}

}  // namespace
