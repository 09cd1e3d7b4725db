// skelvin on generated decoy sets: whole runs in-process (reading, pairing, superpositions and the
// report), with decoys numbered alike (CA for CA) and with decoys missing residues (pairing by
// lookup), on one thread and on two. Items are pairwise superpositions.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "skelvin/decoyset.h"
#include "skelvin/skelvin.h"
#include "skelvin/structure.h"

namespace {

// A generated set in a scratch directory, removed when the benchmark program ends.
class GeneratedSet {
 public:
  GeneratedSet(int decoys, int length, bool ragged) {
    path_ = std::filesystem::temp_directory_path() /
            ("skelvin_bench_" + std::to_string(::getpid()) + "_" + std::to_string(decoys) + (ragged ? "r" : ""));
    std::filesystem::create_directories(path_);
    skelvin::DecoySetShape shape;
    shape.decoys = decoys;
    shape.length = length;
    shape.ragged = ragged;
    skelvin::write_decoy_set(path_.string(), shape);
  }
  ~GeneratedSet() { std::filesystem::remove_all(path_); }
  std::string dir() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

constexpr int kDecoys = 400;

// range(0): threads of the pair loop.
void run_set(benchmark::State& state, bool ragged) {
  static GeneratedSet even(kDecoys, 150, false), uneven(kDecoys, 150, true);
  const GeneratedSet& set = ragged ? uneven : even;
  for (auto _ : state) {
    std::ostringstream out, err;
    const int status =
        skelvin::run({set.dir(), "list", "100", "--threads=" + std::to_string(state.range(0))}, set.dir(), out, err);
    if (status != 0) state.SkipWithError(("skelvin ended with " + err.str() + out.str()).c_str());
    benchmark::DoNotOptimize(status);
  }
  state.SetItemsProcessed(state.iterations() * (kDecoys * (kDecoys - 1LL) / 2));
}

// Reading alone: the CA records of the generated set's decoys, one file after another, through the
// reader's plain-number path. Items are CA records.
void BM_SkelvinReadCa(benchmark::State& state) {
  static GeneratedSet set(kDecoys, 150, false);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(set.dir()))
    if (e.path().extension() == ".pdb") files.push_back(e.path().string());
  skelvin::CaStore store;
  long long records = 0;
  for (auto _ : state) {
    store.truncate(0);
    for (const std::string& f : files) records += skelvin::read_ca_atoms(f, store);
    benchmark::DoNotOptimize(store.xyz.data());
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_SkelvinReadCa)->Unit(benchmark::kMillisecond);

void BM_SkelvinSameNumbering(benchmark::State& state) { run_set(state, false); }
void BM_SkelvinMissingResidues(benchmark::State& state) { run_set(state, true); }
BENCHMARK(BM_SkelvinSameNumbering)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SkelvinMissingResidues)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
