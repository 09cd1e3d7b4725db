// Fragment moves against local moves on the same mixed chain: the first 126 residues of il2 with
// residues 50..69 frozen into one piece, at the lowest and the highest temperature. A fragment
// move (the piece of 20 residues moved, its two junctions rebuilt, the stretch of 24 residues
// tested and evaluated) should cost no more than three local moves.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/example_setup.h"
#include "tests/moves/piece_fixture.h"
#include "torvel/moves/fragment_moves.h"
#include "torvel/moves/step.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

// The chain with its piece, loaded at the lowest (range 0) or highest (range 1) temperature.
std::unique_ptr<Model> chain_with_piece(const benchmark::State& state) {
  auto m = benchsupport::il2_head(126);
  testsupport::load_slot(*m, state.range(0) == 0 ? 1 : m->cfg.N_rep);
  testsupport::freeze_pieces(*m, {{50, 69}}, 0.25f);
  m->tpl.cur_piece = 1;
  return m;
}

void report(benchmark::State& state, const Model& m, int first_type, int last_type) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  double acc = 0.0, tries = 0.0;
  for (int k = first_type; k <= last_type; ++k)
    acc += m.cnt.nacc_type[static_cast<std::size_t>(k)], tries += m.cnt.ntry_type[static_cast<std::size_t>(k)];
  state.counters["T"] = m.lad.t_cur;
  state.counters["accepted"] = tries > 0.0 ? acc / tries : 0.0;
}

// range(1): 0 translation, 1 rotation, 2 hinge bend of the inner piece.
void BM_FragmentMoveIl2Head126(benchmark::State& state) {
  auto m = chain_with_piece(state);
  const int motion = static_cast<int>(state.range(1));
  void (*move)(Model&) = motion == 0 ? tran_m : motion == 1 ? trot_m : defo_m;
  m->tpl.e_defo = motion == 2 ? 1 : 3;
  for (auto _ : state) move(*m);
  report(state, *m, kTranN, kDefoC);
}

// The normal local move mix on the same chain (end moves included; both chain ends are movable).
void BM_LocalMovesIl2Head126WithPiece(benchmark::State& state) {
  auto m = chain_with_piece(state);
  for (auto _ : state) run_step(*m);
  report(state, *m, kMove2, kMoveCEnd);
}

}  // namespace

BENCHMARK(BM_FragmentMoveIl2Head126)->ArgsProduct({{0, 1}, {0, 1, 2}});
BENCHMARK(BM_LocalMovesIl2Head126WithPiece)->Arg(0)->Arg(1);
