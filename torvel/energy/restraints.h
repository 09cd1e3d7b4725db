// Secondary-structure distance restraints: partner lists and their statistics counters.
#pragma once

#include <array>    // std::array
#include <cstddef>  // std::size_t
#include <vector>   // std::vector

namespace torvel {

struct Model;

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

// Reads the restraint blocks of ssdis.dat up to the template index in hand and builds the partner
// lists from the last one.
void read_ssdis(Model& m);
// Per-cycle restraint statistics.
void count_restrains(Model& m);

}  // namespace torvel
