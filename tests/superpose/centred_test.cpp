// The residual of sets centred once (one set, or two first sets side by side) against u3b on the
// raw sets: the same bits, not merely close, on random, chain-like and near-degenerate sets of
// every small size and of chain sizes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "superpose/u3b.h"

namespace {

using Points = std::vector<double>;

double u3b_rms(const Points& x, const Points& y) {
  const int n = static_cast<int>(x.size() / 3);
  const std::vector<double> w(static_cast<std::size_t>(n), 1.0);
  double rms = -1.0, u[3][3], t[3];
  int ier;
  superpose::u3b(w.data(), x.data(), y.data(), n, 0, rms, u, t, ier);
  return rms;
}

Points centred(const Points& x) {
  const int n = static_cast<int>(x.size() / 3);
  Points c(superpose::centred_size(n) + 1, -7.0);
  superpose::centre_unit(x.data(), n, c.data());
  return c;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Checks the fast forms for the first sets a, b against y, bit for bit: one at a time, two side by
// side, and four at once (a, b, then y, a as the second pair).
void expect_same_bits(const Points& a, const Points& b, const Points& y, const std::string& what) {
  const int n = static_cast<int>(y.size() / 3);
  const double ra = u3b_rms(a, y), rb = u3b_rms(b, y);
  const Points ca = centred(a), cb = centred(b), cy = centred(y);
  EXPECT_EQ(bits(superpose::residual_centred(ca.data(), cy.data(), n)), bits(ra)) << what << " n=" << n;
  Points ab(16 * static_cast<std::size_t>(n / 2) + 1), ya(ab.size()), yy(ab.size());
  superpose::interleave_pair(ca.data(), cb.data(), n, ab.data());
  superpose::interleave_pair(cy.data(), ca.data(), n, ya.data());
  superpose::interleave_pair(cy.data(), cy.data(), n, yy.data());
  double rms[2] = {-1.0, -1.0};
  superpose::residual_centred_pair(ab.data(), ca.data(), cb.data(), yy.data(), cy.data(), n, rms);
  EXPECT_EQ(bits(rms[0]), bits(ra)) << what << " pair, first, n=" << n;
  EXPECT_EQ(bits(rms[1]), bits(rb)) << what << " pair, second, n=" << n;
  const double* const first[4] = {ca.data(), cb.data(), cy.data(), ca.data()};
  double four[4] = {-1.0, -1.0, -1.0, -1.0};
  superpose::residual_centred_quad(ab.data(), ya.data(), first, yy.data(), cy.data(), n, four);
  const double expected[4] = {ra, rb, u3b_rms(y, y), ra};
  for (int h = 0; h < 4; ++h) EXPECT_EQ(bits(four[h]), bits(expected[h])) << what << " four, set " << h << ", n=" << n;
}

// Coordinates as a structure file holds them: three decimals.
double pdb_value(double v) { return std::round(v * 1000.0) / 1000.0; }

// A chain-like trace: steps of 3.8 in random directions, far from the origin, with three decimals.
Points chain(int n, std::mt19937_64& g, double offset) {
  std::normal_distribution<double> step(0.0, 1.0);
  Points p(3 * static_cast<std::size_t>(n));
  double at[3] = {offset, -offset / 2, offset / 3};
  for (int m = 0; m < n; ++m) {
    double d[3] = {step(g), step(g), step(g)};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-9;
    for (int i = 0; i < 3; ++i) at[i] += 3.8 * d[i] / len, p[3 * m + i] = pdb_value(at[i]);
  }
  return p;
}

// The same trace moved a little per point (a decoy of it), with three decimals.
Points wobble(const Points& x, double amount, std::mt19937_64& g) {
  std::uniform_real_distribution<double> u(-amount, amount);
  Points p = x;
  for (double& v : p) v = pdb_value(v + u(g));
  return p;
}

TEST(CentredResidual, SameBitsAsU3bOnRandomAndChainLikeSets) {
  std::mt19937_64 g(20261216);
  std::uniform_real_distribution<double> box(-50.0, 50.0);
  for (int n = 1; n <= 40; ++n) {
    for (int rep = 0; rep < 20; ++rep) {
      Points a(3 * static_cast<std::size_t>(n)), b(a.size()), y(a.size());
      for (std::size_t k = 0; k < a.size(); ++k) a[k] = box(g), b[k] = box(g), y[k] = box(g);
      expect_same_bits(a, b, y, "random box");
    }
  }
  for (int n : {75, 149, 150, 151, 300, 1001}) {
    for (int rep = 0; rep < 30; ++rep) {
      const Points native = chain(n, g, 120.0 * rep);
      expect_same_bits(wobble(native, 0.5, g), wobble(native, 4.0, g), wobble(native, 2.0, g), "decoys");
      expect_same_bits(chain(n, g, 0.0), chain(n, g, 900.0), native, "unrelated chains");
    }
  }
}

TEST(CentredResidual, SameBitsAsU3bOnDegenerateSets) {
  std::mt19937_64 g(7);
  for (int n : {1, 2, 3, 4, 5, 8, 33, 150}) {
    Points line(3 * static_cast<std::size_t>(n)), plane(line.size()), point(line.size(), 12.345);
    for (int m = 0; m < n; ++m) {
      line[3 * m] = 1.5 * m, line[3 * m + 1] = 2.0 * m - 7.0, line[3 * m + 2] = -0.5 * m;
      plane[3 * m] = std::cos(0.7 * m) * 9.0, plane[3 * m + 1] = std::sin(0.7 * m) * 9.0, plane[3 * m + 2] = 4.0;
    }
    Points mirror = plane;
    for (int m = 0; m < n; ++m) mirror[3 * m + 2] = (m % 3) * 1.1, plane[3 * m + 2] = -(m % 3) * 1.1;
    expect_same_bits(line, line, line, "identical lines");
    expect_same_bits(line, wobble(line, 0.001, g), wobble(line, 0.002, g), "nearly collinear");
    expect_same_bits(plane, mirror, plane, "mirror images");
    expect_same_bits(plane, wobble(plane, 1e-6, g), plane, "nearly identical");
    expect_same_bits(point, line, point, "all points at one place");
    expect_same_bits(line, plane, point, "against one place");
  }
}

}  // namespace
