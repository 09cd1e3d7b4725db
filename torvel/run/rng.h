// The one random stream of a run: three shuffled linear congruential generators with a 99-entry
// table, reproduced bit for bit so that a seed always gives the same run.
#pragma once

#include <array>    // std::array
#include <cstdint>  // std::int32_t

namespace torvel {

struct Rng {
  // `ranzy`: the seed word passed to every draw; negative asks for initialisation, afterwards it
  // holds the first generator's state.
  std::int32_t ranzy = 0;
  // `asdfa`: the generator state.
  std::int32_t ix1 = 0, ix2 = 0, ix3 = 0;
  float rm1 = 0.0f, rm2 = 0.0f;
  std::array<float, 100> table{};  // slots 1..99
};

// Uniform single-precision value in [0, 1); initialises the state when `seed` is negative and
// stores the first generator's state back into `seed`.
float aranzy(Rng& g, std::int32_t& seed);

// One draw from the run's stream (the seed word kept in the state).
inline float aranzy(Rng& g) { return aranzy(g, g.ranzy); }

// Index drawn from a count n: trunc(u * n) + 1, in single precision.
inline int draw_index(Rng& g, int n) {
  return static_cast<int>(aranzy(g) * static_cast<float>(n)) + 1;
}

}  // namespace torvel
