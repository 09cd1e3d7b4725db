// The energy term by term (term_table.h). Every column is evaluated by the program's own energy
// functions: the long-range sums by one ehb call each with that term's weight alone set to 1 (and,
// for the pair energy by class, with the per-pair table holding that class alone), the short-range
// sums from eshort's per-term record, once per table kind with the i,i+3 and i,i+4 rows of the
// other kinds set to zero. So a column is exactly the sum its weight multiplies in the program.
#include "tools/term_table.h"

#include <cmath>    // std::fabs, std::lround
#include <cstdlib>  // std::strtod
#include <utility>  // std::swap

#include "textio/error.h"
#include "torvel/core/index.h"
#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/long_range.h"
#include "torvel/energy/short_range.h"
#include "torvel/energy/terms.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

namespace tablegen {

using torvel::at;

const std::array<TermColumn, kTermColumns> kTermTable = {{
    {"repulsion", 10, 1, "", "side-chain/alpha-carbon repulsion"},
    {"pair_parallel", 10, 2, "quasi3.comm:parallel", "pair energies of parallel contacts"},
    {"pair_perpendicular", 10, 2, "quasi3.comm:perpendicular", "pair energies of perpendicular contacts"},
    {"pair_antiparallel", 10, 2, "quasi3.comm:antiparallel", "pair energies of antiparallel contacts"},
    {"pair_offset", 10, 2, "", "-0.25 per contact of residues more than 4 apart (the reader's offset)"},
    {"cooperativity", 10, 3, "r15*.comm squared", "cooperativity (products of smoothed i,i+4 scores)"},
    {"packing_parallel", 10, 4, "", "packing of parallel pairs"},
    {"packing_nonparallel", 11, 1, "", "packing of non-parallel pairs"},
    {"clash", 11, 2, "", "side-chain contacts inside the lower bound"},
    {"alignment", 12, 2, "", "normal/bisector alignment"},
    {"i2", 12, 3, "r13.comm", "i,i+2 scores"},
    {"i3_general", 12, 4, "r14.comm", "i,i+3 scores, general table"},
    {"i3_helix", 12, 4, "r14h.comm", "i,i+3 scores, helix table"},
    {"i3_strand", 12, 4, "r14e.comm", "i,i+3 scores, strand table (x1.5 by the reader)"},
    {"i4_general", 12, 5, "r15.comm", "i,i+4 scores, general table"},
    {"i4_helix", 12, 5, "r15h.comm", "i,i+4 scores, helix table"},
    {"i4_strand", 12, 5, "r15e.comm", "i,i+4 scores, strand table (x1.5 by the reader)"},
    {"zigzag", 13, 1, "", "zig-zag penalty"},
    {"targets", 13, 2, "", "helix (i,i+7) and strand (i,i+6) distance targets"},
    {"bonus", 13, 3, "", "local helix/strand bonus"},
    {"environment", 14, 1, "profile3.comm", "environment energies of residues with every count 0..8"},
    {"environment_off", 14, 1, "", "2.0 per residue with a contact count outside 0..8"},
    {"contact_order", 14, 2, "", "|mean contact separation - target|"},
    {"contact_number", 14, 3, "", "|contacts - 1.5 L|"},
    {"restraints", 15, 1, "", "2.7 x restraint deviations (set_common: rcn1 = 2.7 x record 15)"},
    {"hb_helix", 8, 1, "", "helix hydrogen bonds"},
    {"hb_strand", 9, 1, "", "strand hydrogen bonds"},
    {"reference_distance", 19, 2, "", "distances to init.dat's positions (record 19 switch 1 on)"},
    {"reference_fit", 19, 4, "", "squared RMSD to init.dat's positions (record 19 switch 3 on)"},
}};

namespace {

// Column indices the evaluator fills by name.
enum Column {
  kRepulsion, kPairParallel, kPairPerpendicular, kPairAntiparallel, kPairOffset, kCooperativity,
  kPackingParallel, kPackingNonparallel, kClash, kAlignment, kI2, kI3General, kI3Helix, kI3Strand,
  kI4General, kI4Helix, kI4Strand, kZigzag, kTargets, kBonus, kEnvironment, kEnvironmentOff,
  kContactOrder, kContactNumber, kRestraints, kHbHelix, kHbStrand, kReferenceDistance, kReferenceFit
};

// The weight that multiplies a column, found by the column's in.dd record and value.
float& column_weight(torvel::RunConfig& c, int column) {
  const TermColumn& t = kTermTable[static_cast<std::size_t>(column)];
  return torvel::term_weight(c, t.record, t.value);
}

constexpr int kLongColumns[] = {kRepulsion,       kPairParallel,       kPairPerpendicular, kPairAntiparallel,
                                kPairOffset,      kCooperativity,      kPackingParallel,   kPackingNonparallel,
                                kClash,           kHbHelix,            kHbStrand};

bool all_are(const std::vector<int>& s, int first, int last, int code) {
  for (int i = first; i <= last; ++i)
    if (s[at(i)] != code) return false;
  return true;
}

}  // namespace

TermEvaluator::TermEvaluator(torvel::Model& m) : m_(m) {
  using torvel::kHelix;
  using torvel::kStrand;
  if (m.cfg.initialinput > 1)
    throw textio::InputError(m.files.in_dd.name(), 0, "a normal-mode run (record 7: initialinput 1 or less)");
  torvel::Tables& tab = m.tab;
  const int L = m.cfg.L;
  const std::vector<int>& type = m.seq.res_type;
  const std::vector<int>& s = m.seq.sec_pred;

  // Pair tables: each class alone without the reader's offset, and the offset alone (-0.25 for
  // residues more than 4 apart). The run's table must be the one the reader makes from quasi3.comm
  // alone: per-target matrices (fort.25) mix in values no table scale reaches.
  pair_run_ = tab.pair_data;
  for (auto& v : pair_class_) v.assign(pair_run_.size(), 0.0f);
  pair_far_.assign(pair_run_.size(), 0.0f);
  for (int i = 1; i <= L; ++i)
    for (int j = 1; j <= L; ++j) {
      const std::size_t k = tab.pair_index(i, j) * 3;
      const bool far = (i > j ? i - j : j - i) > 4;
      for (int cls = 1; cls <= 3; ++cls) {
        const float p = tab.pmf(type[at(i)], type[at(j)], cls);
        if (pair_run_[k + at(cls - 1)] != p - (far ? 0.25f : 0.0f))
          throw textio::InputError(m.files.path("fort.25"), 0, "no per-target pair energies (an empty or absent file)");
        pair_class_[cls - 1][k + at(cls - 1)] = p;
        pair_far_[k + at(cls - 1)] = far ? -0.25f : 0.0f;
      }
    }

  // Local tables by kind, as the readers choose a position's table: i,i+3 helix or strand when the
  // quadruple i..i+3 shares the code, i,i+4 when the three middle residues do.
  e14_run_ = tab.e14_data;
  e15_run_ = tab.e15_data;
  for (int k = 0; k < 3; ++k) {
    e14_kind_[k].assign(e14_run_.size(), 0.0f);
    e15_kind_[k].assign(e15_run_.size(), 0.0f);
  }
  for (int i = 1; i <= L - 3; ++i) {
    const bool hx = s[at(i + 1)] == kHelix && all_are(s, i, i + 3, kHelix);
    const bool st = s[at(i + 1)] == kStrand && all_are(s, i, i + 3, kStrand);
    const int k = st ? 2 : hx ? 1 : 0;
    for (int b = 0; b < torvel::Tables::kE14Bins; ++b) {
      const std::size_t u = at(i * torvel::Tables::kE14Bins + b);
      e14_kind_[k][u] = e14_run_[u];
    }
  }
  for (int i = 1; i <= L - 4; ++i) {
    const bool hx = all_are(s, i + 1, i + 3, kHelix);
    const bool st = all_are(s, i + 1, i + 3, kStrand);
    const int k = st ? 2 : hx ? 1 : 0;
    for (int b = 0; b < torvel::Tables::kE15Bins; ++b) {
      const std::size_t u = at(i * torvel::Tables::kE15Bins + b);
      e15_kind_[k][u] = e15_run_[u];
    }
  }
}

double TermEvaluator::weight(int k) const {
  torvel::RunConfig& c = m_.cfg;
  // The reference terms count only while record 19 switches them on.
  if (k == kReferenceDistance && c.stick1.m1 != 1) return 0.0;
  if (k == kReferenceFit && c.stick1.m3 != 1) return 0.0;
  return column_weight(c, k);
}

// One long-range sum: ehb over the whole chain with every long-range weight 0 but the column's.
float TermEvaluator::long_range(int column) {
  torvel::RunConfig& c = m_.cfg;
  torvel::Bookkeeping& bk = m_.bk;
  const torvel::RunConfig kept = c;
  const float kept_pen = m_.tpl.expand_pen;
  for (int k : kLongColumns) column_weight(c, k) = 0.0f;
  m_.tpl.expand_pen = 0.0f;
  column_weight(c, column) = 1.0f;
  std::vector<float>* pair = column == kPairParallel        ? &pair_class_[0]
                             : column == kPairPerpendicular ? &pair_class_[1]
                             : column == kPairAntiparallel  ? &pair_class_[2]
                             : column == kPairOffset        ? &pair_far_
                                                            : nullptr;
  if (pair != nullptr) std::swap(m_.tab.pair_data, *pair);
  // A whole-chain call counts from zero, as the total's does.
  bk.n_cont0 = 0;
  bk.sum_sep0 = 0;
  for (int i = 1; i <= c.L; ++i) bk.n_env[at(i)] = {0, 0, 0, 0};
  const float v = torvel::ehb(m_, 1, c.L, 1);
  if (pair != nullptr) std::swap(m_.tab.pair_data, *pair);
  c = kept;
  m_.tpl.expand_pen = kept_pen;
  return v;
}

float TermEvaluator::evaluate(std::vector<double>& col) {
  torvel::Model& m = m_;
  const int L = m.cfg.L;
  col.assign(kTermColumns, 0.0);
  const float total = torvel::energy_tot(m);

  // What the total's whole-chain count left: contacts, separations, per-residue class counts.
  const torvel::Bookkeeping& bk = m.bk;
  const float n = static_cast<float>(bk.n_cont);
  col[kContactOrder] = std::fabs(static_cast<float>(bk.sum_sep) / (n + 0.00001f) - m.tab.co_ref);
  col[kContactNumber] = std::fabs(n - m.cfg.ncont_ref);
  for (int i = 1; i <= L; ++i) {
    const auto& c = bk.n_env[at(i)];
    const int np = c[torvel::kParallel], nm = c[torvel::kPerpendicular], na = c[torvel::kAntiparallel];
    const float e = m.tab.env_e(m.seq.res_type[at(i)], np, nm, na);
    const bool on_table = np >= 0 && nm >= 0 && na >= 0 && np <= 8 && nm <= 8 && na <= 8;
    col[on_table ? kEnvironment : kEnvironmentOff] += e;
  }

  for (int k : kLongColumns) col[at(k)] = long_range(k);

  // Short range: one whole-chain call per table kind (the burial factors come from the centroid
  // the last long-range call set, the chain's own).
  for (int k = 0; k < 3; ++k) {
    std::swap(m.tab.e14_data, e14_kind_[k]);
    std::swap(m.tab.e15_data, e15_kind_[k]);
    (void)torvel::eshort(m, 1, L, 10);
    std::swap(m.tab.e14_data, e14_kind_[k]);
    std::swap(m.tab.e15_data, e15_kind_[k]);
    const torvel::ShortTerms& t = m.esh.terms;
    col[at(kI3General + k)] = t.e14;
    col[at(kI4General + k)] = t.e15;
    if (k > 0) continue;
    col[kRestraints] = 2.7 * static_cast<double>(t.ss) + 5.0 * static_cast<double>(t.f);
    col[kI2] = t.e13;
    col[kBonus] = t.b;
    col[kAlignment] = t.a;
    col[kZigzag] = t.z;
    col[kTargets] = t.t;
    col[kReferenceDistance] = t.g;
    col[kReferenceFit] = t.h;
  }
  return total;
}

TrajectoryReader::TrajectoryReader(const std::string& path, int L) : path_(path), in_(path), L_(L) {
  if (!in_) throw textio::InputError(path, 0, "a trajectory file that can be read");
}

bool TrajectoryReader::getline() {
  if (!std::getline(in_, text_)) return false;
  ++line_;
  return true;
}

bool TrajectoryReader::next(std::vector<int>& x, std::vector<int>& y, std::vector<int>& z, double& energy,
                            int& cycle) {
  if (!getline()) return false;
  if (text_.empty() && in_.peek() == std::char_traits<char>::eof()) return false;
  const auto field = [&](std::size_t from, std::size_t width, const char* what) {
    if (text_.size() < from + width) throw textio::InputError(path_, line_, what);
    const std::string f = text_.substr(from, width);
    char* end = nullptr;
    const double v = std::strtod(f.c_str(), &end);
    while (end != nullptr && *end == ' ') ++end;
    if (end == f.c_str() || end == nullptr || *end != '\0') throw textio::InputError(path_, line_, what);
    return v;
  };
  const double n = field(0, 8, "a frame header: the chain length L in columns 1-8");
  if (static_cast<int>(n) != L_)
    throw textio::InputError(path_, line_, "a frame of the run's " + std::to_string(L_) + " residues");
  energy = field(9, 10, "a frame header: the energy in columns 10-19");
  cycle = static_cast<int>(field(19, 8, "a frame header: the cycle in columns 20-27"));
  for (int i = 1; i <= L_; ++i) {
    if (!getline()) throw textio::InputError(path_, line_ + 1, "residue " + std::to_string(i) + " of the frame");
    int* dest[3] = {&x[at(i)], &y[at(i)], &z[at(i)]};
    for (std::size_t k = 0; k < 3; ++k) {
      const double v = field(11 * k, 10, "x, y, z in columns 1-10, 12-21, 23-32") / 0.87;
      const long r = std::lround(v);
      // Frames hold lattice coordinates times 0.87 to three decimals.
      if (std::fabs(v - static_cast<double>(r)) > 0.01)
        throw textio::InputError(path_, line_, "a lattice position (a multiple of 0.87 Angstrom)");
      *dest[k] = static_cast<int>(r);
    }
  }
  ++frame_;
  return true;
}

}  // namespace tablegen
