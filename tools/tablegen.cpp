// The suite's own potential tables: environment profile, pair energies and contact distances,
// side-chain geometry and local distance scores, built from a few residue properties.
#include "tools/tablegen.h"

#include <algorithm>  // std::max, std::min
#include <cmath>      // std::round, std::sqrt
#include <cstdio>     // std::snprintf
#include <fstream>    // std::ofstream
#include <stdexcept>  // std::invalid_argument, std::runtime_error

namespace tablegen {

const std::array<const char*, 20> kTypes = {"GLY", "ALA", "SER", "CYS", "VAL", "THR", "ILE",
                                            "PRO", "MET", "ASP", "ASN", "LEU", "LYS", "GLU",
                                            "GLN", "ARG", "HIS", "PHE", "TYR", "TRP"};

const std::array<const char*, 11> kTableFiles = {"contact.comm", "profile3.comm", "quasi3.comm",
                                                 "sidechain.comm", "r13.comm", "r14.comm",
                                                 "r14h.comm", "r14e.comm", "r15.comm",
                                                 "r15h.comm", "r15e.comm"};

namespace {

enum Type { GLY, ALA, SER, CYS, VAL, THR, ILE, PRO, MET, ASP, ASN, LEU, LYS, GLU, GLN, ARG, HIS, PHE, TYR, TRP };

// Per-type properties, in type order. Hydrophobicity: +1 buried aliphatic or aromatic, -1 charged.
constexpr std::array<double, 20> kHydro = {0.0, 0.3,  -0.3, 0.6,  0.8,  -0.1, 1.0,  -0.2, 0.7, -0.9,
                                           -0.7, 1.0, -1.0, -0.9, -0.6, -0.9, -0.2, 1.0,  0.4, 0.8};
constexpr std::array<double, 20> kCharge = {0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 1, -1, 0, 1, 0, 0, 0, 0};
// Distance of the side-chain centre from the alpha carbon, Angstrom (glycine keeps it on the carbon).
constexpr std::array<double, 20> kOffset = {0.0, 1.5, 1.8, 2.0, 2.0, 1.9, 2.3, 1.85, 2.7, 2.2,
                                            2.2, 2.5, 3.3, 2.8, 2.9, 3.6, 2.9, 3.1,  3.5, 3.5};
// Helix and strand propensities, -1 (breaker) .. +1 (former).
constexpr std::array<double, 20> kHelix = {-0.8, 0.8, -0.2, -0.2, -0.3, -0.4, 0.1, -1.0, 0.6, -0.2,
                                           -0.4, 0.6, 0.4,  0.6,  0.4,  0.4,  0.0, 0.1,  -0.2, 0.0};
constexpr std::array<double, 20> kStrand = {-0.5, -0.3, -0.1, 0.4, 0.8, 0.5, 0.8, -0.8, 0.2, -0.6,
                                            -0.4, 0.2,  -0.2, -0.3, 0.0, 0.0, 0.0, 0.6, 0.6, 0.5};

// Rounded to `decimals`, right-justified in `width`; a rounded zero is written without a sign.
std::string num(double v, int width, int decimals) {
  double scale = 1.0;
  for (int k = 0; k < decimals; ++k) scale *= 10.0;
  double r = std::round(v * scale) / scale;
  if (r == 0.0) r = 0.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, r);
  return buf;
}

void line(std::string& out, const std::string& text) {
  out += text;
  out += '\n';
}

double positive(double v) { return v > 0.0 ? v : 0.0; }

// ---- contact.comm ----

std::string contact() {
  std::string out;
  line(out, "mean side-chain contact distance (A), rows and columns GLY ALA ... TRP");
  for (int r = 0; r < 20; ++r) {
    std::string s = kTypes[r];
    for (int c = 0; c < 20; ++c) s += num(contact_distance(r, c, 1), 6, 2);
    line(out, s);
  }
  line(out, "standard deviation of the contact distance (A)");
  for (int r = 0; r < 20; ++r) {
    std::string s = kTypes[r];
    for (int c = 0; c < 20; ++c) s += num(0.6 + 0.1 * (kOffset[r] + kOffset[c]), 6, 2);
    line(out, s);
  }
  return out;
}

// ---- profile3.comm ----

// Environment energy of a residue of type t with np parallel, nm perpendicular and na antiparallel
// side-chain contacts: hydrophobic residues gain with burial, polar and charged ones lose, and a
// residue crowded beyond what its size holds pays for every further contact.
double env_energy(int t, int np, int nm, int na) {
  const double n = np + nm + na;
  const double weighted = 1.0 * na + 0.9 * nm + 0.8 * np;
  const double capacity = 6.0 + 1.5 * kOffset[t];
  const double over = positive(n - capacity);
  double e = -0.35 * kHydro[t] * (weighted - 3.0) + 0.04 * over * over;
  return std::max(-2.5, std::min(3.0, e));
}

std::string profile3() {
  std::string out;
  for (int t = 0; t < 20; ++t) {
    line(out, std::string(kTypes[t]) + " environment energy: block per perpendicular count 0..8, row per antiparallel count 0..8, column per parallel count 0..8");
    for (int m = 0; m <= 8; ++m) {
      for (int a = 0; a <= 8; ++a) {
        std::string s;
        for (int p = 0; p <= 8; ++p) s += num(env_energy(t, p, m, a), 6, 2);
        line(out, s);
      }
      line(out, "");
    }
    line(out, "");
  }
  return out;
}

// ---- quasi3.comm ----

// Pair energy of two residue types in contact: hydrophobic pairs attract, a hydrophobic residue
// against a polar one repels a little, like charges repel and opposite charges attract, polar
// pairs attract weakly; two cysteines and two aromatics attract a little more. Packing of the
// side chains by orientation class scales it (1 parallel, 2 perpendicular, 3 antiparallel).
double pair_energy(int r, int c, int cls) {
  const double hr = kHydro[r], hc = kHydro[c];
  double e = -1.2 * positive(hr) * positive(hc);
  e += 0.35 * (positive(hr) * positive(-hc) + positive(-hr) * positive(hc));
  e += 0.6 * kCharge[r] * kCharge[c];
  e -= 0.3 * positive(-hr) * positive(-hc);
  if (r == CYS && c == CYS) e -= 0.6;
  const bool ar = r == PHE || r == TYR || r == TRP || r == HIS;
  const bool ac = c == PHE || c == TYR || c == TRP || c == HIS;
  if (ar && ac) e -= 0.2;
  static constexpr std::array<double, 4> kClassScale = {0.0, 1.0, 0.85, 0.9};
  return e * kClassScale[static_cast<std::size_t>(cls)];
}

std::string quasi3() {
  static constexpr std::array<const char*, 4> kClass = {"", "parallel", "perpendicular", "antiparallel"};
  std::string header = "    ";
  for (int c = 0; c < 20; ++c) header += std::string("  ") + kTypes[c];
  std::string out;
  for (int kind = 0; kind < 2; ++kind) {
    for (int cls = 1; cls <= 3; ++cls) {
      line(out, kind == 0 ? std::string("pair energy of side chains in contact, ") + kClass[cls] + " class"
                          : std::string("side-chain contact distance (A), ") + kClass[cls] + " class");
      line(out, header);
      for (int r = 0; r < 20; ++r) {
        std::string s = std::string(kTypes[r]) + " ";
        for (int c = 0; c < 20; ++c)
          s += num(kind == 0 ? pair_energy(r, c, cls) : contact_distance(r, c, cls), 5, 1);
        line(out, s);
      }
    }
  }
  return out;
}

// ---- sidechain.comm ----

// Directions of the side-chain centre in the local frame (along the chain, normal, bisector) for a
// sharp bond angle (helix-like, below 105 degrees) and a wide one (extended), and the C-beta
// displacement for the two.
constexpr std::array<double, 3> kDirSharp = {0.15, -0.55, 0.82};
constexpr std::array<double, 3> kDirWide = {0.0, -0.40, 0.92};
constexpr std::array<double, 3> kCbSharp = {0.22, -1.11, 1.00};
constexpr std::array<double, 3> kCbWide = {0.10, -0.74, 1.32};

std::string displacement(const std::array<double, 3>& dir, double length) {
  const double n = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  std::string s;
  for (double v : dir) s += num(v / n * length, 7, 3);
  return s;
}

std::string sidechain() {
  std::string out;
  for (int t = 0; t < 20; ++t) {
    line(out, std::string(kTypes[t]) + " side-chain centre (A): bond angle below 105, then 105 or more");
    line(out, displacement(kDirSharp, kOffset[t]) + displacement(kDirWide, kOffset[t]));
  }
  for (int t = 0; t < 20; ++t) {
    line(out, std::string(kTypes[t]) + " C-beta (A): bond angle below 105, then 105 or more");
    line(out, displacement(kCbSharp, 1.53) + displacement(kCbWide, 1.53));
  }
  return out;
}

// ---- r13.comm, r14*.comm, r15*.comm ----

// Scores of i,i+2 distances: helix formers prefer the close triple of a helix or turn (below 6 A),
// strand formers the open triple of an extended chain.
std::string r13() {
  std::string out;
  for (int r = 0; r < 20; ++r)
    for (int s = 0; s < 20; ++s) {
      line(out, std::string(kTypes[r]) + " " + kTypes[s]);
      const double a = 0.5 * (kHelix[r] + kHelix[s]), b = 0.5 * (kStrand[r] + kStrand[s]);
      const double near = -0.3 * a + 0.2 * b;
      line(out, num(near, 7, 2) + num(-near, 7, 2));
    }
  return out;
}

enum class Kind { general, helix, strand };

// Score of an i,i+3 signed bin (-12..-1, 1..12; bin n covers n-1..n A, negative = left-handed) for
// a quadruple whose middle residues have mean helix propensity a and strand propensity b. A
// right-handed helix puts d(i,i+3) near 5.0-5.3 A (bin +6), a strand near 10 A (bins 10, 11).
double e14_score(Kind k, int bin, double a, double b) {
  const int n = bin < 0 ? -bin : bin;
  const bool right = bin > 0;
  if (n <= 3) return 2.0;
  if (n == 4) return k == Kind::general ? 1.0 : 1.2;
  // Helix-like bins 5..7, right-handed, and strand-like bins 10..12 of either hand.
  static constexpr std::array<double, 13> kGenRight = {0, 0, 0, 0, 0, -0.3, -0.8, -0.3, 0.0, 0.1, -0.4, -0.5, -0.3};
  static constexpr std::array<double, 13> kGenLeft = {0, 0, 0, 0, 0, 0.6, 0.5, 0.2, 0.1, 0.1, -0.4, -0.5, -0.3};
  static constexpr std::array<double, 13> kHelRight = {0, 0, 0, 0, 0, -0.8, -1.8, -0.6, 0.2, 0.4, 0.5, 0.6, 0.6};
  static constexpr std::array<double, 13> kHelLeft = {0, 0, 0, 0, 0, 1.0, 1.0, 1.0, 0.6, 0.6, 0.5, 0.5, 0.5};
  static constexpr std::array<double, 13> kStrRight = {0, 0, 0, 0, 0, 0.4, 0.3, 0.2, 0.0, -0.3, -0.8, -1.0, -0.6};
  static constexpr std::array<double, 13> kStrLeft = {0, 0, 0, 0, 0, 0.6, 0.6, 0.6, 0.0, -0.3, -0.8, -1.0, -0.6};
  const auto i = static_cast<std::size_t>(n);
  double v = 0.0;
  switch (k) {
    case Kind::general: v = right ? kGenRight[i] : kGenLeft[i]; break;
    case Kind::helix: v = right ? kHelRight[i] : kHelLeft[i]; break;
    case Kind::strand: v = right ? kStrRight[i] : kStrLeft[i]; break;
  }
  if (v < 0.0) {
    const bool helical = right && n <= 7;
    const double prop = helical ? a : b;
    v *= 1.0 + (k == Kind::general ? 0.6 : 0.4) * prop;
  }
  return v;
}

// Score of an i,i+4 bin (1..16; bin n covers n-1..n A): a helix puts d(i,i+4) near 6.2 A (bin 7),
// a strand near 13 A (bins 13, 14).
double e15_score(Kind k, int n, double a, double b) {
  static constexpr std::array<double, 17> kGen = {0, 2.0, 2.0, 2.0, 2.0, 0.6, -0.2, -0.7, -0.3, 0.0,
                                                  0.1, 0.1, -0.1, -0.4, -0.5, -0.3, 0.0};
  static constexpr std::array<double, 17> kHel = {0, 2.0, 2.0, 2.0, 2.0, 0.8, -0.6, -1.6, -0.6, 0.2,
                                                  0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4};
  static constexpr std::array<double, 17> kStr = {0, 2.0, 2.0, 2.0, 2.0, 1.0, 0.5, 0.5, 0.5, 0.3,
                                                  0.0, -0.2, -0.5, -0.9, -1.0, -0.6, -0.2};
  const auto i = static_cast<std::size_t>(n);
  double v = k == Kind::general ? kGen[i] : k == Kind::helix ? kHel[i] : kStr[i];
  if (v < 0.0) v *= 1.0 + (k == Kind::general ? 0.6 : 0.4) * (n <= 9 ? a : b);
  return v;
}

// Each group: title, then the values, eight to a record.
std::string local_table(int values, double (*score)(Kind, int, double, double), Kind k) {
  std::string out;
  for (int r = 0; r < 20; ++r)
    for (int s = 0; s < 20; ++s) {
      line(out, std::string(kTypes[r]) + " " + kTypes[s]);
      const double a = 0.5 * (kHelix[r] + kHelix[s]), b = 0.5 * (kStrand[r] + kStrand[s]);
      std::string rec;
      for (int v = 1; v <= values; ++v) {
        // i,i+3 groups: values 1..12 are bins -12..-1, values 13..24 bins 1..12.
        const int bin = values == 24 ? (v <= 12 ? v - 13 : v - 12) : v;
        rec += num(score(k, bin, a, b), 7, 2);
        if (v % 8 == 0) {
          line(out, rec);
          rec.clear();
        }
      }
    }
  return out;
}

}  // namespace

