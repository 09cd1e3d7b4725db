// In.dd weights of the bundled examples, set by the energy fit (tools/fit/rebuild.py writes this
// file; energy 0): in.dd record, value within the record, weight.
#pragma once

namespace tablegen {

struct FittedWeight {
  int record, value;
  double weight;
};

inline constexpr FittedWeight kFittedWeights[] = {
    {8, 1, 1},
    {9, 1, 1},
    {10, 1, 1},
    {10, 2, 1},
    {10, 3, 0},
    {10, 4, 1},
    {11, 1, 1},
    {11, 2, 1},
    {12, 2, 1},
    {12, 3, 1},
    {12, 4, 1},
    {12, 5, 1},
    {13, 1, 1},
    {13, 2, 1},
    {13, 3, 1},
    {14, 1, 1},
    {14, 2, 0.5},
    {14, 3, 1},
    {15, 1, 1},
};

}  // namespace tablegen
