// Deriving a target from a structure: alpha carbons of a PDB text, secondary structure from
// alpha-carbon geometry, and the restraint pairs between secondary-structure residues.
#include <algorithm>  // std::min
#include <cmath>      // std::sqrt
#include <map>        // std::map
#include <optional>   // std::optional
#include <stdexcept>  // std::invalid_argument

#include "tools/tablegen.h"

namespace tablegen {

namespace {

struct Vec {
  double x, y, z;
};
Vec operator-(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Positions by residue 1..L; residues without coordinates stay empty.
using Positions = std::vector<std::optional<Vec>>;

// Slot 0 is unused. Atoms numbered outside 1..length are ignored, and a later atom for the same
// residue replaces an earlier one.
Positions positions(const std::vector<CaAtom>& atoms, int length) {
  Positions p(static_cast<std::size_t>(std::max(length, 0)) + 1);
  for (const CaAtom& a : atoms)
    if (a.residue >= 1 && a.residue <= length) p[static_cast<std::size_t>(a.residue)] = Vec{a.x, a.y, a.z};
  return p;
}

// A residue outside 1..size-1 counts as absent, so windows running off either end fail.
bool present(const Positions& p, int first, int last) {
  for (int i = first; i <= last; ++i)
    if (i < 1 || i >= static_cast<int>(p.size()) || !p[static_cast<std::size_t>(i)]) return false;
  return true;
}

double dist(const Positions& p, int i, int j) {
  const Vec d = *p[static_cast<std::size_t>(i)] - *p[static_cast<std::size_t>(j)];
  return std::sqrt(dot(d, d));
}

// Marks runs of `flag` shorter than `min_run` as not flagged.
void drop_short_runs(std::vector<bool>& flag, int min_run) {
  // Index 0 is skipped. With min_run 4, a run of flags at 5..7 is cleared, while one at 5..8
  // stays.
  const int n = static_cast<int>(flag.size());
  for (int i = 1; i < n;) {
    if (!flag[static_cast<std::size_t>(i)]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && flag[static_cast<std::size_t>(j)]) ++j;
    if (j - i < min_run)
      for (int k = i; k < j; ++k) flag[static_cast<std::size_t>(k)] = false;
    i = j;
  }
}

}  // namespace

std::vector<int> assign_secondary(const std::vector<CaAtom>& atoms, int length) {
  const Positions p = positions(atoms, length);
  const auto at = [](int i) { return static_cast<std::size_t>(i); };
  std::vector<bool> helix(at(length) + 1, false), ext(at(length) + 1, false);

  // Helix: every five-residue window with helical i,i+3 and i,i+4 distances and a right-handed
  // turn marks its residues; runs shorter than four are dropped.
  for (int i = 1; i + 4 <= length; ++i) {
    // Each matching window marks only its middle three residues, so one window alone gives a run
    // of three, which the pass below drops. Two consecutive windows, at i = 10 and 11, mark 11..14
    // and survive.
    if (!present(p, i, i + 4)) continue;
    const Vec u1 = *p[at(i + 1)] - *p[at(i)], u2 = *p[at(i + 2)] - *p[at(i + 1)], u3 = *p[at(i + 3)] - *p[at(i + 2)];
    const double d3 = dist(p, i, i + 3), d4 = dist(p, i, i + 4);
    // The triple product of three successive bond vectors is positive for a right-handed turn.
    if (d3 >= 4.5 && d3 <= 5.8 && d4 >= 5.5 && d4 <= 6.8 && dot(cross(u1, u2), u3) > 0.0)
      for (int k = i + 1; k <= i + 3; ++k) helix[at(k)] = true;
  }
  drop_short_runs(helix, 4);

  // Strand: extended residues outside helices, in runs of at least three that lie beside another
  // extended stretch.
  for (int i = 2; i + 1 <= length; ++i) {
    // Helix is decided first, so a helical residue is never extended. The span from i-1 to i+1
    // must reach 6.2.
    if (helix[at(i)] || !present(p, i - 1, i + 1) || dist(p, i - 1, i + 1) < 6.2) continue;
    // When i-2 and i+2 both have coordinates, the wider span must also reach 10.0; otherwise only
    // the first test applies.
    if (present(p, i - 2, i + 2) && dist(p, i - 2, i + 2) < 10.0) continue;
    ext[at(i)] = true;
  }
  drop_short_runs(ext, 3);
  std::vector<bool> strand(at(length) + 1, false);
  for (int i = 1; i <= length;) {
    if (!ext[at(i)]) {
      ++i;
      continue;
    }
    int j = i;
    while (j <= length && ext[at(j)]) ++j;
    // A run is kept when any of its residues lies within 5.5 of an extended residue outside the
    // run and at least three positions away. Every extended residue has coordinates, so dist is
    // always defined here.
    bool paired = false;
    for (int a = i; a < j && !paired; ++a)
      for (int b = 1; b <= length && !paired; ++b)
        paired = ext[at(b)] && (b < i || b >= j) && (a - b >= 3 || b - a >= 3) && dist(p, a, b) <= 5.5;
    if (paired)
      for (int k = i; k < j; ++k) strand[at(k)] = true;
    i = j;
  }

  std::vector<int> codes(at(length), 1);
  // codes[i-1] is 2 for helix, 4 for strand and 1 otherwise; helix wins when both flags are set.
  for (int i = 1; i <= length; ++i) codes[at(i - 1)] = helix[at(i)] ? 2 : strand[at(i)] ? 4 : 1;
  return codes;
}

std::vector<std::pair<int, int>> restraint_pairs(const std::vector<CaAtom>& atoms, const std::vector<int>& codes) {
  // Residue numbers follow codes, so codes[i-1] belongs to residue i.
  const int L = static_cast<int>(codes.size());
  const Positions p = positions(atoms, L);
  const auto structured = [&](int i) {
    const int c = codes[static_cast<std::size_t>(i - 1)];
    return (c == 2 || c == 4) && p[static_cast<std::size_t>(i)].has_value();
  };
  std::vector<int> partners(static_cast<std::size_t>(L) + 1, 0);
  std::vector<std::pair<int, int>> out;
  for (int i = 1; i <= L; ++i)
    for (int j = i + 4; j <= L; ++j) {
      // A kept pair is at least four residues apart, has both residues in helix or strand with
      // coordinates, and is no more than 7.0 apart.
      if (!structured(i) || !structured(j) || dist(p, i, j) > 7.0) continue;
      auto& ni = partners[static_cast<std::size_t>(i)];
      auto& nj = partners[static_cast<std::size_t>(j)];
      // Each residue takes at most 20 partners, granted in order of i and then j, so earlier pairs
      // keep their place.
      if (ni >= 20 || nj >= 20) continue;
      ++ni;
      ++nj;
      out.emplace_back(i, j);
    }
  return out;
}

std::vector<CaAtom> read_pdb_ca(std::string_view pdb, std::vector<std::string>& names) {
  std::map<int, std::pair<std::string, Vec>> found;  // by residue number as written
  char chain = 0;
  std::size_t start = 0;
  while (start < pdb.size()) {
    std::size_t end = pdb.find('\n', start);
    if (end == std::string_view::npos) end = pdb.size();
    std::string_view l = pdb.substr(start, end - start);
    start = end + 1;
    // Reading stops at the first ENDMDL, or below when a CA of another chain appears.
    if (l.substr(0, 6) == "ENDMDL") break;  // first model only
    // Columns follow the PDB layout: the atom name is in columns 13-16, and a line of at least 54
    // characters holds the coordinates in columns 31-54.
    if (l.substr(0, 6) != "ATOM  " || l.size() < 54 || l.substr(12, 4) != " CA ") continue;
    if (chain == 0) chain = l[21];
    if (l[21] != chain) break;  // first chain only
    // A non-blank column 27 marks an insertion code.
    if (l[26] != ' ') continue;  // inserted residues are not part of the numbered chain
    // std::stoi and std::stod throw std::invalid_argument on a field that holds no number.
    const int number = std::stoi(std::string(l.substr(22, 4)));
    if (found.count(number)) continue;  // first alternate location only
    std::string name(l.substr(17, 3));
    if (name == "HIE" || name == "HID" || name == "HIP" || name == "HSD" || name == "HSE" || name == "HSP") name = "HIS";
    if (name == "CYX") name = "CYS";
    const Vec v{std::stod(std::string(l.substr(30, 8))), std::stod(std::string(l.substr(38, 8))),
                std::stod(std::string(l.substr(46, 8)))};
    found[number] = {name, v};
  }
  if (found.empty()) throw std::invalid_argument("no alpha carbon in the structure");
  const int first = found.begin()->first;
  const int last = found.rbegin()->first;
  names.assign(static_cast<std::size_t>(last - first + 1), "???");
  std::vector<CaAtom> atoms;
  for (const auto& [number, rv] : found) {
    const int r = number - first + 1;
    names[static_cast<std::size_t>(r - 1)] = rv.first;
    atoms.push_back({r, rv.second.x, rv.second.y, rv.second.z});
  }
  return atoms;
}

}  // namespace tablegen
