// The long-range energy of a 3-residue stretch and the whole energy change of a two-bond trial
// (both ehb calls, both eshort calls and the environment pass) on compact chains of 100 and 300
// residues (short-range weights zero) and on the interleukin-2 example with all its weights (with
// and without the long-range memo), the whole-chain total energy, and the search for the partners
// within the cut of every residue of a compact chain in its lane and term-by-term forms.
#include <benchmark/benchmark.h>

#include <cstdint>  // std::uint32_t
#include <memory>   // std::unique_ptr
#include <vector>   // std::vector

#include "bench/example_setup.h"
#include "tests/energy/energy_fixture.h"
#include "torvel/energy/bookkeeping.h"
#include "torvel/moves/energy_sequence.h"
#include "torvel/energy/long_range.h"
#include "torvel/energy/near_partners.h"
#include "torvel/lattice/look.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

std::unique_ptr<Model> committed_chain(int L) {
  auto m = energytest::compact_model(L, true, static_cast<std::uint32_t>(L));
  energy_tot(*m);
  return m;
}

// Two-bond changes of residue i+1 that keep a lattice chain and pass the clash test: i, p, q.
struct TwoBondTrial {
  int i, p, q;
};
std::vector<TwoBondTrial> two_bond_trials(Model& m) {
  std::vector<TwoBondTrial> out;
  const int L = m.cfg.L;
  Chain& c = m.chain1;
  for (int i = 1; i <= L - 2; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const int a = c.ivec[u], b = c.ivec[u + 1];
    for (int k = 1; k <= m.mov2.np2(a, b); ++k) {
      const int p = m.mov2.m2a(a, b, k), q = m.mov2.m2b(a, b, k);
      if (p == a || !m.lat.logica(c.ivec[u - 1], p) || !m.lat.logica(q, c.ivec[u + 2])) continue;
      const int x = c.x[u + 1], y = c.y[u + 1], z = c.z[u + 1];
      c.x[u + 1] = c.x[u] + m.lat.vx[static_cast<std::size_t>(p)];
      c.y[u + 1] = c.y[u] + m.lat.vy[static_cast<std::size_t>(p)];
      c.z[u + 1] = c.z[u] + m.lat.vz[static_cast<std::size_t>(p)];
      const bool clear = look(m, i, i + 2);
      c.x[u + 1] = x, c.y[u + 1] = y, c.z[u + 1] = z;
      if (clear) {
        out.push_back({i, p, q});
        break;
      }
    }
  }
  return out;
}

// Energy changes of the trials in turn, each restored afterwards so the chain never changes.
void run_trials(benchmark::State& state, Model& m, const std::vector<TwoBondTrial>& trials) {
  std::size_t n = 0;
  Chain& c = m.chain1;
  for (auto _ : state) {
    const TwoBondTrial& t = trials[n];
    n = n + 1 == trials.size() ? 0 : n + 1;
    const auto u = static_cast<std::size_t>(t.i);
    const int a = c.ivec[u], b = c.ivec[u + 1];
    const int x = c.x[u + 1], y = c.y[u + 1], z = c.z[u + 1];
    c.ivec[u] = t.p, c.ivec[u + 1] = t.q;
    c.x[u + 1] = c.x[u] + m.lat.vx[static_cast<std::size_t>(t.p)];
    c.y[u + 1] = c.y[u] + m.lat.vy[static_cast<std::size_t>(t.p)];
    c.z[u + 1] = c.z[u] + m.lat.vz[static_cast<std::size_t>(t.p)];
    const float de = trial_energy_change(m, t.i, t.i + 2, [&] {
      c.ivec[u] = a, c.ivec[u + 1] = b;
      c.x[u + 1] = x, c.y[u + 1] = y, c.z[u + 1] = z;
    });
    benchmark::DoNotOptimize(de);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EhbStretch3(benchmark::State& state) {
  const int L = static_cast<int>(state.range(0));
  auto m = committed_chain(L);
  int i = 2, mode = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ehb(*m, i, i + 2, mode));
    mode = -mode;  // a trial call then a committed one: the counts return to where they were
    if (mode > 0) i = i + 3 > L - 1 ? 2 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EhbStretch3)->Arg(100)->Arg(300);

void BM_TrialEnergyChange(benchmark::State& state) {
  const int L = static_cast<int>(state.range(0));
  auto m = committed_chain(L);
  const std::vector<TwoBondTrial> trials = two_bond_trials(*m);
  if (trials.empty()) {
    state.SkipWithError("no two-bond change fits");
    return;
  }
  run_trials(state, *m, trials);
}
BENCHMARK(BM_TrialEnergyChange)->Arg(100)->Arg(300);

// range(0): 0 evaluates every trial in full, 1 through the memo of the committed conformation
// (which the trials here never change, so it is replayed every time after the first ones).
void BM_TrialEnergyChangeIl2(benchmark::State& state) {
  // The interleukin-2 example (130 residues) from its native structure on the lattice: real
  // tables and every weight of its in.dd.
  auto m = benchsupport::example("il2");
  testsupport::load_slot(*m, 1);
  m->bk.memo.use = state.range(0) == 0 ? PairMemo::Use::kNever : PairMemo::Use::kAlways;
  const std::vector<TwoBondTrial> trials = two_bond_trials(*m);
  run_trials(state, *m, trials);
}
BENCHMARK(BM_TrialEnergyChangeIl2)->Arg(0)->Arg(1);

void BM_EnergyTot(benchmark::State& state) {
  auto m = committed_chain(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(energy_tot(*m));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnergyTot)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace

// range(0): chain length; range(1): 0 the lane form, 1 the term-by-term form. One item: the
// partners of one residue among all the others, as the pair loop asks for them.
void BM_NearPartners(benchmark::State& state) {
  const int L = static_cast<int>(state.range(0));
  auto m = committed_chain(L);
  const auto n = static_cast<std::size_t>(L) + 1;
  std::vector<float> x(n), y(n), z(n), r2(n);
  std::vector<int> near(n + 4);
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    x[u] = static_cast<float>(m->chain1.x[u]), y[u] = static_cast<float>(m->chain1.y[u]);
    z[u] = static_cast<float>(m->chain1.z[u]);
  }
  const auto form = state.range(1) == 0 ? near_partners : near_partners_by_term;
  int i = 1;
  for (auto _ : state) {
    const auto u = static_cast<std::size_t>(i);
    int k = form(x.data(), y.data(), z.data(), x[u], y[u], z[u], 1, i - 2, 0, r2.data(), near.data());
    k = form(x.data(), y.data(), z.data(), x[u], y[u], z[u], i + 2, L, k, r2.data(), near.data());
    benchmark::DoNotOptimize(k);
    benchmark::ClobberMemory();
    i = i == L ? 1 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearPartners)->ArgsProduct({{100, 300}, {0, 1}});
