// Move counters by move type and by replica slot (`naccept`), kept as plain counts from which the
// report derives its ratios.
#pragma once

#include <array>  // std::array

namespace torvel {

struct Counters {
  // Indexed by move type 2..27 and by slot 1..N_rep (at most 80); 100 entries each, as in the report.
  std::array<double, 101> nacc_type{}, ntry_type{}, nacc_rep{}, ntry_rep{};
  void reset() { *this = Counters{}; }
};

}  // namespace torvel
