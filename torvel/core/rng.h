// The one random stream of a run: three shuffled linear congruential generators with a 99-entry
// table, reproduced bit for bit so that a seed always gives the same run.
#pragma once

#include <array>    // std::array
#include <cstddef>  // std::size_t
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

// The three generators' moduli, multipliers and increments.
namespace rng_constants {
inline constexpr std::int32_t m1 = 1664557, a1 = 1279, c1 = 351762;
inline constexpr std::int32_t m2 = 1048583, a2 = 2011, c2 = 221592;
inline constexpr std::int32_t m3 = 29101, a3 = 15551, c3 = 6150;
}  // namespace rng_constants

// A table entry from the first two generators, in single precision: product, sum, product.
inline float rng_entry(const Rng& g) {
  float t = static_cast<float>(g.ix2) * g.rm2;
  t = static_cast<float>(g.ix1) + t;
  return t * g.rm1;
}

// Sets up the generators and the table from a negative seed word.
void seed_rng(Rng& g, std::int32_t seed);

// Uniform single-precision value in [0, 1); initialises the state when `seed` is negative and
// stores the first generator's state back into `seed`. All state arithmetic is exact 32-bit integer
// arithmetic (no intermediate exceeds 2^31 - 1); a table entry is built in single precision in the
// order product, sum, product. Inline: the moves draw several values per attempt.
inline float aranzy(Rng& g, std::int32_t& seed) {
  using namespace rng_constants;
  if (seed < 0) seed_rng(g, seed);
  g.ix1 = (a1 * g.ix1 + c1) % m1;
  seed = g.ix1;
  g.ix2 = (a2 * g.ix2 + c2) % m2;
  g.ix3 = (a3 * g.ix3 + c3) % m3;
  const auto j = static_cast<std::size_t>(1 + (99 * g.ix3) / m3);
  const float result = g.table[j];
  g.table[j] = rng_entry(g);
  return result;
}

// One draw from the run's stream (the seed word kept in the state).
inline float aranzy(Rng& g) { return aranzy(g, g.ranzy); }

// Index drawn from a count n: trunc(u * n) + 1, in single precision.
inline int draw_index(Rng& g, int n) {
  return static_cast<int>(aranzy(g) * static_cast<float>(n)) + 1;
}

}  // namespace torvel
