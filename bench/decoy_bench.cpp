// Decoy selection at the end of a template: 5000 collected decoys of 126 residues over 20 bins,
// scored, sorted and thinned by pair RMSD; range(0) is per_bin.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "torvel/template/decoys.h"
#include "torvel/template/selection.h"

namespace {

using torvel::DecoyStore;
using torvel::Vec3;

// Wobbly helices: each decoy's residues scattered by up to `spread` A around an ideal helix, so
// that pair RMSDs lie around the bin edges of a 126-residue chain.
DecoyStore make_store(int n_decoys, int L, int n_bins) {
  DecoyStore s;
  torvel::set_bin_edges(s, L, 0.5f);
  torvel::reset_decoys(s, L, n_bins, 0.5f);
  std::uint32_t seed = 2024u;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  };
  for (int d = 1; d <= n_decoys; ++d) {
    const int b = (d * 7) % n_bins;
    const float spread = 0.5f + 2.0f * static_cast<float>(d % 5) / 5.0f;
    s.ndcy = d;
    s.dcyrmsd.push_back(0.5f * static_cast<float>(b) + 0.25f);
    s.energ.push_back(-100.0f + noise());
    s.ncycl.push_back(d / 25 + 1);
    s.nhbond.push_back(d % 13);
    s.secdcy.push_back({d % 60, d % 31});
    s.dsec.push_back(40.0f + 50.0f * (noise() + 0.5f));
    s.eva.push_back(0.0f);
    s.cnt_col[static_cast<std::size_t>(b)] += 1;
    s.ndord0[static_cast<std::size_t>(b)].push_back(d);
    for (int i = 1; i <= L; ++i) {
      const float a = 1.745f * static_cast<float>(i);
      s.coord0.push_back({2.3f * std::cos(a) + spread * noise(), 2.3f * std::sin(a) + spread * noise(),
                          1.5f * static_cast<float>(i) + spread * noise()});
    }
  }
  for (int d = 1; d <= n_decoys; ++d) s.dsec_max = std::max(s.dsec_max, s.dsec[static_cast<std::size_t>(d)]);
  return s;
}

void BM_DecoySelection(benchmark::State& state) {
  const DecoyStore collected = make_store(5000, 126, 20);
  const int per_bin = static_cast<int>(state.range(0));
  int kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DecoyStore s = collected;
    state.ResumeTiming();
    torvel::select_decoys(s, per_bin, 40);
    kept = s.n_dcy[20];
    benchmark::DoNotOptimize(kept);
  }
  state.counters["kept"] = kept;
}
BENCHMARK(BM_DecoySelection)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
