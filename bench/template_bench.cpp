// Template set-up: template_initial on a 300-residue template (a bundle of twelve helices joined by
// loops, three loops of it missing from the template), and the storage template mode keeps for
// 300 residues and 40 replicas.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "torvel/energy/tables.h"
#include "torvel/lattice/chain.h"
#include "torvel/lattice/lattice.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/core/rng.h"
#include "torvel/template/build.h"
#include "torvel/template/info.h"
#include "torvel/template/initial.h"

using namespace torvel;

namespace {

using P3 = std::array<float, 3>;

constexpr int kHelices = 12, kHelixLength = 20, kLoopLength = 5, kTail = 5;
constexpr int kLength = kHelices * kHelixLength + (kHelices - 1) * kLoopLength + kTail;  // 300

// The bundle: helix k on a 4 x 3 grid 10 Angstrom apart, in snake order, alternately up and down;
// each loop arcs 6 Angstrom above the two helix ends it joins; a straight tail ends the chain.
// sec[i] is 2 on helices and 1 (coil) elsewhere.
void bundle(std::vector<P3>& ca, std::vector<int>& sec) {
  ca.assign(kLength + 1, P3{});
  sec.assign(kLength + 1, 1);
  int i = 0;
  for (int k = 0; k < kHelices; ++k) {
    const int row = k / 4, col = row % 2 == 0 ? k % 4 : 3 - k % 4;
    const float cx = 10.0f * static_cast<float>(col), cy = 10.0f * static_cast<float>(row);
    const bool up = k % 2 == 0;
    for (int j = 0; j < kHelixLength; ++j) {
      const double a = 100.0 * 3.14159265358979 / 180.0 * j;
      const float z = up ? 1.5f * static_cast<float>(j) : 28.5f - 1.5f * static_cast<float>(j);
      ca[static_cast<std::size_t>(++i)] = {cx + static_cast<float>(2.3 * std::cos(a)),
                                           cy + static_cast<float>(2.3 * std::sin(a)), z};
      sec[static_cast<std::size_t>(i)] = 2;
    }
    if (k == kHelices - 1) break;
    // The loop to the next helix, which starts where this one ends (top or bottom).
    const int nrow = (k + 1) / 4, ncol = nrow % 2 == 0 ? (k + 1) % 4 : 3 - (k + 1) % 4;
    const P3 a = ca[static_cast<std::size_t>(i)];
    const P3 b = {10.0f * static_cast<float>(ncol) + 2.3f, 10.0f * static_cast<float>(nrow), a[2]};
    const float bump = up ? 6.0f : -6.0f;
    for (int j = 1; j <= kLoopLength; ++j) {
      const float t = static_cast<float>(j) / static_cast<float>(kLoopLength + 1);
      ca[static_cast<std::size_t>(++i)] = {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t,
                                           a[2] + bump * static_cast<float>(std::sin(3.14159265 * t))};
    }
  }
  const P3 end = ca[static_cast<std::size_t>(i)];
  for (int j = 1; j <= kTail; ++j) ca[static_cast<std::size_t>(++i)] = {end[0] + 3.8f * static_cast<float>(j), end[1], end[2]};
}

// A model holding template 2 of the bundle as read_struc_info leaves it: the bundle moved by
// (1, 1, 1) Angstrom, without the middle three residues of loops 1, 5 and 9 (whose read_xyz entries
// keep the reference's coordinates).
std::unique_ptr<Model> bundle_model(int n_rep) {
  auto m = std::make_unique<Model>();
  const int L = kLength;
  m->cfg.L = L;
  m->cfg.N_rep = n_rep;
  m->cfg.looks[1] = 12.0f;
  m->cfg.end_max = 5;
  m->cfg.min_aligned_seg = 2;
  m->cfg.bigbond[1] = 3;
  m->cfg.shift0 = 0.5f;
  m->cfg.angle0 = 0.1f;
  m->cfg.tfirst = 1;
  m->cfg.tmpuse = 2;
  set_lattice_kind(m->lat, 2);
  prepare_vectors(m->lat, m->files);  // out.d not open: report lines go nowhere
  prepare_neighbors(m->lat);
  size_chain_records(*m, L, n_rep);
  size_start_records(m->start, L, n_rep);
  size_template_records(m->tpl, L);
  reset_excluded(m->excluded, L);
  size_template_mode(*m);
  m->rng.ranzy = -4321;
  (void)aranzy(m->rng);
  std::vector<P3> ca;
  std::vector<int> sec;
  bundle(ca, sec);
  m->seq.res_type.assign(static_cast<std::size_t>(L) + 1, 1);
  m->seq.sec_tpl = sec;
  m->seq.aminoacid.assign(static_cast<std::size_t>(L) + 1, "ALA");
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const int in_loop = (i - 1) % (kHelixLength + kLoopLength) - kHelixLength;  // 0..4 inside a loop
    const int loop = (i - 1) / (kHelixLength + kLoopLength);
    const bool missing = in_loop >= 1 && in_loop <= 3 && loop % 4 == 0 && loop < kHelices - 1;
    m->tinfo.tpl_aligned[u] = missing ? 0 : 1;
    m->start.read_xyz[u] = missing ? ca[u] : P3{ca[u][0] + 1.0f, ca[u][1] + 1.0f, ca[u][2] + 1.0f};
  }
  find_loops(*m);
  return m;
}

