// Total energy, the set-up of a freshly loaded slot, and the working/committed steps of a move:
// restart the working counts, keep the trial's burial factors, the environment energy of the
// working counts, and the commit of an accepted trial.
#include "torvel/energy/bookkeeping.h"

#include <cmath>  // std::fabs

#include "torvel/energy/long_range.h"
#include "torvel/energy/short_range.h"
#include "torvel/energy/view.h"
#include "torvel/core/index.h"

namespace torvel {

// Counting starts from zero: the committed counts and n_env are cleared and the pair memo is
// forgotten before ehb and eshort run over the whole chain. Only afterwards do env_energy and the
// committed copies read what those two calls left in the working state.
WholeChain commit_whole_chain(EnergyView& ev) {
  Bookkeeping& bk = ev.bk;
  forget_pair_memo(bk.memo);
  const int L = ev.cfg.L;
  bk.n_cont0 = 0;
  bk.sum_sep0 = 0;
  for (int i = 1; i <= L; ++i) bk.n_env[at(i)] = {0, 0, 0, 0};
  const float el = ehb(ev, 1, L, 1);
  const float es = eshort(ev, 1, L, 10);
  bk.e_env0 = env_energy(ev);
  bk.e_env = bk.e_env0;
  bk.sum_sep0 = bk.sum_sep;
  bk.n_cont0 = bk.n_cont;
  for (int i = 1; i <= L; ++i) bk.backup1[at(i)] = bk.n_env[at(i)];
  return {el, es};
}

void size_bookkeeping(Bookkeeping& bk, int L) {
  const auto n = static_cast<std::size_t>(L) + 1;
  bk.L = L;
  bk.n_env.assign(n, {0, 0, 0, 0});
  bk.backup1.assign(n, {0, 0, 0, 0});
  bk.rfac.assign(n, 0.0f);
  bk.rfac_new.assign(n, 0.0f);
  bk.best_xyz.assign(n, {0.0f, 0.0f, 0.0f});
  bk.ca_x.assign(n, 0.0f);
  bk.ca_y.assign(n, 0.0f);
  bk.ca_z.assign(n, 0.0f);
  bk.pair_r2.assign(n, 0.0f);
  bk.pair_j.assign(n + 4, 0);  // room for a store of four past the list
  bk.side_off.assign(n, SideOffset{});
  bk.side_cache.assign(n, ResidueSide{});
  bk.side_stamp.assign(n, 0);
  bk.side_call = 0;
  size_pair_memo(bk.memo, L);
}

float env_energy(const EnergyView& ev) {
  const Bookkeeping& bk = ev.bk;
  const std::vector<int>& type = ev.seq.res_type;
  float e = 0.0f;
  for (int i = 1; i <= ev.cfg.L; ++i) {
    const auto& n = bk.n_env[at(i)];
    e = e + ev.tab.env_e(type[at(i)], n[kParallel], n[kPerpendicular], n[kAntiparallel]);
  }
  return e;
}

float energy_tot(EnergyView& ev) {
  const WholeChain w = commit_whole_chain(ev);
  const Bookkeeping& bk = ev.bk;
  const RunConfig& c = ev.cfg;
  const float n = static_cast<float>(bk.n_cont);
  // Contact order is the mean separation per contact, minus the reference. The 0.00001 keeps the
  // division finite when there are no contacts. For example, 10 contacts whose separations sum to
  // 120 give about 12.0 - co_ref.
  const float co = std::fabs(static_cast<float>(bk.sum_sep) / (n + 0.00001f) - ev.tab.co_ref);
  // ncont_ref is 1.5 L. With L = 100 and 140 contacts this gives |140 - 150| = 10.
  const float cn = std::fabs(n - c.ncont_ref);
  return w.el + w.es + c.w_env * bk.e_env0 + c.w_co * co + c.w_ncont * cn;
}

void restart_working_counts(EnergyView& ev) {
  Bookkeeping& bk = ev.bk;
  // Any counts left over from an earlier dropped trial are discarded, so every trial starts from
  // the committed state.
  for (int i = 1; i <= ev.cfg.L; ++i) bk.n_env[at(i)] = bk.backup1[at(i)];
}

void keep_trial_burial(EnergyView& ev, int first, int last) {
  Bookkeeping& bk = ev.bk;
  for (int i = first; i <= last; ++i) bk.rfac_new[at(i)] = bk.rfac[at(i)];
}

float working_env_change(EnergyView& ev) {
  Bookkeeping& bk = ev.bk;
  // This recomputes the sum over all residues rather than updating it incrementally. The change is
  // measured against the committed e_env0.
  bk.e_env = env_energy(ev);
  return bk.e_env - bk.e_env0;
}

void commit_trial(EnergyView& ev, int first, int last) {
  Bookkeeping& bk = ev.bk;
  bk.sum_sep0 = bk.sum_sep;
  bk.n_cont0 = bk.n_cont;
  for (int i = 1; i <= ev.cfg.L; ++i) bk.backup1[at(i)] = bk.n_env[at(i)];
  bk.e_env0 = bk.e_env;
  // Only first..last take new burial factors; the counts are copied for every residue.
  for (int i = first; i <= last; ++i) bk.rfac[at(i)] = bk.rfac_new[at(i)];
}

}  // namespace torvel
