// Collecting decoys of one template into RMSD bins, with the store growing as decoys come and
// stopping at its limits.
#include "torvel/template/decoys.h"

#include <algorithm>  // std::max
#include <cassert>    // assert
#include <cmath>      // std::fabs
#include <cstdio>     // std::fprintf

#include "textio/writer.h"
#include "torvel/run/model.h"
#include "torvel/core/rng.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

// Room for this many decoys before the first growth: a template usually collects a few per cycle.
constexpr int kInitialDecoys = 64;

}  // namespace

void set_bin_edges(DecoyStore& s, int L, float bin_width) {
  for (int b = 0; b < kEdgeBins; ++b)
    s.bin_edge[at(b)] = static_cast<float>(b + 1) * static_cast<float>(L) * bin_width * 0.001f;
}

void reset_decoys(DecoyStore& s, int L, int n_bins, float bin_width) {
  assert(n_bins >= 0 && n_bins <= kMaxBins);
  s.L = L;
  s.n_bins = n_bins;
  s.bin_width = bin_width;
  // There is one slot more than n_bins because index n_bins holds the totals of the per-bin
  // counters.
  const std::size_t nb = at(n_bins) + 1;
  s.n_all.assign(nb, 0);
  s.n_dcy.assign(nb, 0);
  s.cnt_col.assign(nb, 0);
  s.bin_rmsd_sum.assign(nb, 0.0f);
  s.bin_npair.assign(nb, 0);
  s.ndord0.assign(nb, {});
  s.ndord.assign(nb, {});
  s.ndcy = 0;
  s.i_tr = 0;
  s.coord0.clear();
  s.coord0.reserve(at(kInitialDecoys) * at(L));
  // Each per-decoy list keeps one unused entry 0, so decoy d later sits at index d, matching the
  // number returned by collect_decoy.
  for (auto* v : {&s.dcyrmsd, &s.energ, &s.dsec, &s.eva}) v->assign(1, 0.0f);
  for (auto* v : {&s.ncycl, &s.nhbond}) v->assign(1, 0);
  s.secdcy.assign(1, {0, 0});
  s.dsec_max = 0.0f;
  // With -1, the first structure of a template always lands in a new bin and is saved without a
  // draw.
  s.last_bin = -1;
  s.last_rmsd = 0.0f;
  s.limit = DecoyLimit::kNone;
  s.limit_told = false;
}

int collect_decoy(DecoyStore& s, Rng& rng, const Examined& e, const HbPairs& hb) {
  // Every structure counts in the total, including one whose bin is out of range.
  s.n_all[at(s.n_bins)] += 1;
  // The bin is decided in single precision before any conversion to an integer, so that an RMSD
  // beyond the last bin (or a bin width of 0) never becomes an out-of-range index.
  const float q = e.rmsd / s.bin_width;
  // The negated test also rejects a NaN quotient, which would fail both comparisons.
  if (!(q >= 0.0f && q < static_cast<float>(s.n_bins))) return 0;
  const int b = static_cast<int>(q);
  s.n_all[at(b)] += 1;
  bool save = b != s.last_bin;
  if (!save) {
    // The draw comes before the limit check below, so the random stream is the same whether or not
    // a limit has been reached.
    const float u = aranzy(rng);
    save = u < 0.5f && std::fabs(e.rmsd - s.last_rmsd) > 0.2f;
  }
  // last_bin follows every examined structure, while last_rmsd follows only saved ones.
  s.last_bin = b;
  if (!save) return 0;
  s.last_rmsd = e.rmsd;
  // Only the first limit reached is recorded; it stays set until reset_decoys.
  if (s.limit == DecoyLimit::kNone) {
    if (s.ndcy >= kMaxDecoys)
      s.limit = DecoyLimit::kDecoys;
    else if (s.cnt_col[at(b)] >= kMaxCollectedPerBin)
      s.limit = DecoyLimit::kCollectedPerBin;
  }
  if (s.limit != DecoyLimit::kNone) return 0;

  // The pre-increment gives decoys numbers 1, 2, and so on, so each push_back below lands at index
  // d.
  const int d = ++s.ndcy;
  s.dcyrmsd.push_back(e.rmsd);
  s.cnt_col[at(b)] += 1;
  s.ndord0[at(b)].push_back(d);
  const int nh = nhbstatis(e.pos, hb);
  const int helical = secalloc(e.pos, s.L, 1), extended = secalloc(e.pos, s.L, 2);
  s.nhbond.push_back(nh);
  s.secdcy.push_back({helical, extended});
  s.energ.push_back(e.energy);
  s.ncycl.push_back(e.icycle);
  // For example, L = 100 with 30 helical and 10 extended residues gives dsec = 40.
  const float dsec = 100.0f * static_cast<float>(helical + extended) / static_cast<float>(s.L);
  s.dsec.push_back(dsec);
  s.eva.push_back(0.0f);
  s.dsec_max = std::max(s.dsec_max, dsec);
  // The positions are read from indices 1..L but appended densely, so decoy d starts at (d-1)·L,
  // which is where xyz(d) reads.
  for (int i = 1; i <= s.L; ++i) {
    const Vec3& p = e.pos[at(i)];
    s.coord0.push_back({p[0] * kLatticeToAngstrom, p[1] * kLatticeToAngstrom, p[2] * kLatticeToAngstrom});
  }
  return d;
}

std::string limit_message(DecoyLimit limit, int tmpuse) {
  std::string what;
  switch (limit) {
    case DecoyLimit::kNone:
      return {};
    case DecoyLimit::kDecoys:
      what = "the store holds " + std::to_string(kMaxDecoys) + " decoys";
      break;
    case DecoyLimit::kCollectedPerBin:
      what = "a bin holds " + std::to_string(kMaxCollectedPerBin) + " collected decoys";
      break;
    // This limit has its own wording and is never set by collect_decoy.
    case DecoyLimit::kKeptPerBin:
      return "template " + std::to_string(tmpuse) + ": a bin keeps at most " + std::to_string(kMaxKeptPerBin) +
             " decoys; its selection stopped there";
  }
  return "template " + std::to_string(tmpuse) + ": " + what + "; decoy collection stopped for this template";
}

void tell_limit(Model& m) {
  DecoyStore& s = m.dcy;
  // limit_told is cleared only by reset_decoys, so the message appears at most once per template.
  if (s.limit == DecoyLimit::kNone || s.limit_told) return;
  s.limit_told = true;
  const std::string msg = limit_message(s.limit, m.cfg.tmpuse);
  std::fprintf(stderr, "torvel: %s\n", msg.c_str());
  std::fflush(stderr);
  out_line(m.files, textio::FreeLine() << msg);
}

int collect_decoy(Model& m, const Examined& e, const HbPairs& hb) {
  const int d = collect_decoy(m.dcy, m.rng, e, hb);
  tell_limit(m);
  return d;
}

}  // namespace torvel
