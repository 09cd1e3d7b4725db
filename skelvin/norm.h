// The normalisation table of norm.dat: a length, in units of 0.5 Angstrom, for two decoys in RMSD
// bins b1 and b2 (0.5 Angstrom each, to the native) and chain-length bin lb.
#pragma once

#include <string>  // std::string
#include <vector>  // std::vector

namespace skelvin {

struct NormTable {
  static constexpr int kRmsdBins = 40;    // b1, b2 = 1..40
  static constexpr int kLengthBins = 60;  // lb = 1..60; lb 1 is the fallback table
  std::vector<int> v = std::vector<int>(kRmsdBins * kRmsdBins * kLengthBins, 0);  // entries never given are 0
  int& at(int b1, int b2, int lb) {
    return v[static_cast<std::size_t>(((b1 - 1) * kRmsdBins + (b2 - 1)) * kLengthBins + (lb - 1))];
  }
  int at(int b1, int b2, int lb) const { return const_cast<NormTable&>(*this).at(b1, b2, lb); }
};

// Reads norm.dat: the first record is a heading; every further record, up to the end of the file
// or the first one shorter than 10 characters (trailing blanks removed), holds bins i and j
// (free-form in columns 1-6) and the 60 values for lb = 1..60 (free-form in columns 7-500),
// stored for (i, j) and (j, i). A bin outside 1..40, a missing or malformed value is an InputError.
NormTable read_norm(const std::string& path);

// Chain-length bin of a native of `native_ca` CA: trunc((Ln + 2.5) / 5) in single precision,
// raised to 2 when below, and 1 (the fallback table) when beyond 60.
int length_bin(int native_ca);

// RMSD bin of a decoy: trunc(rmsd / 0.5) + 1, cut to 40.
int rmsd_bin(double rmsd);

}  // namespace skelvin
