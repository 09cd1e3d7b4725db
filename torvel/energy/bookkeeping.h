// Working and committed energy bookkeeping of the slot being moved: contact counts, environment
// energy, burial factors, centroid, and the best fit to the reference structure.
#pragma once

namespace torvel {

struct Bookkeeping {
  float rmsd_min0 = 1000.0f;  // `stick6` member 4501: lowest RMSD to the reference so far
};

}  // namespace torvel
