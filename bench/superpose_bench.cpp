// Superposition throughput: points per second of the residual route on chain-sized sets.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "superpose/u3b.h"

namespace {

// A deterministic pair of wobbly helices, so the fit is neither exact nor degenerate.
void make_sets(int n, std::vector<double>& x, std::vector<double>& y) {
  x.resize(static_cast<std::size_t>(3 * n));
  y.resize(x.size());
  std::uint32_t s = 12345u;
  auto noise = [&s] {
    s = s * 1664525u + 1013904223u;
    return static_cast<double>(s >> 8) / 16777216.0 - 0.5;
  };
  for (int m = 0; m < n; ++m) {
    const double a = 1.745 * m;
    const double px = 2.3 * __builtin_cos(a), py = 2.3 * __builtin_sin(a), pz = 1.5 * m;
    x[3 * m] = px + noise(), x[3 * m + 1] = py + noise(), x[3 * m + 2] = pz + noise();
    y[3 * m] = 0.6 * px - 0.8 * py + 10 + noise(), y[3 * m + 1] = 0.8 * px + 0.6 * py - 3 + noise();
    y[3 * m + 2] = pz + 4 + noise();
  }
}

// Points per second of u3b on the sets of range(0) points, with every weight `weight`, in `mode`.
void u3b_points(benchmark::State& state, double weight, int mode) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> x, y, w(static_cast<std::size_t>(n), weight);
  make_sets(n, x, y);
  double rms, u[3][3], t[3];
  int ier;
  for (auto _ : state) {
    superpose::u3b(w.data(), x.data(), y.data(), n, mode, rms, u, t, ier);
    benchmark::DoNotOptimize(rms);
    benchmark::DoNotOptimize(u);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);  // items = points
}

void BM_U3bResidual(benchmark::State& state) { u3b_points(state, 1.0, 0); }
BENCHMARK(BM_U3bResidual)->Arg(150)->Arg(35)->Arg(4)->Arg(1500);

void BM_U3bWeighted(benchmark::State& state) { u3b_points(state, 0.5, 0); }
BENCHMARK(BM_U3bWeighted)->Arg(150);

void BM_U3bRotation(benchmark::State& state) { u3b_points(state, 1.0, 1); }
BENCHMARK(BM_U3bRotation)->Arg(150);

// Fits per second of the pair loop's form: both sets centred beforehand, then the residual of
// one first set (range(1) 1), of two first sets side by side (range(1) 2) or of four (range(1) 4)
// against the second.
void BM_CentredResidual(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int sets = static_cast<int>(state.range(1));
  std::vector<double> x, y;
  make_sets(n, x, y);
  std::vector<double> cx(superpose::centred_size(n)), cy(cx.size());
  superpose::centre_unit(x.data(), n, cx.data());
  superpose::centre_unit(y.data(), n, cy.data());
  std::vector<double> xx(16 * static_cast<std::size_t>(n / 2)), yy(xx.size());
  superpose::interleave_pair(cx.data(), cx.data(), n, xx.data());
  superpose::interleave_pair(cy.data(), cy.data(), n, yy.data());
  const double* const first[4] = {cx.data(), cx.data(), cx.data(), cx.data()};
  double rms[4];
  for (auto _ : state) {
    if (sets == 4) {
      superpose::residual_centred_quad(xx.data(), xx.data(), first, yy.data(), cy.data(), n, rms);
    } else if (sets == 2) {
      superpose::residual_centred_pair(xx.data(), cx.data(), cx.data(), yy.data(), cy.data(), n, rms);
    } else {
      rms[0] = superpose::residual_centred(cx.data(), cy.data(), n);
    }
    benchmark::DoNotOptimize(rms);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * sets);  // items = fits
}
BENCHMARK(BM_CentredResidual)->Args({150, 1})->Args({150, 2})->Args({150, 4})->Args({35, 4});

}  // namespace
