// The normal-mode replica-exchange driver.
#include "torvel/run/driver.h"

namespace torvel {

void size_driver_state(DriverState& d, int n_rep) {
  const auto n = static_cast<std::size_t>(n_rep > 0 ? n_rep : 0) + 1;
  d.e_rep.assign(n, 0.0f);
  d.trackn.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) d.trackn[i] = static_cast<int>(i);
  d.nswap_acc.assign(n, 0.0);
  d.nswap_try.assign(n, 0.0);
  d.n_sample.assign(n, 0);
  d.e_sum.assign(n, 0.0f);
  d.e_sum2.assign(n, 0.0f);
  d.esh_sum.assign(n, 0.0f);
}

}  // namespace torvel
