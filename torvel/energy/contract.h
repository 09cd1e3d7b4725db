// The energy change of a move's trial, in the fixed order of evaluations that the shared working
// state requires. Inline so that a move's restore step costs no call.
#pragma once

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

// Energy change of a trial of the stretch first..last: on entry chain1 holds the trial;
// `restore_current()` must put the committed conformation of the stretch back into chain1. On
// return chain1 holds the committed conformation, the working bookkeeping describes the trial
// (n_env, n_cont, sum_sep, e_env, de_co, rfac_new of the stretch) and the result is
// ((((dEnv * w_env + de_co) + Ehb_trial) + Esr_trial) - Esr_cur) - Ehb_cur in single precision.
template <class RestoreCurrent>
float trial_energy_change(Model& m, int first, int last, RestoreCurrent&& restore_current) {
  restart_working_counts(m);
  const float ehb_trial = ehb(m, first, last, 1);
  const float esr_trial = eshort(m, first, last, 1);
  keep_trial_burial(m, first, last);
  restore_current();
  const float ehb_cur = ehb(m, first, last, -1);
  const float esr_cur = eshort(m, first, last, -1);
  const float denv = working_env_change(m);
  float de = denv * m.cfg.w_env;
  de = de + m.bk.de_co;
  de = de + ehb_trial;
  de = de + esr_trial;
  de = de - esr_cur;
  de = de - ehb_cur;
  return de;
}

}  // namespace torvel