std::string fixed_number(double v, int width, int decimals) { return num(v, width, decimals); }

double hydrophobicity(int type) { return kHydro.at(static_cast<std::size_t>(type)); }
double charge(int type) { return kCharge.at(static_cast<std::size_t>(type)); }
double sidechain_offset(int type) { return kOffset.at(static_cast<std::size_t>(type)); }

double contact_distance(int row, int col, int cls) {
  static constexpr std::array<double, 4> kClassScale = {0.0, 1.0, 0.97, 0.94};
  const double d = 4.0 + 0.52 * (kOffset.at(static_cast<std::size_t>(row)) + kOffset.at(static_cast<std::size_t>(col)));
  return d * kClassScale.at(static_cast<std::size_t>(cls));
}

std::string table_text(std::string_view file) {
  if (file == "contact.comm") return contact();
  if (file == "profile3.comm") return profile3();
  if (file == "quasi3.comm") return quasi3();
  if (file == "sidechain.comm") return sidechain();
  if (file == "r13.comm") return r13();
  if (file == "r14.comm") return local_table(24, e14_score, Kind::general);
  if (file == "r14h.comm") return local_table(24, e14_score, Kind::helix);
  if (file == "r14e.comm") return local_table(24, e14_score, Kind::strand);
  if (file == "r15.comm") return local_table(16, e15_score, Kind::general);
  if (file == "r15h.comm") return local_table(16, e15_score, Kind::helix);
  if (file == "r15e.comm") return local_table(16, e15_score, Kind::strand);
  throw std::invalid_argument("no table file named " + std::string(file));
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void write_tables(const std::string& dir) {
  for (const char* f : kTableFiles) write_text(dir + "/" + f, table_text(f));
}

}  // namespace tablegen
