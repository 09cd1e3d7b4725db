// Short-range energy of a 3-residue stretch, as a move evaluates it, on compact lattice chains of
// 100 and 300 residues; with and without the reference fit, which walks the whole chain.
#include <benchmark/benchmark.h>

#include <algorithm>  // std::min
#include <cmath>      // std::sqrt
#include <cstdint>    // std::uint32_t
#include <memory>     // std::unique_ptr
#include <string>     // std::string
#include <vector>     // std::vector

#include "textio/reader.h"
#include "textio/writer.h"
#include "torvel/energy/short_range.h"
#include "torvel/energy/tables.h"
#include "torvel/lattice/chain.h"
#include "torvel/lattice/positions.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/template/initial.h"
#include "tests/support/compact_walk.h"

namespace {

using namespace torvel;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// A compact chain (see tests/support/compact_walk.h) stored into slot 1.
void grow_compact(Model& m, int L, float dmin2) {
  const testsupport::CompactWalk w = testsupport::compact_walk(m.lat, L, dmin2, 12345u);
  for (int i = 1; i <= L; ++i) {
    m.sw2.xr(i, 1) = w.x[at(i - 1)];
    m.sw2.yr(i, 1) = w.y[at(i - 1)];
    m.sw2.zr(i, 1) = w.z[at(i - 1)];
  }
}

// A compact lattice chain of L residues with every table of the short-range energy filled: helix
// and strand stretches (so targets apply), scores varying by position and bin, two restraint
// partners per fifth residue, every weight 1, and every residue marked in the reference.
std::unique_ptr<Model> compact_model(int L, bool reference_fit) {
  auto m = std::make_unique<Model>();
  Model& c = *m;
  c.files.out = textio::TextWriter("/dev/null");
  c.cfg.L = L;
  c.cfg.looks[1] = 12.0f;
  set_lattice_kind(c.lat, 2);
  prepare_vectors(c.lat, c.files);
  prepare_neighbors(c.lat);
  std::string side;
  for (int part = 0; part < 2; ++part)
    for (int t = 0; t < 20; ++t) side += "type\n 0.5 1.0 -0.4 0.9 0.3 0.2\n";
  c.files.sidechain = textio::TextReader::from_text("sidechain.comm", side);
  prepare_beta(c);

  const std::size_t n = at(L + 1);
  size_chain_records(c, L, 1);
  size_bookkeeping(c.bk, L);
  size_template_records(c.tpl, L);
  size_start_records(c.start, L, 1);
  size_driver_state(c.drv, 1);
  size_short_range(c.esh, L);
  grow_compact(c, L, c.cfg.dmin2());
  c.lad.itemp = 1;
  set_current(c);
  for (int i = 1; i <= L; ++i) c.chainm.movable[at(i)] = 1;

  c.seq.res_type.assign(n, 0);
  for (int i = 1; i <= L; ++i) c.seq.res_type[at(i)] = i % 20;
  c.seq.sec_pred.assign(n, kCoil);
  for (int i = 1; i <= L; ++i) c.seq.sec_pred[at(i)] = (i / 12) % 3 == 0 ? kHelix : (i / 12) % 3 == 1 ? kStrand : kCoil;
  read_centro(c);
  prepare_frg(c);

  Tables& t = c.tab;
  t.L = L;
  t.e13_near.assign(n, 0.0f);
  t.e13_far.assign(n, 0.0f);
  t.e14_data.assign(n * Tables::kE14Bins, 0.0f);
  t.e15_data.assign(n * Tables::kE15Bins, 0.0f);
  for (int i = 1; i <= L; ++i) {
    t.e13_near[at(i)] = -0.1f * static_cast<float>(i % 7);
    t.e13_far[at(i)] = 0.05f * static_cast<float>(i % 5);
    for (int b = 0; b < Tables::kE14Bins; ++b) t.e14_data[at(i * Tables::kE14Bins + b)] = 0.01f * static_cast<float>((i + b) % 11 - 5);
    for (int b = 0; b < Tables::kE15Bins; ++b) t.e15_data[at(i * Tables::kE15Bins + b)] = 0.02f * static_cast<float>((i * b) % 13 - 6);
  }
  for (int k = 0; k <= 300; ++k) {
    const int b = std::min(12, static_cast<int>(0.87f * std::sqrt(static_cast<float>(k))) + 1);
    t.r14_bins[at(300 + k)] = b;
    t.r14_bins[at(300 - k)] = k == 0 ? b : -b;
  }
  for (int k = 0; k <= 500; ++k) t.r15_bins[at(k)] = std::min(16, static_cast<int>(0.87f * std::sqrt(static_cast<float>(k))) + 1);

  Restraints& r = c.rst;
  r.n_ss_partner.assign(n, 0);
  r.partner_data.assign(n * Restraints::kMaxPartners, 0);
  r.dist_data.assign(n * Restraints::kMaxPartners, 0.0f);
  auto add = [&r](int a, int b) {
    const int s = ++r.n_ss_partner[at(a)];
    r.partner_data[Restraints::slot(a, s)] = b;
  };
  for (int i = 1; i + 10 <= L; i += 5) add(i, i + 10), add(i + 10, i);

  RunConfig& w = c.cfg;
  w.rcn1 = 1.0f;
  w.shortcom = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  w.distres = {0.0f, 1.0f, 1.0f};
  w.energy = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  w.stick1 = {1, 1.0f, reference_fit ? 1 : 0, 1.0f};
  for (int i = 1; i <= L; ++i) {
    c.start.rep_aligned(i, 1) = 1;
    const Point p = pos(c, i);
    c.start.rep_ref_xyz(i, 1) = {p.x + 0.5f, p.y, p.z - 0.25f};
  }

  // Centroid as ehb leaves it, and the burial factors of the whole chain.
  float cx = 0.0f, cy = 0.0f, cz = 0.0f;
  for (int i = 1; i <= L; ++i) cx += aax(c, i), cy += aay(c, i), cz += aaz(c, i);
  c.bk.center = {cx / static_cast<float>(L), cy / static_cast<float>(L), cz / static_cast<float>(L)};
  eshort(c, 1, L, 10);
  return m;
}

// ns per call of a 3-residue stretch, the stretch walking along the chain.
void BM_EshortStretch3(benchmark::State& state) {
  const int L = static_cast<int>(state.range(0));
  auto m = compact_model(L, state.range(1) != 0);
  int first = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(eshort(*m, first, first + 2, 1));
    first = first + 3 > L ? 1 : first + 1;
  }
}
BENCHMARK(BM_EshortStretch3)->ArgNames({"L", "ref_fit"})->Args({100, 0})->Args({300, 0})->Args({100, 1})->Args({300, 1});

// The whole chain, as the total energy evaluates it.
void BM_EshortWholeChain(benchmark::State& state) {
  const int L = static_cast<int>(state.range(0));
  auto m = compact_model(L, false);
  for (auto _ : state) benchmark::DoNotOptimize(eshort(*m, 1, L, 10));
}
BENCHMARK(BM_EshortWholeChain)->ArgNames({"L"})->Arg(100)->Arg(300);

}  // namespace
