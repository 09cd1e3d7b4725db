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
#include "torvel/run/views.h"
#include "tests/support/compact_walk.h"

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

// A compact chain (see tests/support/compact_walk.h) as the working chain, all on the lattice.
void grow_compact(Model& m, int L, float dmin2) {
  const testsupport::CompactWalk w = testsupport::compact_walk(m.lat, L, dmin2, 12345u);
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    m.chain1.x[u] = w.x[u - 1], m.chain1.y[u] = w.y[u - 1], m.chain1.z[u] = w.z[u - 1];
    m.chainm.movable[u] = 1;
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
                     bytes_of(lat.logica_bits) + bytes_of(t.pairs) + bytes_of(t.span_at) + bytes_of(t.allowed_bits) + bytes_of(t.span_part)) /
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

// Template mode: a compact chain of range(0) residues whose middle third is two rigid pieces off
// the lattice (at their lattice points, so nothing clashes), with the pair flags the pieces give;
// 3-residue stretches of the movable residues before and after them, the whole scan each time.
void BM_LookStretch3Pieces(benchmark::State& state) {
  const int L = static_cast<int>(state.range(0));
  auto m = compact_model(L, 2);
  const int a = L / 3, b = L / 2, c = 2 * L / 3;
  for (int i = a; i < c; ++i) {
    const auto u = static_cast<std::size_t>(i);
    m->chainm.movable[u] = i < b ? -1 : -2;
    m->echain1.ex[u] = static_cast<float>(m->chain1.x[u]);
    m->echain1.ey[u] = static_cast<float>(m->chain1.y[u]);
    m->echain1.ez[u] = static_cast<float>(m->chain1.z[u]);
  }
  get_vvv(*m);
  if (!look(*m, 1, L)) state.SkipWithError("the compact chain clashes");
  int first = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(look(*m, first, first + 2));
    first = first + 3 == a - 3 ? c + 3 : first + 3 > L - 3 ? 1 : first + 1;
  }
}
BENCHMARK(BM_LookStretch3Pieces)->Arg(100)->Arg(262);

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
