// Total energy, the set-up of a freshly loaded slot, and the working/committed steps of a move:
// restart the working counts, keep the trial's burial factors, the environment energy of the
// working counts, and the commit of an accepted trial.
#include "torvel/energy/bookkeeping.h"

#include <cmath>  // std::fabs

#include "torvel/energy/contract.h"
#include "torvel/energy/long_range.h"
#include "torvel/energy/short_range.h"
#include "torvel/run/model.h"

namespace torvel {

namespace {

inline std::size_t ux(int i) { return static_cast<std::size_t>(i); }

// Evaluates the whole chain from zero committed counts and commits the result: the contact counts,
// the environment energy and (through eshort) the burial factors. Returns the long-range and
// short-range energies.
struct WholeChain {
  float el, es;
};
WholeChain count_and_commit(Model& m) {
  Bookkeeping& bk = m.bk;
  forget_pair_memo(bk.memo);
  const int L = m.cfg.L;
  bk.n_cont0 = 0;
  bk.sum_sep0 = 0;
  for (int i = 1; i <= L; ++i) bk.n_env[ux(i)] = {0, 0, 0, 0};
  const float el = ehb(m, 1, L, 1);
  const float es = eshort(m, 1, L, 10);
  bk.e_env0 = env_energy(m);
  bk.e_env = bk.e_env0;
  bk.sum_sep0 = bk.sum_sep;
  bk.n_cont0 = bk.n_cont;
  for (int i = 1; i <= L; ++i) bk.backup1[ux(i)] = bk.n_env[ux(i)];
  return {el, es};
}

}  // namespace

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

float env_energy(const Model& m) {
  const Bookkeeping& bk = m.bk;
  const std::vector<int>& type = m.seq.res_type;
  float e = 0.0f;
  for (int i = 1; i <= m.cfg.L; ++i) {
    const auto& n = bk.n_env[ux(i)];
    e = e + m.tab.env_e(type[ux(i)], n[kParallel], n[kPerpendicular], n[kAntiparallel]);
  }
  return e;
}

float energy_tot(Model& m) {
  const WholeChain w = count_and_commit(m);
  const Bookkeeping& bk = m.bk;
  const RunConfig& c = m.cfg;
  const float n = static_cast<float>(bk.n_cont);
  const float co = std::fabs(static_cast<float>(bk.sum_sep) / (n + 0.00001f) - m.tab.co_ref);
  const float cn = std::fabs(n - c.ncont_ref);
  return w.el + w.es + c.w_env * bk.e_env0 + c.w_co * co + c.w_ncont * cn;
}

void initial_move(Model& m) {
  get_vvv(m);
  count_and_commit(m);
}

void restart_working_counts(Model& m) {
  Bookkeeping& bk = m.bk;
  for (int i = 1; i <= m.cfg.L; ++i) bk.n_env[ux(i)] = bk.backup1[ux(i)];
}

void keep_trial_burial(Model& m, int first, int last) {
  Bookkeeping& bk = m.bk;
  for (int i = first; i <= last; ++i) bk.rfac_new[ux(i)] = bk.rfac[ux(i)];
}

float working_env_change(Model& m) {
  Bookkeeping& bk = m.bk;
  bk.e_env = env_energy(m);
  return bk.e_env - bk.e_env0;
}

void commit_trial(Model& m, int first, int last) {
  Bookkeeping& bk = m.bk;
  bk.sum_sep0 = bk.sum_sep;
  bk.n_cont0 = bk.n_cont;
  for (int i = 1; i <= m.cfg.L; ++i) bk.backup1[ux(i)] = bk.n_env[ux(i)];
  bk.e_env0 = bk.e_env;
  for (int i = first; i <= last; ++i) bk.rfac[ux(i)] = bk.rfac_new[ux(i)];
}

}  // namespace torvel
