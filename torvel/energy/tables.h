// Knowledge-based energy tables and per-target constants read or derived at start: the burial
// (environment) table, pair energies and contact bounds, hydrogen-bond strengths, the local
// distance scores per chain position, and the side-chain geometry per pair of bond vectors.
// Everything is read-only once the set-up is done; the accessors below are what the energy terms
// call per residue and per pair, so they are inline and allocate nothing.
#pragma once

#include <array>    // std::array
#include <cmath>    // std::sqrt
#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t
#include <string>   // std::string
#include <vector>   // std::vector

#include "textio/reader.h"        // TextReader
#include "torvel/core/config.h"  // RunConfig, Sequence

namespace torvel {

struct Lattice;

inline constexpr int kResidueTypes = 20;
// Orientation classes of a side-chain contact.
inline constexpr int kParallel = 1, kPerpendicular = 2, kAntiparallel = 3;
// Angstrom to lattice units (1 / 0.87).
inline constexpr float kToLattice = 1.1494253f;
// Largest magnitude a table value or an energy weight of in.dd may have. An energy sums at most a
// few hundred terms per residue for up to 5000 residues, each a weight times a table value times
// small counts, and the slot statistics sum its square over the cycles: with both factors within
// 1e4 every such sum stays far inside single precision (about 3.4e38), while the tables' own
// values stay within a few units.
inline constexpr float kMaxEnergyFactor = 1.0e4f;

// The local frame of a lattice residue whose incoming bond is vector n and outgoing bond vector m:
// s along the chain, h the unit normal (`hb`), d the unit bisector (`bisec`), and whether the bond
// angle three(n, m) is 105 degrees or more (the second row of the side-chain offsets applies).
struct SideFrame {
  std::array<float, 3> s{}, h{}, d{};
  int wide = 0;  // 0: bond angle below 105 degrees; 1: 105 degrees or more
};

// The frame of bonds with unit vectors a (in) and b (out): h along a x b, d along a - b, s along
// a + b, each scaled to unit length (a zero vector, from a reversal or a straight continuation,
// stays zero).
inline SideFrame make_frame(const std::array<float, 3>& a, const std::array<float, 3>& b, int wide) {
  const auto unit = [](float x, float y, float z) {
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len == 0.0f) return std::array<float, 3>{0.0f, 0.0f, 0.0f};
    return std::array<float, 3>{x / len, y / len, z / len};
  };
  SideFrame f;
  f.h = unit(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
  f.d = unit(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  f.s = unit(a[0] + b[0], a[1] + b[1], a[2] + b[2]);
  f.wide = wide;
  return f;
}

// Side-chain offsets of one residue type in Angstrom, in the local frame (o1 along s, o2 along h,
// o3 along d); index [wide]: sg[0] = `beta1`, sg[1] = `beta2`, cb[0] = `beta3`, cb[1] = `beta4`.
struct SideRows {
  std::array<std::array<float, 3>, 2> sg{}, cb{};
};

struct Tables {
  // ---- Environment (`env_e`): type 0..19, parallel, perpendicular, antiparallel counts 0..15.
  // Entries with all three counts in 0..8 come from profile3.comm; every other entry is 2.0. A
  // count outside 0..15 (16 or more; or negative, which the incremental counts of a move can reach
  // when the contact bounds are not symmetric) has no entry and looks up that same 2.0.
  static constexpr int kEnvCounts = 16;
  static constexpr float kEnvDefault = 2.0f;
  std::vector<float> env_data;  // 20 x 16 x 16 x 16
  float env_e(int t, int np, int nm, int na) const {
    // One test covers both ends: a negative count, or-ed in, sets high bits too.
    if (static_cast<unsigned>(np | nm | na) >= static_cast<unsigned>(kEnvCounts)) return kEnvDefault;
    return env_data[static_cast<std::size_t>(((t * kEnvCounts + np) * kEnvCounts + nm) * kEnvCounts + na)];
  }

  // ---- Pair energies and contact bounds by (row type, column type, class 1..3), from quasi3.comm.
  std::array<float, 3 * 400> pmf_data{}, dlo2_data{}, dhi2_data{};
  static constexpr std::size_t type_index(int r, int c, int cls) {
    return static_cast<std::size_t>((cls - 1) * 400 + r * kResidueTypes + c);
  }
  float pmf(int r, int c, int cls) const { return pmf_data[type_index(r, c, cls)]; }
  // Squared lower and upper contact bounds, lattice units squared.
  float dlo2(int r, int c, int cls) const { return dlo2_data[type_index(r, c, cls)]; }
  float dhi2(int r, int c, int cls) const { return dhi2_data[type_index(r, c, cls)]; }

  // ---- Per-target tables, residues 1..L (row and column 0 unused).
  int L = 0;
  std::vector<float> pair_data;  // (L + 1) x (L + 1) x 3: the three classes of a pair side by side
  std::vector<float> hb_w_data;  // (L + 1) x (L + 1)
  std::size_t pair_index(int i, int j) const {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(L + 1) + static_cast<std::size_t>(j);
  }
  // Contact energy of residues i and j in class cls.
  float pair_e(int i, int j, int cls) const { return pair_data[pair_index(i, j) * 3 + static_cast<std::size_t>(cls - 1)]; }
  // Strength of a hydrogen bond between residues i and j.
  float hb_w(int i, int j) const { return hb_w_data[pair_index(i, j)]; }

  float r_ref = 0.0f;   // reference radius of the chain, lattice units
  float co_ref = 0.0f;  // target contact order
  std::vector<float> fr_helix, fr_strand;  // targets of d(i, i+7) and d(i, i+6); 0 where none

  // ---- Local distance scores per chain position (the window starting at residue i).
  std::vector<float> e13_near, e13_far;  // 1..L-2
  static constexpr int kE14Bins = 25;    // signed bins -12..12
  static constexpr int kE15Bins = 16;    // bins 1..16
  std::vector<float> e14_data;           // (L + 1) x 25
  std::vector<float> e15_data, e15_att_data;  // (L + 1) x 16
  std::array<int, 601> r14_bins{};       // k = -300..300
  std::array<int, 501> r15_bins{};       // k = 0..500
  float e14(int i, int bin) const { return e14_data[static_cast<std::size_t>(i * kE14Bins + bin + 12)]; }
  float e15(int i, int bin) const { return e15_data[static_cast<std::size_t>(i * kE15Bins + bin - 1)]; }
  float e15_att(int i, int bin) const { return e15_att_data[static_cast<std::size_t>(i * kE15Bins + bin - 1)]; }
  // Signed bin of a signed squared distance k in -300..300; bin of a squared distance 0..500.
  int r14_bin(int k) const { return r14_bins[static_cast<std::size_t>(k + 300)]; }
  int r15_bin(int k) const { return r15_bins[static_cast<std::size_t>(k)]; }

  // ---- Side-chain geometry of the ordered pairs (n, m) of bond vectors 0..nwmax1 (0 unused). A
  // frame is built from the two unit bonds when it is asked for: a table of every pair would take
  // 11 MB, and a trial's new pairs would each cost a line the cache no longer holds, where building
  // costs a few divisions.
  int nvec = 0;                                  // nwmax1 + 1
  std::vector<std::array<float, 3>> unit_bonds;  // bond vectors 0..nwmax1 at unit length (0 zero)
  std::vector<std::uint64_t> wide_bits;          // bit n * nvec + m: the bond angle is 105 degrees or more
  std::array<SideRows, kResidueTypes> beta{};
  // The frame of (n, m); all zero when either is vector 0.
  SideFrame frame(int n, int m) const {
    if (n == 0 || m == 0) return SideFrame{};
    const auto b = static_cast<std::size_t>(n) * static_cast<std::size_t>(nvec) + static_cast<std::size_t>(m);
    return make_frame(unit_bonds[static_cast<std::size_t>(n)], unit_bonds[static_cast<std::size_t>(m)],
                      static_cast<int>((wide_bits[b >> 6] >> (b & 63u)) & 1u));
  }
};

// Offset (o1, o2, o3) in Angstrom placed in a frame and converted to lattice units, component by
// component as ((o1 s + o2 h) + o3 d) * 1.1494253 in single precision.
inline std::array<float, 3> place(const SideFrame& f, const std::array<float, 3>& o) {
  std::array<float, 3> r;
  for (std::size_t k = 0; k < 3; ++k) r[k] = (o[0] * f.s[k] + o[1] * f.h[k] + o[2] * f.d[k]) * kToLattice;
  return r;
}
// Side-chain centre minus alpha carbon of a residue of type t between bonds n (in) and m (out).
inline std::array<float, 3> sg(const Tables& tab, int n, int m, int t) {
  const SideFrame f = tab.frame(n, m);
  return place(f, tab.beta[static_cast<std::size_t>(t)].sg[static_cast<std::size_t>(f.wide)]);
}
// C-beta minus alpha carbon, likewise.
inline std::array<float, 3> cb(const Tables& tab, int n, int m, int t) {
  const SideFrame f = tab.frame(n, m);
  return place(f, tab.beta[static_cast<std::size_t>(t)].cb[static_cast<std::size_t>(f.wide)]);
}
// Unit normal and unit bisector of the two bonds.
inline std::array<float, 3> hb(const Tables& tab, int n, int m) { return tab.frame(n, m).h; }
inline std::array<float, 3> bisec(const Tables& tab, int n, int m) { return tab.frame(n, m).d; }

// Bin of a squared distance k (lattice units squared): whole Angstrom, counting from 1; the i,i+3
// lookup caps it at 12, the i,i+4 lookup at 16.
inline int distance_bin(int k) { return static_cast<int>(0.87f * std::sqrt(static_cast<float>(k))) + 1; }

// Potential tables and per-target constants, for a chain of L residues of sequence `seq`: the
// reference radius; the environment energies of profile3.comm; the pair energies and contact
// distances of quasi3.comm with the per-target matrices of fort.25 (created empty when absent);
// contact.comm read through (its values are not used); the hydrogen-bond weights; the helix and
// strand distance targets; the reference contact order.
void read_centro(Tables& tab, int L);
void read_profile(Tables& tab, textio::TextReader& in);
void read_quarsi3(Tables& tab, textio::TextReader& in, const std::string& fort25_path, const RunConfig& cfg,
                  const Sequence& seq);
void read_concut(textio::TextReader& in);
void set_ehb(Tables& tab, const Sequence& seq, int L);
void prepare_frg(Tables& tab, const Sequence& seq, int L);
void get_acorder(Tables& tab, const Sequence& seq, int L);
// Local distance tables: r13.comm; r14.comm, r14h.comm, r14e.comm; r15.comm, r15h.comm, r15e.comm.
void read_e13(Tables& tab, textio::TextReader& r13, const Sequence& seq, int L);
void read_e14(Tables& tab, textio::TextReader& r14, textio::TextReader& r14h, textio::TextReader& r14e,
              const Sequence& seq, int L);
void read_e15(Tables& tab, textio::TextReader& r15, textio::TextReader& r15h, textio::TextReader& r15e,
              const Sequence& seq, int L);
// Side-chain geometry tables: the offsets of sidechain.comm, then the frames (prepare_frames).
void prepare_beta(Tables& tab, textio::TextReader& in, const Lattice& lat);
// What the frames of every ordered pair of bond vectors of lat are built from: the unit bonds and
// the bond-angle split (tab.nvec, tab.unit_bonds, tab.wide_bits).
void prepare_frames(Tables& tab, const Lattice& lat);

}  // namespace torvel
