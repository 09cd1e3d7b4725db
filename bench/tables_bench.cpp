// Per-residue lookups of the energy terms: side-chain centre, normal and bisector of a lattice
// residue on the 416-vector set (each built from its two bonds), and the environment entry of a
// residue's contact counts.
#include <benchmark/benchmark.h>

#include <memory>  // std::unique_ptr
#include <string>  // std::string
#include <vector>  // std::vector

#include "textio/reader.h"
#include "torvel/energy/tables.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

namespace {

using namespace torvel;

std::unique_ptr<Model> lattice_model() {
  auto m = std::make_unique<Model>();
  m->files.out = textio::TextWriter("/dev/null");
  set_lattice_kind(m->lat, 2);
  prepare_vectors(m->lat, m->files);
  prepare_neighbors(m->lat);
  std::string side;
  for (int part = 0; part < 2; ++part)
    for (int t = 0; t < 20; ++t) side += "type\n 0.5 1.0 -0.4 0.9 0.3 0.2\n";
  m->files.sidechain = textio::TextReader::from_text("sidechain.comm", side);
  prepare_beta(*m);
  return m;
}

// A walk of allowed bond pairs, as a chain presents them residue after residue.
std::vector<int> allowed_walk(const Lattice& lat, int n) {
  std::vector<int> v{1};
  unsigned s = 12345u;
  while (static_cast<int>(v.size()) < n + 1) {
    s = s * 1103515245u + 12345u;
    const int k = 1 + static_cast<int>((s >> 8) % static_cast<unsigned>(lat.nwmax1));
    if (lat.logica(v.back(), k)) v.push_back(k);
  }
  return v;
}

void BM_SideChainLookup(benchmark::State& state) {
  const auto m = lattice_model();
  const std::vector<int> walk = allowed_walk(m->lat, 4096);
  for (auto _ : state) {
    float acc = 0.0f;
    for (std::size_t i = 1; i < walk.size(); ++i) {
      const int t = static_cast<int>(i % 20);
      const auto c = sg(m->tab, walk[i - 1], walk[i], t);
      const auto& n = hb(m->tab, walk[i - 1], walk[i]);
      const auto& b = bisec(m->tab, walk[i - 1], walk[i]);
      acc += c[0] + n[1] + b[2];
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(walk.size() - 1));
}
BENCHMARK(BM_SideChainLookup);

void BM_EnvironmentLookup(benchmark::State& state) {
  Model m;
  m.tab.env_data.assign(20 * 16 * 16 * 16, 1.0f);
  std::vector<int> counts(3 * 4096);
  unsigned s = 7u;
  for (int& c : counts) {
    s = s * 1103515245u + 12345u;
    c = static_cast<int>((s >> 8) % 20u) - 1;  // -1..18: a few outside the table
  }
  for (auto _ : state) {
    float acc = 0.0f;
    for (std::size_t i = 0; i + 2 < counts.size(); i += 3)
      acc += m.tab.env_e(static_cast<int>(i % 20), counts[i], counts[i + 1], counts[i + 2]);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(counts.size() / 3));
}
BENCHMARK(BM_EnvironmentLookup);

}  // namespace
