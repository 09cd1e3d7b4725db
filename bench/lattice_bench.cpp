// Lattice hot paths and set-up: building the two-bond tables, their memory, and the clash test on
// a compact chain in both variants.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "torvel/lattice/chain.h"
#include "torvel/lattice/lattice.h"
#include "torvel/lattice/look.h"
#include "torvel/lattice/positions.h"
#include "torvel/lattice/two_bond.h"
#include "torvel/run/model.h"

using namespace torvel;

namespace {

Lattice lattice_of(int ltype) {
  Lattice lat;
  set_lattice_kind(lat, ltype);
  Files files;  // out.d not open: the report line goes nowhere
  prepare_vectors(lat, files);
  prepare_neighbors(lat);
  return lat;
}

template <typename T>
double bytes_of(const std::vector<T>& v) {
  return static_cast<double>(v.capacity() * sizeof(T));
}

// Grows a compact lattice chain of L residues: each bond is an allowed successor of the last one,
// keeps every residue three or more back at least dmin2 away, and of those goes nearest to the
// origin (ties broken by a small fixed-seed generator). Restarts with the next seed when stuck.
void grow_compact(Model& m, int L, float dmin2) {
  const Lattice& lat = m.lat;
  std::uint32_t seed = 12345;
  for (;;) {
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<int> x(1, 0), y(1, 0), z(1, 0);
    int prev = static_cast<int>(next() % static_cast<std::uint32_t>(lat.nwmax1)) + 1;
    bool stuck = false;
    while (static_cast<int>(x.size()) < L && !stuck) {
      int best = 0;
      std::uint32_t best_key = UINT32_MAX;
      for (int v = 1; v <= lat.nwmax1; ++v) {
        if (!lat.logica(prev, v)) continue;
        const auto uv = static_cast<std::size_t>(v);
        const int nx = x.back() + lat.vx[uv], ny = y.back() + lat.vy[uv], nz = z.back() + lat.vz[uv];
        bool clear = true;
        for (std::size_t k = 0; k + 2 < x.size() && clear; ++k) {
          const int dx = nx - x[k], dy = ny - y[k], dz = nz - z[k];
          clear = static_cast<float>(dx * dx + dy * dy + dz * dz) >= dmin2;
        }
        if (!clear) continue;
        const auto key = static_cast<std::uint32_t>(nx * nx + ny * ny + nz * nz) * 16u + (next() >> 28);
        if (key < best_key) best_key = key, best = v;
      }
      if (best == 0) {
        stuck = true;
        break;
      }
      const auto ub = static_cast<std::size_t>(best);
      x.push_back(x.back() + lat.vx[ub]);
      y.push_back(y.back() + lat.vy[ub]);
      z.push_back(z.back() + lat.vz[ub]);
      prev = best;
    }
    if (stuck) continue;
    for (int i = 1; i <= L; ++i) {
      const auto u = static_cast<std::size_t>(i);
      m.chain1.x[u] = x[u - 1], m.chain1.y[u] = y[u - 1], m.chain1.z[u] = z[u - 1];
      m.chainm.movable[u] = 1;
    }
    return;
  }
}

std::unique_ptr<Model> compact_model(int L, int initialinput) {
  auto m = std::make_unique<Model>();
  m->cfg.L = L;
  m->cfg.looks[1] = 12.0f;
  m->cfg.initialinput = initialinput;
  m->lat = lattice_of(2);
  size_chain_records(*m, L, 1);
  reset_excluded(m->excluded, L);
  grow_compact(*m, L, m->cfg.dmin2());
  return m;
}

void BM_BuildTwoBond(benchmark::State& state) {
  const Lattice lat = lattice_of(static_cast<int>(state.range(0)));
  TwoBond t;
  for (auto _ : state) {
    build_two_bond(t, lat);
    benchmark::DoNotOptimize(t.pairs.data());
  }
  const double mb = (bytes_of(lat.vx) * 3 + bytes_of(lat.vindex_cube) + bytes_of(lat.three_tab) +
                     bytes_of(lat.logica_tab) + bytes_of(t.pairs) + bytes_of(t.span_at) + bytes_of(t.alt)) /
                    (1024.0 * 1024.0);
  state.counters["table_MB"] = mb;
  state.counters["sum_np2"] = static_cast<double>(t.sum_np2);
}
BENCHMARK(BM_BuildTwoBond)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A 3-residue stretch of a compact 100-residue chain that clashes with nothing: the whole scan.
void BM_LookStretch3(benchmark::State& state) {
  auto m = compact_model(100, static_cast<int>(state.range(0)));
  if (!look(*m, 1, 100)) state.SkipWithError("the compact chain clashes");
  int first = 10;
  for (auto _ : state) {
    benchmark::DoNotOptimize(look(*m, first, first + 2));
    first = first == 88 ? 10 : first + 1;
  }
}
BENCHMARK(BM_LookStretch3)->Arg(1)->Arg(0);

void BM_AccessorsSum(benchmark::State& state) {
  auto m = compact_model(100, 0);
  for (auto _ : state) {
    float s = 0.0f;
    for (int i = 1; i <= 100; ++i) s += aax(*m, i) + aay(*m, i) + aaz(*m, i);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_AccessorsSum);

}  // namespace
