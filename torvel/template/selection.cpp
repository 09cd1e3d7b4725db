// Decoy selection at the end of a template.
#include "torvel/template/selection.h"

#include <algorithm>  // std::stable_sort, std::copy

#include "torvel/run/model.h"
#include "torvel/template/decoys.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

// The selection loop breaks before filling slot n once n exceeds kMaxKeptPerBin, so no fill
// reaches past slot kMaxKeptPerBin.
static_assert(kMaxKeptPerBin + 1 <= kMaxCandidateSlots, "a bin's candidate slots hold its kept decoys and one more");

// Candidate slot n (1-based) of the current bin takes the positions of decoy d.
void fill_slot(DecoyStore& s, int n, int d) {
  const std::size_t per = 3 * at(s.L);
  if (s.cand.size() < at(n) * per) s.cand.resize(at(n) * per);
  double* out = s.cand.data() + at(n - 1) * per;
  for (const Vec3& p : s.xyz(d))
    for (float c : p) *out++ = c;
}

}  // namespace

// Example: n_hb = 50, nhbond = 25, dsec = 0.5 give eva ≈ 20·25/50 + 0.4 = 10.4; the 0.00001 keeps
// n_hb = 0 from dividing by zero.
void select_decoys(DecoyStore& s, int per_bin, int n_hb) {
  const float hb_den = static_cast<float>(n_hb) + 0.00001f;
  for (int d = 1; d <= s.ndcy; ++d)
    s.eva[at(d)] = 20.0f * static_cast<float>(s.nhbond[at(d)]) / hb_den + 0.8f * s.dsec[at(d)];
  // Decoys are sorted by eva, not dsec, so breaking at the first low dsec also skips any later
  // decoy whose dsec is higher.
  const float cut = 0.618f * s.dsec_max;
  for (int b = 0; b < s.n_bins; ++b) {
    auto& order = s.ndord0[at(b)];
    std::stable_sort(order.begin(), order.end(), [&](int a, int c) { return s.eva[at(a)] > s.eva[at(c)]; });
    int n = 1;
    for (int d : order) {
      // per_bin is tested first, so reaching per_bin never sets the limit; the limit is flagged
      // only when per_bin is larger than kMaxKeptPerBin.
      if (s.dsec[at(d)] <= cut || n > per_bin) break;
      if (n > kMaxKeptPerBin) {
        if (s.limit == DecoyLimit::kNone) s.limit = DecoyLimit::kKeptPerBin;
        break;
      }
      fill_slot(s, n, d);
      float sum = 0.0f;
      // A rejected candidate leaves n unchanged, so the next decoy overwrites its slot; an
      // accepted one adds n − 1 pairs, one against each decoy kept before it.
      if (pairrmsd(s.cand, s.L, n, s.bin_edge[at(b)], s.fit, sum) == 1) {
        s.ndord[at(b)].push_back({++s.i_tr, d});
        s.bin_rmsd_sum[at(b)] += sum;
        s.bin_npair[at(b)] += n - 1;
        // The entry at index n_bins collects the total kept over all bins.
        s.n_dcy[at(s.n_bins)] += 1;
        ++n;
      }
    }
    s.n_dcy[at(b)] = n - 1;
    // Three kept decoys give 0 + 1 + 2 = 3 pairs, so the sum is divided by 3; with one kept there
    // are no pairs and the division is skipped.
    if (s.n_dcy[at(b)] >= 2) s.bin_rmsd_sum[at(b)] /= static_cast<float>(s.bin_npair[at(b)]);
  }
}

void select_decoys(Model& m, int n_hb) {
  select_decoys(m.dcy, m.cfg.per_bin, n_hb);
  tell_limit(m);
}

}  // namespace torvel