void BM_TemplateInitial300(benchmark::State& state) {
  auto m = bundle_model(static_cast<int>(state.range(0)));
  for (auto _ : state) template_initial(*m);  // template 2: nothing goes to standard output
  state.counters["n_mov"] = m->start.n_mov;
  state.counters["pieces"] = m->tpl.n_frozen_pieces;
}
BENCHMARK(BM_TemplateInitial300)->Arg(40)->Unit(benchmark::kMillisecond);

template <typename T>
double bytes(const std::vector<T>& v) {
  return static_cast<double>(v.capacity() * sizeof(T));
}

// Storage of template mode for 300 residues and 40 replicas: the per-replica stores, the template
// records and information, the starting records, the slot store and the pair flags.
void BM_TemplateStorage300(benchmark::State& state) {
  auto m = bundle_model(40);
  for (auto _ : state) benchmark::DoNotOptimize(m->trep.ivec.data());
  const TemplateReplicas& r = m->trep;
  const TemplateInfo& t = m->tinfo;
  const TemplateRecords& p = m->tpl;
  const Start& s = m->start;
  double b = bytes(r.ivec) + bytes(r.e) + bytes(r.sg) + bytes(r.bis) + bytes(r.nrm) + bytes(r.cb);
  b += bytes(t.ref_xyz) + bytes(t.tpl_aligned) + bytes(t.hb_i) + bytes(t.hb_j) + bytes(t.hb_dist) +
       bytes(t.loop_start) + bytes(t.loop_end);
  b += bytes(p.fp_start) + bytes(p.fp_end) + bytes(p.esg) + bytes(p.ebis) + bytes(p.enrm) + bytes(p.ecb) +
       bytes(p.fr_piece) + bytes(p.fr_xyz) + bytes(p.ref_cdis2) + bytes(p.cur_cdis2) + bytes(p.piece_shift) +
       bytes(p.piece_angle);
  b += bytes(s.aligned_data) + bytes(s.ref_data) + bytes(s.read_xyz) + bytes(s.init_aligned) + bytes(s.work_xyz) +
       bytes(s.lat_xyz) + bytes(s.mov_list);
  b += bytes(m->sw2.xs) + bytes(m->sw2.ys) + bytes(m->sw2.zs) + bytes(m->excluded.flag);
  state.counters["MB"] = b / 1.0e6;
}
BENCHMARK(BM_TemplateStorage300)->Iterations(1);

}  // namespace
