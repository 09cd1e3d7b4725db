// Checkpoints of a 300-residue run with 40 slots (20 in in.dd, 20 added for the length): the
// records alone (encode), and the whole write (encode, the outputs and the checkpoint on the disk,
// the rename, the directory on the disk), with a template-mode decoy store of 0, 2 000 and 20 000
// (its limit) decoys. Processor time is what the run's budget pays; the disk waits show in the
// real time.
#include <benchmark/benchmark.h>

#include <unistd.h>  // getpid

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "textio/writer.h"
#include "tools/tablegen.h"
#include "torvel/run/checkpoint.h"
#include "torvel/run/model.h"
#include "torvel/run/setup.h"
#include "torvel/template/initial.h"

using namespace torvel;

namespace {

namespace fs = std::filesystem;

constexpr int kLength = 300;

// A helix of 300 residues set up as a run (its starting structures in every slot), in a scratch
// directory that the benchmark removes; the template-mode decoy store holds n_decoys decoys.
struct Run {
  fs::path dir;
  std::unique_ptr<Model> m;
  Run(int n_decoys) {
    dir = fs::temp_directory_path() / ("torvel_bench_ckpt_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (int i = 0; i < kLength; ++i) names.emplace_back(i % 3 == 0 ? "LEU" : i % 3 == 1 ? "ALA" : "GLU");
    tablegen::Target t = tablegen::make_target("helix300", names, std::vector<int>(kLength, 2),
                                               tablegen::ideal_helix(1, kLength));
    t.params.N_rep = 20;
    tablegen::write_example(dir.string(), t);
    m = std::make_unique<Model>();
    run_setup(*m, dir.string());
    read_initial(*m);
    m->ckpt.inputs = input_fingerprints(dir.string());
    DecoyStore& s = m->dcy;
    s.L = kLength;
    s.coord0.assign(static_cast<std::size_t>(n_decoys) * kLength, Vec3{1.0f, 2.0f, 3.0f});
    for (auto* v : {&s.dcyrmsd, &s.energ, &s.dsec, &s.eva}) v->assign(static_cast<std::size_t>(n_decoys) + 1, 1.0f);
    s.ndcy = n_decoys;
  }
  ~Run() {
    m->files.out.close();
    fs::remove_all(dir);
  }
};

void BM_CheckpointEncode(benchmark::State& state) {
  Run run(static_cast<int>(state.range(0)));
  std::vector<unsigned char> bytes;
  for (auto _ : state) {
    encode_checkpoint(*run.m, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["slots"] = run.m->cfg.N_rep;
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_CheckpointEncode)->ArgName("decoys")->Arg(0)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CheckpointWrite(benchmark::State& state) {
  Run run(static_cast<int>(state.range(0)));
  for (auto _ : state) write_checkpoint(*run.m);
  state.counters["slots"] = run.m->cfg.N_rep;
  state.counters["MB"] = static_cast<double>(fs::file_size(run.dir / kCheckpointName)) / 1e6;
}
BENCHMARK(BM_CheckpointWrite)
    ->ArgName("decoys")
    ->Arg(0)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
