// Local distance tables: i,i+2, i,i+3 and i,i+4 scores per chain position. The files hold scores
// by residue types and distance bin; since the target's types and predicted secondary structure are
// fixed, each position keeps only the column of scores that applies to it.
#include <algorithm>  // std::min
#include <cmath>      // std::sqrt
#include <string>     // std::string, std::to_string
#include <vector>     // std::vector

#include "textio/reader.h"
#include "torvel/energy/tables.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

// A table by (type r, type s, bin), bins stored from 0.
struct TypeTable {
  int bins = 0;
  std::vector<float> v;
  explicit TypeTable(int nbins) : bins(nbins), v(at(kResidueTypes * kResidueTypes * nbins), 0.0f) {}
  float& operator()(int r, int s, int b) { return v[at((r * kResidueTypes + s) * bins + b)]; }
};

std::string group_name(int r, int s) { return "group of types " + std::to_string(r) + " " + std::to_string(s); }

// 400 groups, each a title record and then `records` records of `per_record` reals; value k
// (0-based, file order) goes to table bin slot(k).
template <typename Slot>
void read_groups(textio::TextReader& in, TypeTable& t, int records, int per_record, Slot slot) {
  for (int r = 0; r < kResidueTypes; ++r)
    for (int s = 0; s < kResidueTypes; ++s) {
      const std::string g = group_name(r, s);
      in.skip(g + ": title record");
      int k = 0;
      for (int rec = 0; rec < records; ++rec) {
        auto rd = in.free();
        for (int v = 0; v < per_record; ++v, ++k) t(r, s, slot(k)) = rd.real_within(kMaxEnergyFactor, g + ": value " + std::to_string(k + 1));
      }
    }
}

// i,i+3 groups: 24 values, the first 12 to the signed bins -12..-1, the others to 1..12; bin 0
// holds a copy of value 13. Stored at bin + 12.
TypeTable read_e14_file(textio::TextReader& in) {
  TypeTable t(Tables::kE14Bins);
  read_groups(in, t, 3, 8, [](int k) { return k < 12 ? k : k + 1; });
  for (int r = 0; r < kResidueTypes; ++r)
    for (int s = 0; s < kResidueTypes; ++s) t(r, s, 12) = t(r, s, 13);
  return t;
}

// i,i+4 groups: bins 1..16, stored at bin - 1.
TypeTable read_e15_file(textio::TextReader& in) {
  TypeTable t(Tables::kE15Bins);
  read_groups(in, t, 2, 8, [](int k) { return k; });
  return t;
}

bool all_are(const std::vector<int>& s, int first, int last, int code) {
  for (int i = first; i <= last; ++i)
    if (s[at(i)] != code) return false;
  return true;
}

}  // namespace

void read_e13(Tables& tab, textio::TextReader& r13, const Sequence& seq, int L) {
  TypeTable t(2);
  read_groups(r13, t, 1, 2, [](int k) { return k; });
  tab.e13_near.assign(at(L + 1), 0.0f);
  tab.e13_far.assign(at(L + 1), 0.0f);
  const std::vector<int>& type = seq.res_type;
  for (int i = 1; i <= L - 2; ++i) {
    tab.e13_near[at(i)] = 2.0f * t(type[at(i)], type[at(i + 2)], 0);
    tab.e13_far[at(i)] = 2.0f * t(type[at(i)], type[at(i + 2)], 1);
  }
}

void read_e14(Tables& tab, textio::TextReader& r14, textio::TextReader& r14h, textio::TextReader& r14e,
              const Sequence& seq, int L) {
  tab.r14_bins[300] = 1;
  for (int k = 1; k <= 300; ++k) {
    const int b = std::min(12, distance_bin(k));
    tab.r14_bins[at(300 + k)] = b;
    tab.r14_bins[at(300 - k)] = -b;
  }
  TypeTable general = read_e14_file(r14);
  TypeTable helix = read_e14_file(r14h);
  TypeTable strand = read_e14_file(r14e);

  const std::vector<int>& type = seq.res_type;
  const std::vector<int>& s = seq.sec_pred;
  tab.e14_data.assign(at(L + 1) * Tables::kE14Bins, 0.0f);
  for (int i = 1; i <= L - 3; ++i) {
    const int r = type[at(i + 1)], q = type[at(i + 2)];
    // The helix and strand variants apply when the whole quadruple shares the code.
    const bool hx = s[at(i + 1)] == kHelix && all_are(s, i, i + 3, kHelix);
    const bool st = s[at(i + 1)] == kStrand && all_are(s, i, i + 3, kStrand);
    for (int b = 0; b < Tables::kE14Bins; ++b) {
      float e = general(r, q, b);
      if (hx) e = helix(r, q, b);
      if (st) e = 1.5f * strand(r, q, b);
      tab.e14_data[at(i * Tables::kE14Bins + b)] = e;
    }
  }
}

void read_e15(Tables& tab, textio::TextReader& r15, textio::TextReader& r15h, textio::TextReader& r15e,
              const Sequence& seq, int L) {
  for (int k = 0; k <= 500; ++k) tab.r15_bins[at(k)] = std::min(16, distance_bin(k));
  TypeTable general = read_e15_file(r15);
  TypeTable helix = read_e15_file(r15h);
  TypeTable strand = read_e15_file(r15e);

  const int nb = Tables::kE15Bins;
  const std::vector<int>& type = seq.res_type;
  const std::vector<int>& s = seq.sec_pred;
  tab.e15_data.assign(at(L + 1) * at(nb), 0.0f);
  tab.e15_att_data.assign(at(L + 1) * at(nb), 0.0f);
  for (int i = 1; i <= L - 4; ++i) {
    const int r = type[at(i + 1)], q = type[at(i + 3)];
    // Here only the three middle residues of the quintuple decide the variant.
    const bool hx = all_are(s, i + 1, i + 3, kHelix);
    const bool st = all_are(s, i + 1, i + 3, kStrand);
    float* e = &tab.e15_data[at(i * nb)];
    for (int b = 0; b < nb; ++b) {
      e[b] = general(r, q, b);
      if (hx) e[b] = helix(r, q, b);
      if (st) e[b] = 1.5f * strand(r, q, b);
    }
    // Attractive part, smoothed over neighbouring bins; the end bins keep half their negative part.
    float* att = &tab.e15_att_data[at(i * nb)];
    att[0] = 0.5f * std::min(e[0], 0.0f);
    for (int b = 1; b < nb - 1; ++b) att[b] = std::min(0.0f, e[b - 1] + 2.0f * e[b] + e[b + 1]);
    att[nb - 1] = 0.5f * std::min(e[nb - 1], 0.0f);
  }
}

}  // namespace torvel
