// The lane form of the partner search gives the term-by-term form's list and the same bits of
// every squared distance, for any range (whole lanes of four and a tail), appended after a list
// already begun, and stays within the room it is given.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "torvel/energy/near_partners.h"
#include "torvel/core/index.h"

using namespace torvel;

namespace {

struct Cloud {
  std::vector<float> x, y, z;
};

// n + 1 positions (index 0 unused): lattice points around the origin, so that many squared
// distances fall exactly one below, on and one above the cut; or arbitrary off-lattice values.
Cloud cloud(int n, bool lattice, std::mt19937& gen) {
  Cloud c;
  std::uniform_int_distribution<int> step(-12, 12);
  std::uniform_real_distribution<float> off(-14.0f, 14.0f);
  for (int i = 0; i <= n; ++i) {
    c.x.push_back(lattice ? static_cast<float>(step(gen)) : off(gen));
    c.y.push_back(lattice ? static_cast<float>(step(gen)) : off(gen));
    c.z.push_back(lattice ? static_cast<float>(step(gen)) : off(gen));
  }
  return c;
}

}  // namespace

TEST(NearPartners, LaneFormEqualsTermByTerm) {
  std::mt19937 gen(23);
  constexpr int kN = 40;
  constexpr int kGuard = -7;
  int boundary = 0, listed = 0;
  for (const bool lattice : {true, false}) {
    for (int round = 0; round < 60; ++round) {
      const Cloud c = cloud(kN, lattice, gen);
      const float x = lattice ? 1.0f : 0.37f, y = lattice ? -2.0f : 1.9f, z = lattice ? 3.0f : -0.8f;
      // Ranges of every length 0..17 from every start of a lane of four, after 0 or 5 entries.
      for (int lo = 1; lo <= 5; ++lo)
        for (int len = 0; len <= 17; ++len)
          for (const int n0 : {0, 5}) {
            const int hi = lo + len - 1;
            std::vector<float> r2_lane(at(kN + 1), -1.0f), r2_term(at(kN + 1), -1.0f);
            std::vector<int> near_lane(at(kN + 8), kGuard), near_term(at(kN + 8), kGuard);
            const int n_lane =
                near_partners(c.x.data(), c.y.data(), c.z.data(), x, y, z, lo, hi, n0, r2_lane.data(), near_lane.data());
            const int n_term = near_partners_by_term(c.x.data(), c.y.data(), c.z.data(), x, y, z, lo, hi, n0,
                                                     r2_term.data(), near_term.data());
            const std::string where = (lattice ? "lattice" : "off-lattice") + std::string(" round ") +
                                      std::to_string(round) + " range " + std::to_string(lo) + ".." +
                                      std::to_string(hi) + " after " + std::to_string(n0);
            ASSERT_EQ(n_lane, n_term) << where;
            for (int t = 0; t < n0; ++t) ASSERT_EQ(near_lane[at(t)], kGuard) << where;  // earlier entries kept
            for (int t = n0; t < n_lane; ++t) ASSERT_EQ(near_lane[at(t)], near_term[at(t)]) << where;
            // Nothing written beyond the four entries of room past the list.
            for (int t = n_lane + 4; t < kN + 8; ++t) ASSERT_EQ(near_lane[at(t)], kGuard) << where << " at " << t;
            for (int j = 0; j <= kN; ++j)
              ASSERT_EQ(std::bit_cast<std::uint32_t>(r2_lane[at(j)]), std::bit_cast<std::uint32_t>(r2_term[at(j)]))
                  << where << " partner " << j;
            listed += n_lane - n0;
            for (int j = lo; j <= hi; ++j) boundary += r2_term[at(j)] > 118.0f && r2_term[at(j)] < 122.0f;
          }
    }
  }
  // The cases reached partners at the cut and lists of some length.
  EXPECT_GT(boundary, 100);
  EXPECT_GT(listed, 1000);
}
