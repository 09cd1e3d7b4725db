// The energy change of a move's trial, in the fixed order of evaluations that the shared working
// state requires. Inline so that a move's restore step costs no call.
#pragma once

#include <cstddef>  // std::size_t

#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/long_range.h"
#include "torvel/energy/short_range.h"
#include "torvel/run/model.h"

namespace torvel {

// Steps shared by every move: restart the working counts from the committed ones.
void restart_working_counts(Model& m);
// Copies the trial burial factors of first..last into rfac_new.
void keep_trial_burial(Model& m, int first, int last);
// Environment energy of the working counts into e_env; returns e_env - e_env0.
float working_env_change(Model& m);

// Whether the long-range terms of this slot's moves go through the memo of the committed
// conformation: only where moves are seldom accepted (below about 3 % after 1000 attempts), so
// that the committed conformation lasts long enough to repay writing its terms down. Either way
// gives the same results.
inline bool long_range_memo(const Model& m) {
  if (m.bk.memo.use != PairMemo::Use::kAuto) return m.bk.memo.use == PairMemo::Use::kAlways;
  const auto t = static_cast<std::size_t>(m.lad.itemp);
  const double tries = m.cnt.ntry_rep[t];
  return tries >= 1000.0 && m.cnt.nacc_rep[t] * 32.0 < tries;
}

// Energy change of a trial of the stretch first..last: on entry chain1 holds the trial;
// `restore_current()` must put the committed conformation of the stretch back into chain1. On
// return chain1 holds the committed conformation, the working bookkeeping describes the trial
// (n_env, n_cont, sum_sep, e_env, de_co, rfac_new of the stretch) and the result is
// ((((dEnv * w_env + de_co) + Ehb_trial) + Esr_trial) - Esr_cur) - Ehb_cur in single precision.
template <class RestoreCurrent>
float trial_energy_change(Model& m, int first, int last, RestoreCurrent&& restore_current) {
  restart_working_counts(m);
  const bool memo = long_range_memo(m);
  const float el_trial = memo ? ehb_trial(m, first, last) : ehb(m, first, last, 1);
  const float esr_trial = eshort(m, first, last, 1);
  keep_trial_burial(m, first, last);
  restore_current();
  const float el_cur = memo ? ehb_committed(m, first, last) : ehb(m, first, last, -1);
  const float esr_cur = eshort(m, first, last, -1);
  const float denv = working_env_change(m);
  float de = denv * m.cfg.w_env;
  de = de + m.bk.de_co;
  de = de + el_trial;
  de = de + esr_trial;
  de = de - esr_cur;
  de = de - el_cur;
  return de;
}

}  // namespace torvel
