// The compiled TM-score search: exact copies score 1 at every size around the lane and word
// boundaries, a frame scores the same searched alone or after others (the per-frame table of sets
// is cleared by stamps), and arguments that would read out of bounds are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kit/native/tm_search.h"

namespace {

struct Seeds {
  std::vector<std::int64_t> start, length;
};

// Fragments of n, n/2, n/4 ... 4 residues at every start, as torvel-kit's full search asks.
Seeds full_seeds(int n) {
  std::vector<int> lengths;
  for (int L = n; L > 4; L /= 2) lengths.push_back(L);
  lengths.push_back(std::min(n, 4));
  Seeds s;
  for (int len : lengths)
    for (int a = 0; a + len <= n; ++a) s.start.push_back(a), s.length.push_back(len);
  return s;
}

// A chain of C-alpha spacing: a random walk.
std::vector<double> chain(std::mt19937_64& rng, int n) {
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> x(3 * static_cast<std::size_t>(n));
  double at[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < n; ++k) {
    double v[3] = {g(rng), g(rng), g(rng)};
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) x[3 * k + i] = at[i] += 3.8 * v[i] / len;
  }
  return x;
}

tmsearch::Problem problem(const std::vector<double>& model, const std::vector<double>& ref, int n, double norm,
                          const Seeds& s) {
  tmsearch::Problem p;
  p.model = model.data();
  p.n = n;
  p.frames = static_cast<std::int64_t>(model.size() / (3 * static_cast<std::size_t>(n)));
  p.ref = ref.data();
  p.norm_length = norm;
  p.seed_start = s.start.data();
  p.seed_length = s.length.data();
  p.seeds = static_cast<std::int64_t>(s.start.size());
  p.iterations = 20;
  return p;
}

TEST(TmSearch, RotatedCopyScoresOneAtEverySize) {
  std::mt19937_64 rng(11);
  for (int n : {4, 5, 7, 63, 64, 65, 130}) {
    const std::vector<double> ref = chain(rng, n);
    std::vector<double> model(ref.size());
    const double c = std::cos(0.7), s = std::sin(0.7);
    for (int k = 0; k < n; ++k) {  // a turn about z and a shift
      const double x = ref[3 * k], y = ref[3 * k + 1], z = ref[3 * k + 2];
      model[3 * k] = c * x - s * y + 12.0, model[3 * k + 1] = s * x + c * y - 3.0, model[3 * k + 2] = z + 40.0;
    }
    const Seeds seeds = full_seeds(n);
    for (double norm : {double(n), 2.0 * n}) {  // a reference with as many residues again unmatched
      double tm = -1.0, gdt = -1.0;
      ASSERT_EQ(tmsearch::tm_gdt(problem(model, ref, n, norm, seeds), &tm, &gdt), tmsearch::kOk);
      EXPECT_NEAR(tm, n / norm, 1e-12) << n;
      EXPECT_NEAR(gdt, n / norm, 1e-12) << n;
    }
  }
}

TEST(TmSearch, FrameScoresTheSameAloneAsAfterOthers) {
  // frames far from the reference reach hundreds of sets each: the table grows, and every frame's
  // entries must be forgotten before the next frame
  std::mt19937_64 rng(5);
  const int n = 130;
  const std::vector<double> ref = chain(rng, n);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> model;
  for (int f = 0; f < 6; ++f) {
    const std::vector<double> x = f < 3 ? chain(rng, n) : ref;
    for (double v : x) model.push_back(v + (f < 3 ? 0.0 : (f - 2) * 1.5 * noise(rng)));
  }
  const Seeds seeds = full_seeds(n);
  std::vector<double> tm(6), gdt(6);
  ASSERT_EQ(tmsearch::tm_gdt(problem(model, ref, n, n, seeds), tm.data(), gdt.data()), tmsearch::kOk);
  for (int f = 5; f >= 0; --f) {
    const std::vector<double> one(model.begin() + 3 * n * f, model.begin() + 3 * n * (f + 1));
    double t = -1.0, g = -1.0;
    ASSERT_EQ(tmsearch::tm_gdt(problem(one, ref, n, n, seeds), &t, &g), tmsearch::kOk);
    EXPECT_EQ(t, tm[f]) << f;
    EXPECT_EQ(g, gdt[f]) << f;
    EXPECT_GT(t, 0.0);
    EXPECT_LT(t, 1.0);
  }
}

TEST(TmSearch, FrameWithoutFiniteCoordinatesScoresNaN) {
  // no distance is a number: the set of close pairs would never grow to 3 (the search must not
  // widen it forever), and the frames around it score as they do alone
  std::mt19937_64 rng(4);
  const int n = 20;
  const std::vector<double> ref = chain(rng, n);
  const Seeds seeds = full_seeds(n);
  double alone = -1.0, alone_gdt = -1.0;
  ASSERT_EQ(tmsearch::tm_gdt(problem(ref, ref, n, n, seeds), &alone, &alone_gdt), tmsearch::kOk);
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {std::nan(""), inf, -inf}) {
    std::vector<double> model = ref;
    model.insert(model.end(), ref.begin(), ref.end());
    model.insert(model.end(), ref.begin(), ref.end());
    model[3 * n + 7] = bad;  // frame 2, residue 3, y
    double tm[3], gdt[3];
    ASSERT_EQ(tmsearch::tm_gdt(problem(model, ref, n, n, seeds), tm, gdt), tmsearch::kOk);
    EXPECT_TRUE(std::isnan(tm[1]) && std::isnan(gdt[1])) << bad;
    EXPECT_EQ(tm[0], alone);
    EXPECT_EQ(tm[2], alone);
    std::vector<double> bad_ref = ref;
    bad_ref[5] = bad;
    ASSERT_EQ(tmsearch::tm_gdt(problem(model, bad_ref, n, n, seeds), tm, gdt), tmsearch::kOk);
    for (int f = 0; f < 3; ++f) EXPECT_TRUE(std::isnan(tm[f]) && std::isnan(gdt[f])) << bad;
  }
}

TEST(TmSearch, RefusesArgumentsOutOfBounds) {
  const int n = 6;
  std::mt19937_64 rng(2);
  const std::vector<double> ref = chain(rng, n), model = ref;
  struct Case {
    std::int64_t start, length, frames, iterations;
    double norm;
  };
  const Case cases[] = {
      {3, 4, 1, 20, 6.0},    // fragment past the last residue
      {-1, 4, 1, 20, 6.0},   // negative start
      {0, 0, 1, 20, 6.0},    // empty fragment
      {0, 4, -1, 20, 6.0},   // negative frame count
      {0, 4, 1, -1, 6.0},    // negative step count
      {0, 4, 1, 20, 0.0},    // no reference length to normalise by
      {0, 4, 1, 20, NAN},
  };
  for (const Case& c : cases) {
    const Seeds s = {{c.start}, {c.length}};
    tmsearch::Problem p = problem(model, ref, n, c.norm, s);
    p.frames = c.frames;
    p.iterations = c.iterations;
    double tm = -7.0, gdt = -7.0;
    EXPECT_EQ(tmsearch::tm_gdt(p, &tm, &gdt), tmsearch::kBadArgument) << c.start << " " << c.length;
    EXPECT_EQ(tm, -7.0);
    EXPECT_EQ(gdt, -7.0);
  }
}

}  // namespace
