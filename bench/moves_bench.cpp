// Attempted Monte Carlo moves per second with the normal move mix, on the bundled examples at the
// lowest and the highest temperature of their ladders: selection draw, proposal, clash test,
// energy change, acceptance and commit, as the driver's sweeps make them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "torvel/energy/bookkeeping.h"
#include "torvel/lattice/chain.h"
#include "torvel/moves/step.h"
#include "torvel/run/model.h"
#include "torvel/run/setup.h"
#include "torvel/template/initial.h"

using namespace torvel;

namespace {

namespace fs = std::filesystem;

// Sets up examples/<name> in a scratch copy (removed again) and reads its starting replicas.
std::unique_ptr<Model> example_model(const std::string& name) {
  const fs::path from = fs::path(__FILE__).parent_path().parent_path() / "examples" / name;
  const fs::path dir = fs::temp_directory_path() / ("torvel_moves_bench_" + name + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(from))
    fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
  auto m = std::make_unique<Model>();
  run_setup(*m, dir.string());
  read_initial(*m);
  m->files.out.close();
  fs::remove_all(dir);
  return m;
}

// range(0): 0 for the lowest temperature slot, 1 for the highest.
void moves_per_second(benchmark::State& state, const std::string& name) {
  auto m = example_model(name);
  const int slot = state.range(0) == 0 ? 1 : m->cfg.N_rep;
  m->lad.itemp = slot;
  m->lad.t_cur = m->lad.t_rep[static_cast<std::size_t>(slot)];
  m->lad.ats_cur = m->lad.ats_rep[static_cast<std::size_t>(slot)];
  set_current(*m);
  initial_move(*m);
  for (auto _ : state) run_step(*m);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  double acc = 0.0, tries = 0.0;
  for (int k = 2; k <= 12; ++k) acc += m->cnt.nacc_type[static_cast<std::size_t>(k)], tries += m->cnt.ntry_type[static_cast<std::size_t>(k)];
  state.counters["L"] = m->cfg.L;
  state.counters["T"] = m->lad.t_cur;
  state.counters["accepted"] = tries > 0.0 ? acc / tries : 0.0;
}

void BM_MovesVillin(benchmark::State& state) { moves_per_second(state, "villin"); }
void BM_MovesIl2(benchmark::State& state) { moves_per_second(state, "il2"); }

}  // namespace

BENCHMARK(BM_MovesVillin)->Arg(0)->Arg(1);
BENCHMARK(BM_MovesIl2)->Arg(0)->Arg(1);
