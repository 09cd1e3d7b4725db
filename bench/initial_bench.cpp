// Starting conformations: one greedy lattice growth of a 100-residue helix, one clash check of the
// off-lattice chain, the random repair of an internal gap, and a whole read_initial.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "textio/reader.h"
#include "textio/writer.h"
#include "torvel/energy/tables.h"
#include "torvel/lattice/chain.h"
#include "torvel/lattice/lattice.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/core/rng.h"
#include "torvel/template/initial.h"
#include "torvel/energy/template_records.h"

using namespace torvel;

namespace {

std::array<float, 3> helix(int i) {
  const double a = 100.0 * 3.14159265358979 / 180.0 * i;
  return {static_cast<float>(2.3 * std::cos(a)), static_cast<float>(2.3 * std::sin(a)), static_cast<float>(1.5 * i)};
}

std::unique_ptr<Model> helix_model(int L, int n_rep) {
  auto m = std::make_unique<Model>();
  m->cfg.L = L;
  m->cfg.N_rep = n_rep;
  m->cfg.looks[1] = 12.0f;
  m->cfg.end_max = 5;
  set_lattice_kind(m->lat, 2);
  prepare_vectors(m->lat, m->files);  // out.d not open: the report line goes nowhere
  prepare_neighbors(m->lat);
  size_chain_records(*m, L, n_rep);
  size_start_records(m->start, L, n_rep);
  size_template_records(m->tpl, L);
  m->rng.ranzy = -4321;
  (void)aranzy(m->rng);
  for (int i = 1; i <= L; ++i) {
    const auto p = helix(i);
    m->start.work_xyz[static_cast<std::size_t>(i)] = p;
    m->start.lat_xyz[static_cast<std::size_t>(i)] = {kToLattice * p[0], kToLattice * p[1], kToLattice * p[2]};
  }
  return m;
}

void BM_GrowChain(benchmark::State& state) {
  auto m = helix_model(static_cast<int>(state.range(0)), 1);
  for (auto _ : state) benchmark::DoNotOptimize(grow_chain(*m, 12.0f));
}
BENCHMARK(BM_GrowChain)->Arg(35)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_Mcheck(benchmark::State& state) {
  auto m = helix_model(100, 1);
  m->start.mcheck_dis = 3.1f;
  for (auto _ : state) benchmark::DoNotOptimize(mcheck(*m, 50, 100.0f, 100.0f, 100.0f));  // no clash: full scan
}
BENCHMARK(BM_Mcheck);

// Residues 41..46 of a 100-residue helix, anchors about 9 Angstrom apart: the staged random walk.
void BM_ConnectInternalGap(benchmark::State& state) {
  auto m = helix_model(100, 1);
  for (auto _ : state) {
    for (int r = 41; r <= 46; ++r) m->start.work_xyz[static_cast<std::size_t>(r)] = {kUnplaced, kUnplaced, kUnplaced};
    int status = 0;
    connect(*m, 41, 46, status);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_ConnectInternalGap)->Unit(benchmark::kMicrosecond);

// Twenty replicas of a 100-residue helix with an N-terminal and an internal gap.
void BM_ReadInitial(benchmark::State& state) {
  const int L = 100, n_rep = 20;
  std::string text = "1\n" + std::to_string(L - 10) + "\n";
  for (int i = 1; i <= L; ++i) {
    if (i <= 4 || (i >= 41 && i <= 46)) continue;
    const auto p = helix(i);
    text += "ATOM      1  CA  ALA A" + textio::fixed_int(i, 4) + "    " + textio::fixed_real(p[0], 8, 3) +
            textio::fixed_real(p[1], 8, 3) + textio::fixed_real(p[2], 8, 3) + "\n";
  }
  text += "TER\n";
  auto m = helix_model(L, n_rep);
  m->files.init = textio::TextReader::from_text("init.dat", text);
  for (auto _ : state) {
    read_initial(*m);
    benchmark::DoNotOptimize(m->sw2.xs.data());
  }
}
BENCHMARK(BM_ReadInitial)->Unit(benchmark::kMillisecond);

}  // namespace
