// Per-target input files: rmsinp, seq.stru, init.dat, ssdis.dat and in.dd, written from a Target.
#include <cmath>      // std::cos, std::sin
#include <cstdio>     // std::snprintf
#include <map>        // std::map
#include <stdexcept>  // std::invalid_argument

#include "tools/tablegen.h"

namespace tablegen {

// The five file names that write_inputs produces, listed in the order it writes them.
const std::array<const char*, 5> kInputFiles = {"rmsinp", "seq.stru", "init.dat", "ssdis.dat", "in.dd"};

namespace {

// Every input error in this file is raised here as std::invalid_argument, so callers catch a
// single type. The noreturn attribute lets helpers that return a value call it as their last step.
[[noreturn]] void fault(const std::string& what) { throw std::invalid_argument(what); }

// This is printf-style formatting into a std::string. snprintf stops at 255 characters plus the
// terminator, and each caller here formats only a few numbers.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// A field that must fit its columns exactly, or the text would not say what the target says.
std::string fitted(const std::string& s, std::size_t width, const std::string& what) {
  // For example, format("%8.3f", 12345.678) gives "12345.678", which is nine characters, so the
  // value is refused instead of running into the next column.
  if (s.size() != width) fault(what + " does not fit in " + std::to_string(width) + " columns: " + s);
  return s;
}

// This is the fixed-column coordinate of an ATOM line: eight columns with three decimals, which
// holds values from -999.999 to 9999.999.
std::string coord(double v, const std::string& what) { return fitted(format("%8.3f", v), 8, what); }

// A real for a free-form record: the shortest of six significant digits, always with a point or an
// exponent so that it reads as what it is.
std::string real(double v) {
  std::string s = format("%.6g", v);
  // For example, %.6g prints 3.0 as "3", which becomes "3.0". It prints 1e-7 as "1e-07", which
  // keeps its exponent. The 'n' in the search leaves "inf" and "nan" unchanged.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// One in.dd record: the values, then a comment naming them (the reader drops the rest of the line).
std::string record(const std::string& values, const char* comment) {
  std::string s = values;
  // Padding the values to 36 columns lines up the "!" comments. A longer value string is kept
  // whole, and the comment follows it directly.
  if (s.size() < 36) s.resize(36, ' ');
  return s + "  ! " + comment + "\n";
}

std::string reals(std::initializer_list<double> vs) {
  std::string s;
  for (double v : vs) {
    if (!s.empty()) s += ' ';
    s += real(v);
  }
  return s;
}

void check_name(const std::string& name, int i) {
  // seq.stru and init.dat put the name between fixed-width fields, so a name of any length other
  // than three would shift every column after it. Blanks, commas and tabs are refused as well.
  if (name.size() != 3 || name.find_first_of(" ,\t") != std::string::npos)
    fault("residue " + std::to_string(i) + ": name must be three characters without blanks: '" + name + "'");
}

}  // namespace

// This checks everything the writers depend on, so a faulty Target throws before write_inputs has
// written any file.
void check_target(const Target& t) {
  const int L = t.length();
  // The name is its own record in rmsinp. target_dir cuts set chain names to 10 characters so that
  // they pass this check.
  if (t.name.empty() || t.name.size() > 10 || t.name.find_first_of(" ,\t'\"") != std::string::npos)
    fault("target name must have 1 to 10 characters without blanks, commas or quotes: '" + t.name + "'");
  if (L < 1) fault("target has no residues");
  for (int i = 1; i <= L; ++i) check_name(t.residues[static_cast<std::size_t>(i - 1)], i);
  if (t.ss.empty()) fault("seq.stru needs at least one block");
  // Each block needs exactly one code per residue, because seq_stru_text pairs code i with residue
  // name i.
  for (std::size_t k = 0; k < t.ss.size(); ++k)
    if (static_cast<int>(t.ss[k].codes.size()) != L)
      fault("seq.stru block " + std::to_string(k + 1) + " has " + std::to_string(t.ss[k].codes.size()) +
            " codes for " + std::to_string(L) + " residues");
  if (t.structures.empty()) fault("init.dat needs at least one structure");
  // Atoms must name residues in 1..L, but they need not cover every residue. An --extended run
  // keeps only the three residues at each end.
  for (std::size_t s = 0; s < t.structures.size(); ++s)
    for (const CaAtom& a : t.structures[s].atoms)
      if (a.residue < 1 || a.residue > L)
        fault("init.dat structure " + std::to_string(s + 1) + ": residue " + std::to_string(a.residue) +
              " outside 1.." + std::to_string(L));
  if (t.restraints.empty()) fault("ssdis.dat needs at least one block");
  // The pair count is limited per block. The partner count is rebuilt for each block and counts
  // both ends of a pair, so a duplicated pair counts twice and a pair (5, 5) gives residue 5 two
  // partners.
  for (std::size_t b = 0; b < t.restraints.size(); ++b) {
    const auto& pairs = t.restraints[b].pairs;
    if (pairs.size() > 10000) fault("ssdis.dat block " + std::to_string(b + 1) + " holds more than 10000 pairs");
    std::map<int, int> partners;
    for (const auto& [i, j] : pairs) {
      for (int r : {i, j}) {
        if (r < 1 || r > L)
          fault("ssdis.dat block " + std::to_string(b + 1) + ": residue " + std::to_string(r) + " outside 1.." +
                std::to_string(L));
        if (++partners[r] > 20)
          fault("ssdis.dat block " + std::to_string(b + 1) + ": residue " + std::to_string(r) +
                " has more than 20 restraint partners");
      }
    }
  }
}

std::string rmsinp_text(const Target& t) {
  const int L = t.length();
  // rmsinp has three records. For L = 35 the first reads "    1   35" followed by its comment.
  std::string s = record(format("%5d%5d", 1, L), "residue range of the structure (not read)");
  s += record(format("%5d", L), "chain length L");
  s += record(t.name, "target name");
  return s;
}

std::string seq_stru_text(const Target& t) {
  std::string s;
  for (std::size_t k = 0; k < t.ss.size(); ++k) {
    const SsBlock& b = t.ss[k];
    // A number of 0 means that position decides, so block k is written as k+1. init_dat_text and
    // ssdis_text follow the same rule.
    const int number = b.number != 0 ? b.number : static_cast<int>(k) + 1;
    s += format("%5d", number) + "   block: residue, name, secondary structure (2 helix, 4 strand, 1 coil)\n";
    for (std::size_t i = 0; i < b.codes.size(); ++i) {
      const int r = static_cast<int>(i) + 1;
      // This repeats the bounds check that check_target makes, so the function does not index past
      // the residues when it is called on its own.
      if (i >= t.residues.size()) fault("seq.stru block " + std::to_string(k + 1) + " has more codes than residues");
      const std::string& name = t.residues[i];
      check_name(name, r);
      // Each line holds the residue number in five columns, three blanks, the name, and the code
      // in five columns, for example "    1   MET    2" for a helix residue.
      s += fitted(format("%5d", r), 5, "residue number") + "   " + name +
           fitted(format("%5d", b.codes[i]), 5, "secondary-structure code") + "\n";
    }
  }
  return s;
}

std::string init_dat_text(const Target& t) {
  // init.dat holds the number of structures. Each structure then has a header (atom count, rmsd,
  // index), its CA lines, and a closing TER.
  std::string s = record(format("%5d", static_cast<int>(t.structures.size())), "number of structures");
  for (std::size_t k = 0; k < t.structures.size(); ++k) {
    const Structure& st = t.structures[k];
    const int index = st.index != 0 ? st.index : static_cast<int>(k) + 1;
    // For example, 35 atoms, rmsd 0 and index 1 give "   35    0.000    1".
    s += format("%5d %8.3f %4d", static_cast<int>(st.atoms.size()), st.rmsd, index) + "\n";
    int serial = 0;
    for (const CaAtom& a : st.atoms) {
      const auto ri = static_cast<std::size_t>(a.residue - 1);
      // A residue outside the chain (a faulty fixture on purpose) is written with a name of its own.
      const std::string name = a.residue >= 1 && ri < t.residues.size() ? t.residues[ri] : "UNK";
      // "UNK" passes this check. Names taken from the chain were already checked by check_target.
      check_name(name, a.residue);
      ++serial;
      const std::string what = "structure " + std::to_string(k + 1) + " residue " + std::to_string(a.residue);
      // Serial numbers restart at 1 in each structure and wrap modulo 100000 to keep within five
      // columns. The chain letter is always A. A residue number above 9999 is refused by fitted.
      s += "ATOM  " + format("%5d", serial % 100000) + "  CA  " + name + " A" +
           fitted(format("%4d", a.residue), 4, what + " number") + "    " + coord(a.x, what + " x") +
           coord(a.y, what + " y") + coord(a.z, what + " z") + "\n";
    }
    s += "TER\n";
  }
  return s;
}

std::string ssdis_text(const Target& t) {
  std::string s;
  for (std::size_t k = 0; k < t.restraints.size(); ++k) {
    const RestraintBlock& b = t.restraints[k];
    const int index = b.index != 0 ? b.index : static_cast<int>(k) + 1;
    // Each block starts with a line giving its pair count and template index. One "%5d%5d" line
    // per pair follows.
    s += format("%5d%5d", static_cast<int>(b.pairs.size()), index) + "   pairs, template index\n";
    for (const auto& [i, j] : b.pairs) s += format("%5d%5d", i, j) + "\n";
  }
  return s;
}

// Counting records from 1, hba is record 8 and weight is record 15. in_dd_weight and
// kFittedWeights use these numbers, so adding or moving a record here changes what they refer to.
std::string in_dd_text(const RunParams& p) {
  const auto& w = p.move_weights;
  std::string s;
  s += record(real(p.hour_max), "hour_max: processor-time budget in hours");
  s += record(format("%d %d %d %d %d", p.random_seed, p.ncycle, p.N_swap, p.N_rep, p.iter),
              "random_seed ncycle N_swap N_rep iter");
  // The first nine entries of move_weights fill this record.
  s += record(reals({w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]}),
              "move weights w1..w8 (move2 move3s move3d move4s move4d move5s move5d move6), w10 (chain ends)");
  // end_max is an integer between reals, so it is formatted with %d and spaced by hand. The same
  // applies to the integers in the next records.
  s += record(reals({p.t_max, p.t_min, p.dmin2, p.looks2, p.looks3}) + format(" %d ", p.end_max) + real(p.defoangle),
              "t_max t_min dmin2 (squared lattice units) looks2 looks3 end_max defoangle");
  s += record(reals({p.shift0, p.angle0}) + format(" %d %d", p.min_aligned_seg, p.bigbond2),
              "shift0 angle0 (radians) min_aligned_seg bigbond");
  s += record(format("%d ", p.n_bins) + real(p.bin_width) + format(" %d", p.per_bin), "n_bins bin_width per_bin");
  s += record(format("%d %d %d %d", p.initialinput, p.tfirst, p.tlast, p.ssp),
              "initialinput (1 or less: normal mode) tfirst tlast (unused)");
  const auto& a = p.hba;
  const auto& b = p.hbb;
  s += record(reals({a[0], a[1], a[2], a[3], a[4], a[5]}),
              "hba: helix hydrogen bond weight, r2 bound, normal, bisector and direction cosine bounds, geometry bound");
  s += record(reals({b[0], b[1], b[2], b[3], b[4], b[5]}),
              "hbb: strand hydrogen bond weight, r2 bound, normal, bisector and direction cosine bounds, geometry bound");
  s += record(reals({p.energy5, p.pair1_1, p.shortcom1, p.energy7}),
              "weights: side-chain repulsion, pair energy, cooperativity, parallel packing");
  s += record(reals({p.energy6, p.pair1_2}), "weights: non-parallel packing, side-chain clash count");
  s += record(reals({p.rec12_unused, p.energy2, p.shortcom2, p.shortcom3, p.shortcom4}),
              "(unused), weights: normal/bisector alignment, i,i+2 i,i+3 i,i+4 scores");
  s += record(reals({p.energy3, p.energy4, p.distres2}),
              "weights: zig-zag penalty, helix/strand targets, local helix/strand bonus");
  s += record(reals({p.w_env, p.w_co, p.w_ncont}), "w_env w_co w_ncont: environment, contact order, contact number");
  s += record(real(p.weight), "weight: overall restraint weight");
  s += record(reals({p.ats_hi, p.ats_lo}), "ats_hi ats_lo: ends of the divisor ladder");
  s += record(reals({p.atts_hi, p.atts_lo}), "atts (unused)");
  s += record(format("%d", p.nana1), "nana1 (unused)");
  s += record(format("%d ", p.stick1_m1) + real(p.stick1_m2) + format(" %d ", p.stick1_m3) + real(p.stick1_m4),
              "stick1: reference distance switch and weight, reference fit switch and weight");
  s += record(format("%d", p.ltype), "ltype: 1 for the 312-vector lattice, otherwise 416");
  return s;
}

// This returns a reference to the field that in.dd record `record`, value `value` (both counted
// from 1) is written from, so a caller can set it in place. For example, (14, 2) is p.w_co.
double& in_dd_weight(RunParams& p, int record, int value) {
  const auto bad = [&]() -> double& {
    fault("in.dd record " + std::to_string(record) + " has no weight " + std::to_string(value));
  };
  // `value` picks from the listed addresses counting from 1. (15, 2) throws, because record 15
  // lists one weight.
  const auto pick = [&](std::initializer_list<double*> values) -> double& {
    if (value < 1 || value > static_cast<int>(values.size())) return bad();
    return *values.begin()[value - 1];
  };
  // Only records 8 to 15 hold weights. Any other record number throws.
  switch (record) {
    case 8:
      if (value < 1 || value > 6) return bad();
      return p.hba[static_cast<std::size_t>(value - 1)];
    case 9:
      if (value < 1 || value > 6) return bad();
      return p.hbb[static_cast<std::size_t>(value - 1)];
    case 10: return pick({&p.energy5, &p.pair1_1, &p.shortcom1, &p.energy7});
    case 11: return pick({&p.energy6, &p.pair1_2});
    case 12: return pick({&p.rec12_unused, &p.energy2, &p.shortcom2, &p.shortcom3, &p.shortcom4});
    case 13: return pick({&p.energy3, &p.energy4, &p.distres2});
    case 14: return pick({&p.w_env, &p.w_co, &p.w_ncont});
    case 15: return pick({&p.weight});
    default: return bad();
  }
}

// Everything is validated before the first write. The callers create dir before calling this.
void write_inputs(const std::string& dir, const Target& t) {
  check_target(t);
  write_text(dir + "/rmsinp", rmsinp_text(t));
  write_text(dir + "/seq.stru", seq_stru_text(t));
  write_text(dir + "/init.dat", init_dat_text(t));
  write_text(dir + "/ssdis.dat", ssdis_text(t));
  write_text(dir + "/in.dd", in_dd_text(t.params));
}

// The tables and the five inputs go into the same directory.
void write_example(const std::string& dir, const Target& t) {
  write_tables(dir);
  write_inputs(dir, t);
}

// Position k in the letter string picks kTypes[k], the same pairing that letter() in make_tables
// uses in reverse. A lowercase or unlisted letter throws.
std::vector<std::string> residues_from_letters(std::string_view letters) {
  static constexpr std::string_view kLetters = "GASCVTIPMDNLKEQRHFYW";
  std::vector<std::string> out;
  for (char c : letters) {
    const std::size_t k = kLetters.find(c);
    if (k == std::string_view::npos) fault(std::string("no residue type for the letter '") + c + "'");
    out.emplace_back(kTypes[k]);
  }
  return out;
}

// Each residue turns 100 degrees on a circle of radius 2.3 and rises 1.5. For example, first+3
// sits at 300 degrees with z = 4.5. If last < first, the result is empty.
std::vector<CaAtom> ideal_helix(int first, int last) {
  constexpr double kPi = 3.14159265358979323846;
  std::vector<CaAtom> out;
  for (int i = first; i <= last; ++i) {
    const double turn = (i - first) * 100.0 * kPi / 180.0;
    out.push_back({i, 2.3 * std::cos(turn), 2.3 * std::sin(turn), 1.5 * (i - first)});
  }
  return out;
}

std::vector<CaAtom> ideal_strand(int first, int last) {
  // Half the rise of a bond across the zig-zag: 3.8^2 = 3.3^2 + (2h)^2.
  const double h = 0.5 * std::sqrt(3.8 * 3.8 - 3.3 * 3.3);
  std::vector<CaAtom> out;
  // The first residue sits at y = -h, and the sign alternates after that. h is about 0.942, so
  // each bond is 3.8 long.
  for (int i = first; i <= last; ++i) out.push_back({i, 3.3 * (i - first), (i - first) % 2 ? h : -h, 0.0});
  return out;
}

// This builds one restraint block, one seq.stru block and one structure, each numbered 0 so that
// the writers number them by position.
Target make_target(std::string name, std::vector<std::string> residues, std::vector<int> codes,
                   std::vector<CaAtom> atoms) {
  Target t;
  t.name = std::move(name);
  t.residues = std::move(residues);
  // restraint_pairs reads atoms and codes here, before the next two lines move them away. Running
  // this line later would pass it emptied vectors.
  t.restraints.push_back({restraint_pairs(atoms, codes), 0});
  t.ss.push_back({std::move(codes), 0});
  t.structures.push_back({std::move(atoms), 0.0, 0});
  return t;
}

}  // namespace tablegen
