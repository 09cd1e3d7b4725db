// Decoy stores filled by hand: decoys whose scores and positions are chosen by the test, with
// positions that are squares of side 2 A whose corners are lifted alternately by +h and -h, so
// that two of them lie |h1 - h2| apart after the best fit.
#pragma once

#include <vector>

#include "torvel/template/decoys.h"

namespace decoyfx {

using torvel::DecoyStore;
using torvel::Vec3;

constexpr int kL = 4;

inline std::vector<Vec3> lifted_square(float h) {
  const float l = 0.0f - h;  // no negative zero for a flat square
  return {{1, 1, h}, {-1, 1, l}, {-1, -1, h}, {1, -1, l}};
}

struct Decoy {
  int bin = 0;
  float rmsd = 0.0f;
  float dsec = 0.0f;
  int nhbond = 0;
  float h = 0.0f;  // lift of the square
  float energy = 0.0f;
  int cycle = 1;
  int helical = 0, extended = 0;
};

// Appends a decoy to the store as collection would, without the draw rule.
inline int add_decoy(DecoyStore& s, const Decoy& c) {
  const int d = ++s.ndcy;
  s.dcyrmsd.push_back(c.rmsd);
  s.energ.push_back(c.energy);
  s.dsec.push_back(c.dsec);
  s.eva.push_back(0.0f);
  s.ncycl.push_back(c.cycle);
  s.nhbond.push_back(c.nhbond);
  s.secdcy.push_back({c.helical, c.extended});
  s.cnt_col[static_cast<std::size_t>(c.bin)] += 1;
  s.ndord0[static_cast<std::size_t>(c.bin)].push_back(d);
  if (c.dsec > s.dsec_max) s.dsec_max = c.dsec;
  for (const Vec3& p : lifted_square(c.h)) s.coord0.push_back(p);
  return d;
}

}  // namespace decoyfx
