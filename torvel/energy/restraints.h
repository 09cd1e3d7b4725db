// Secondary-structure distance restraints: partner lists and their statistics counters.
#pragma once

#include <array>    // std::array
#include <cstddef>  // std::size_t
#include <vector>   // std::vector

#include "textio/reader.h"  // TextReader

namespace torvel {


struct Restraints {
  static constexpr int kMaxPartners = 20;  // partner slots per residue
  static constexpr int kMaxPairs = 10000;  // pairs kept from one block of ssdis.dat

  std::array<int, 7> countres{};   // members 1..6
  std::array<int, 6> countres1{};  // members 1..5; member 5 counts sampled conformations

  // `n_ss_partner`(i), i = 1..L; `ss_partner`(i, slot) and `ss_dist`(i, slot), slot = 1..20.
  // ss_dist is the template distance of the pair in lattice units, zero until template mode sets it.
  std::vector<int> n_ss_partner;
  std::vector<int> partner_data;
  std::vector<float> dist_data;
  int nsdis = 0;  // pairs of the block read last

  static std::size_t slot(int i, int s) {
    return static_cast<std::size_t>(i) * kMaxPartners + static_cast<std::size_t>(s - 1);
  }
  int ss_partner(int i, int s) const { return partner_data[slot(i, s)]; }
  float ss_dist(int i, int s) const { return dist_data[slot(i, s)]; }
  float& ss_dist(int i, int s) { return dist_data[slot(i, s)]; }
};

// The last block of ssdis.dat read: its pairs (each with the line that ended its record), its
// number of pairs (nsdis) and its template index.
struct SsdisBlock {
  struct Pair {
    int a, b;
    int line;
  };
  std::vector<Pair> pairs;
  int n = 0, index = 0;
};

// Sizes the partner lists for residues 1..L, empty.
void size_restraints(Restraints& rs, int L);
// Reads the restraint blocks of ssdis.dat 1..tmpuse and keeps the last. A block of more pairs than
// are kept draws a warning on standard output unless `quiet`.
SsdisBlock read_ssdis(textio::TextReader& in, int tmpuse, bool quiet);
// Builds the partner lists of residues 1..L from the pairs of a block read from `in` (named in the
// messages about them).
void set_partners(Restraints& rs, const SsdisBlock& b, const textio::TextReader& in, int L);

// Per-cycle restraint statistics.
void count_restrains(Restraints& rs);

}  // namespace torvel
