// Attempted Monte Carlo moves per second with the normal move mix, on the bundled examples at the
// lowest and the highest temperature of their ladders: selection draw, proposal, clash test,
// energy change, acceptance and commit, as the driver's sweeps make them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/example_setup.h"
#include "torvel/moves/step.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

// range(0): 0 for the lowest temperature slot, 1 for the highest.
void moves_per_second(benchmark::State& state, std::unique_ptr<Model> m) {
  testsupport::load_slot(*m, state.range(0) == 0 ? 1 : m->cfg.N_rep);
  for (auto _ : state) run_step(*m);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  double acc = 0.0, tries = 0.0;
  for (int k = 2; k <= 12; ++k) acc += m->cnt.nacc_type[static_cast<std::size_t>(k)], tries += m->cnt.ntry_type[static_cast<std::size_t>(k)];
  state.counters["L"] = m->cfg.L;
  state.counters["T"] = m->lad.t_cur;
  state.counters["accepted"] = tries > 0.0 ? acc / tries : 0.0;
}

void BM_MovesVillin(benchmark::State& state) { moves_per_second(state, benchsupport::example("villin")); }
void BM_MovesIl2(benchmark::State& state) { moves_per_second(state, benchsupport::example("il2")); }
// About 100 residues: the first 100 of il2.
void BM_MovesIl2Head100(benchmark::State& state) { moves_per_second(state, benchsupport::il2_head(100)); }

}  // namespace

BENCHMARK(BM_MovesVillin)->Arg(0)->Arg(1);
BENCHMARK(BM_MovesIl2)->Arg(0)->Arg(1);
BENCHMARK(BM_MovesIl2Head100)->Arg(0)->Arg(1);
