// Secondary-structure distance restraints: partner lists and their statistics counters.
#pragma once

#include <array>  // std::array

namespace torvel {

struct Model;

struct Restraints {
  std::array<int, 7> countres{};   // members 1..6
  std::array<int, 6> countres1{};  // members 1..5; member 5 counts sampled conformations
};

// Reads the restraint block of the template index in hand and builds the partner lists.
void read_ssdis(Model& m);
// Per-cycle restraint statistics.
void count_restrains(Model& m);

}  // namespace torvel
