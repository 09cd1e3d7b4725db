// Temperature ladder, Gaussian-divisor ladder, move-selection thresholds and the acceptance state
// of the slot being moved.
#pragma once

#include <array>   // std::array
#include <vector>  // std::vector

namespace torvel {

struct Model;

struct Ladder {
  std::vector<float> t_rep;    // `sw1`: temperature of slot 1..N_rep
  std::vector<float> ats_rep;  // `ats` slots 2..N_rep+1: Gaussian divisor of slot 1..N_rep
  std::array<float, 10> c{};   // `moveretio2` members 1..8 and `moveretio3` member 3: c1..c9
  // `temperature` and `ats` slot 102: the slot being moved.
  int itemp = 0;
  float t_cur = 0.0f;
  float ats_cur = 0.0f;
  int ichos = 1;  // which weight the next uphill test uses: 1 Boltzmann, 2 Gaussian
};

// Lowers the top temperature when restraints carry weight.
void reset_temperature(Model& m);
// Geometric ladders of temperatures and Gaussian divisors over the slots.
void set_temperature(Model& m);
// Cumulative move-selection thresholds from the move weights.
void set_move_retio(Model& m);

}  // namespace torvel
