// Set-up of the shuffled three-generator stream from a negative seed word; the draw itself is
// inline in the header.
#include "torvel/core/rng.h"

namespace torvel {

void seed_rng(Rng& g, std::int32_t seed) {
  using namespace rng_constants;
  g.ix1 = static_cast<std::int32_t>((-static_cast<std::int64_t>(seed)) % m1);
  g.ix1 = (a1 * g.ix1 + c1) % m1;
  g.ix2 = g.ix1 % m2;
  g.ix1 = (a1 * g.ix1 + c1) % m1;
  g.ix3 = g.ix1 % m3;
  g.rm1 = static_cast<float>(1.0 / m1);
  g.rm2 = static_cast<float>(1.0 / m2);
  for (int j = 1; j <= 99; ++j) {
    g.ix1 = (a1 * g.ix1 + c1) % m1;
    g.ix2 = (a2 * g.ix2 + c2) % m2;
    g.table[static_cast<std::size_t>(j)] = rng_entry(g);
  }
}

}  // namespace torvel
