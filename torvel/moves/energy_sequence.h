// The energy change of a move's trial, in the fixed order of evaluations that the shared working
// state requires, and the policy that decides whether the long-range terms go through the memo of
// the committed conformation. Inline so that a move's restore step costs no call.
#pragma once

#include <cstddef>  // std::size_t

#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/long_range.h"
#include "torvel/energy/pair_memo.h"
#include "torvel/energy/short_range.h"
#include "torvel/energy/view.h"
#include "torvel/moves/counters.h"

namespace torvel {

// Whether the long-range terms of this slot's moves go through the memo of the committed
// conformation: only where moves are seldom accepted (below about 3 % after 1000 attempts), so
// that the committed conformation lasts long enough to repay writing its terms down. Either way
// gives the same results.
inline bool long_range_memo(const PairMemo& memo, const Counters& cnt, int itemp) {
  if (memo.use != PairMemo::Use::kAuto) return memo.use == PairMemo::Use::kAlways;
  const auto t = static_cast<std::size_t>(itemp);
  const double tries = cnt.ntry_rep[t];
  return tries >= 1000.0 && cnt.nacc_rep[t] * 32.0 < tries;
}

// Energy change of a trial of the stretch first..last: on entry chain1 holds the trial;
// `restore_current()` must put the committed conformation of the stretch back into chain1. On
// return chain1 holds the committed conformation, the working bookkeeping describes the trial
// (n_env, n_cont, sum_sep, e_env, de_co, rfac_new of the stretch) and the result is
// ((((dEnv * w_env + de_co) + Ehb_trial) + Esr_trial) - Esr_cur) - Ehb_cur in single precision.
// `memo`: the long-range terms through the memo (long_range_memo).
template <class RestoreCurrent>
float trial_energy_change(EnergyView& ev, bool memo, int first, int last, RestoreCurrent&& restore_current) {
  restart_working_counts(ev);
  const float el_trial = memo ? ehb_trial(ev, first, last) : ehb(ev, first, last, 1);
  const float esr_trial = eshort(ev, first, last, 1);
  keep_trial_burial(ev, first, last);
  restore_current();
  const float el_cur = memo ? ehb_committed(ev, first, last) : ehb(ev, first, last, -1);
  const float esr_cur = eshort(ev, first, last, -1);
  const float denv = working_env_change(ev);
  float de = denv * ev.cfg.w_env;
  de = de + ev.bk.de_co;
  de = de + el_trial;
  de = de + esr_trial;
  de = de - esr_cur;
  de = de - el_cur;
  return de;
}

}  // namespace torvel
