// Chain records and the rigid-piece pair flags.
#include "torvel/lattice/chain.h"

namespace torvel {

void reset_excluded(PairFlags& f, int L) {
  f.L = L;
  f.flag.assign(static_cast<std::size_t>(L + 1) * static_cast<std::size_t>(L + 1), 1);
}

}  // namespace torvel
