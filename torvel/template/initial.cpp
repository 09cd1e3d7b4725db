// Starting conformations.
#include "torvel/template/initial.h"

namespace torvel {

void size_start_records(Start& s, int L, int n_rep) {
  s.L = L;
  s.n_rep = n_rep;
  const std::size_t n = static_cast<std::size_t>(L + 1) * static_cast<std::size_t>((n_rep > 0 ? n_rep : 0) + 1);
  s.aligned_data.assign(n, 0);
  s.ref_data.assign(n, {0.0f, 0.0f, 0.0f});
}

}  // namespace torvel
