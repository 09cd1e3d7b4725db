// The weighted terms of the total energy (energy_tot), one row each: the name tools print, the
// in.dd record and value (1-based) of its weight, and the RunConfig member that holds that value.
// Every member but record 15's is the factor the energy multiplies its term by; the restraint
// weight reaches the energy through the set derive_restraint_weights makes of it. A term added to
// the energy gets its row here: the term tools list every row, and a test sets every row's weight
// to zero and expects a total of zero, so a weighted term without a row is found.
#pragma once

#include <array>      // std::array
#include <stdexcept>  // std::invalid_argument
#include <string>     // std::to_string

#include "torvel/core/config.h"

namespace torvel {

struct WeightedTerm {
  const char* name;
  int record, value;
  float& (*weight)(RunConfig&);
};

inline constexpr std::array<WeightedTerm, 21> kWeightedTerms = {{
    {"helix H-bonds", 8, 1, [](RunConfig& c) -> float& { return c.hba[1]; }},
    {"strand H-bonds", 9, 1, [](RunConfig& c) -> float& { return c.hbb[1]; }},
    {"side-chain/CA repulsion", 10, 1, [](RunConfig& c) -> float& { return c.energy[5]; }},
    {"pair energy", 10, 2, [](RunConfig& c) -> float& { return c.pair1[1]; }},
    {"cooperativity", 10, 3, [](RunConfig& c) -> float& { return c.shortcom[1]; }},
    {"packing parallel", 10, 4, [](RunConfig& c) -> float& { return c.energy[7]; }},
    {"packing non-parallel", 11, 1, [](RunConfig& c) -> float& { return c.energy[6]; }},
    {"clash count", 11, 2, [](RunConfig& c) -> float& { return c.pair1[2]; }},
    {"normal/bisector", 12, 2, [](RunConfig& c) -> float& { return c.energy[2]; }},
    {"i,i+2", 12, 3, [](RunConfig& c) -> float& { return c.shortcom[2]; }},
    {"i,i+3", 12, 4, [](RunConfig& c) -> float& { return c.shortcom[3]; }},
    {"i,i+4", 12, 5, [](RunConfig& c) -> float& { return c.shortcom[4]; }},
    {"zig-zag", 13, 1, [](RunConfig& c) -> float& { return c.energy[3]; }},
    {"helix/strand targets", 13, 2, [](RunConfig& c) -> float& { return c.energy[4]; }},
    {"local helix/strand bonus", 13, 3, [](RunConfig& c) -> float& { return c.distres[2]; }},
    {"environment", 14, 1, [](RunConfig& c) -> float& { return c.w_env; }},
    {"contact order", 14, 2, [](RunConfig& c) -> float& { return c.w_co; }},
    {"contact number", 14, 3, [](RunConfig& c) -> float& { return c.w_ncont; }},
    {"restraints", 15, 1, [](RunConfig& c) -> float& { return c.weight; }},
    {"reference distance", 19, 2, [](RunConfig& c) -> float& { return c.stick1.m2; }},
    {"reference fit", 19, 4, [](RunConfig& c) -> float& { return c.stick1.m4; }},
}};

// The member holding the in.dd weight at record and value; std::invalid_argument for a place that
// holds no weight of the energy.
inline float& term_weight(RunConfig& c, int record, int value) {
  for (const WeightedTerm& t : kWeightedTerms)
    if (t.record == record && t.value == value) return t.weight(c);
  throw std::invalid_argument("in.dd record " + std::to_string(record) + " value " + std::to_string(value) +
                              " is not a weight of the energy");
}

}  // namespace torvel
