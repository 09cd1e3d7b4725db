// Total energy, the set-up of a freshly loaded slot, and the commit of an accepted move.
#include "torvel/energy/bookkeeping.h"

#include "torvel/run/model.h"

namespace torvel {

void size_bookkeeping(Bookkeeping& bk, int L) {
  const auto n = static_cast<std::size_t>(L) + 1;
  bk.L = L;
  bk.n_env.assign(n, {0, 0, 0, 0});
  bk.backup1.assign(n, {0, 0, 0, 0});
  bk.rfac.assign(n, 0.0f);
  bk.rfac_new.assign(n, 0.0f);
  bk.best_xyz.assign(n, {0.0f, 0.0f, 0.0f});
}

float env_energy(const Model& m) {
  (void)m;
  return 0.0f;
}
float energy_tot(Model& m) {
  (void)m;
  return 0.0f;
}
void initial_move(Model& m) { (void)m; }
void commit_trial(Model& m, int first, int last) { (void)m, (void)first, (void)last; }
void restart_working_counts(Model& m) { (void)m; }
void keep_trial_burial(Model& m, int first, int last) { (void)m, (void)first, (void)last; }
float working_env_change(Model& m) {
  (void)m;
  return 0.0f;
}

}  // namespace torvel
