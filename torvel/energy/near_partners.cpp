// The partners of one residue within the cut: its squared distance to every candidate, and the list
// of those below the cut, in residue order.
#include "torvel/energy/near_partners.h"

#include <array>    // std::array
#include <bit>      // std::bit_cast
#include <cstddef>  // std::size_t
#include <cstring>  // std::memcpy

#include "torvel/core/clones.h"
#include "torvel/core/index.h"

#if defined(__SSE2__)
#include <emmintrin.h>  // _mm_movemask_ps
#endif

namespace torvel {

namespace {

inline float r2_of(const float* px, const float* py, const float* pz, float x, float y, float z, int j) {
  const float dx = x - px[j], dy = y - py[j], dz = z - pz[j];
  return dx * dx + dy * dy + dz * dz + 0.000001f;
}

#if defined(__SSE2__)
// Four single-precision lanes and four integer lanes (GCC vector extension: SSE2, the x86-64
// baseline; VEX-coded in the AVX2 build).
using Lanes = float __attribute__((vector_size(16)));
using IntLanes = int __attribute__((vector_size(16)));

inline Lanes lanes_at(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// For each set of four lanes within the cut (bit k set for lane k): those lanes in order, and how
// many they are.
struct LaneSet {
  IntLanes lane;
  int count;
};
constexpr std::array<LaneSet, 16> kLaneSets = [] {
  std::array<LaneSet, 16> t{};
  for (int mask = 0; mask < 16; ++mask) {
    std::array<int, 4> lane{};
    int c = 0;
    for (int k = 0; k < 4; ++k)
      if ((mask >> k & 1) != 0) lane[at(c++)] = k;
    t[at(mask)] = LaneSet{IntLanes{lane[0], lane[1], lane[2], lane[3]}, c};
  }
  return t;
}();
#endif

}  // namespace

TORVEL_AVX2_CLONES int near_partners(const float* px, const float* py, const float* pz, float x, float y, float z,
                                     int lo, int hi, int n, float* r2s, int* near) {
  int j = lo;
#if defined(__SSE2__)
  for (; j + 3 <= hi; j += 4) {
    const Lanes dx = x - lanes_at(px + j), dy = y - lanes_at(py + j), dz = z - lanes_at(pz + j);
    const Lanes r2 = dx * dx + dy * dy + dz * dz + 0.000001f;
    std::memcpy(r2s + j, &r2, sizeof r2);
    const LaneSet& set = kLaneSets[at(_mm_movemask_ps(std::bit_cast<__m128>(r2 < kPairCut2)))];
    const IntLanes partners = set.lane + j;
    std::memcpy(near + n, &partners, sizeof partners);
    n += set.count;
  }
#endif
  for (; j <= hi; ++j) {
    r2s[j] = r2_of(px, py, pz, x, y, z, j);
    near[n] = j;
    n += r2s[j] < kPairCut2 ? 1 : 0;
  }
  return n;
}

int near_partners_by_term(const float* px, const float* py, const float* pz, float x, float y, float z, int lo,
                          int hi, int n, float* r2s, int* near) {
  for (int j = lo; j <= hi; ++j) {
    r2s[j] = r2_of(px, py, pz, x, y, z, j);
    if (r2s[j] < kPairCut2) near[n++] = j;
  }
  return n;
}

}  // namespace torvel
