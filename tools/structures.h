// Potential tables from structure statistics: a set of protein chains (backbone, C-beta and
// side-chain centroid positions with their secondary structure) is threaded onto the lattice by the
// program's own chain growth, and every table file is counted on what the energy terms see there:
// lattice alpha carbons, lattice frames, side-chain centres placed by the fitted offsets, contact
// classes from the lattice bisectors.
#pragma once

#include <array>        // std::array
#include <istream>      // std::istream
#include <map>          // std::map
#include <set>          // std::set
#include <string>       // std::string
#include <vector>       // std::vector

namespace tablegen {

// One residue of a set chain; positions in Angstrom.
struct SetResidue {
  int type = 0;        // 0..19 in table order
  char dssp = '-';     // secondary-structure letter as written
  bool brk = false;    // the chain is broken before this residue
  std::array<double, 3> n{}, ca{}, c{}, o{}, cb{}, sc{};
  bool has_cb = false, has_sc = false;
};

struct SetChain {
  std::string id;  // "<pdb id>_<chain id>"
  std::vector<SetResidue> res;
};

// Reads a set in the text format of data/structures.tsv.xz (uncompressed): a header line
// "# <pdb id> <chain id> <residues>", then one line per residue. std::invalid_argument naming the
// line on anything else.
std::vector<SetChain> read_set(std::istream& in, const std::string& name);
// Reads a set from a file; a name ending in .xz is read through `xz -dc`.
std::vector<SetChain> read_set_file(const std::string& path);

// The program's secondary-structure code of a DSSP letter: 2 (helix) for H and I, 4 (strand) for
// E, 1 for everything else (3-10 helices and isolated bridges included: the helix targets of the
// energy assume an alpha helix, the strand terms a ladder).
int ss_code(char dssp);

// Chains held out of the statistics: the named ones, and every chain that shares at least
// `kSharedFraction` of the distinct sequence 3-mers of one of them (a homologue of a held-out
// chain would carry it into the tables). Returns the ids removed, the named ones included.
inline constexpr double kSharedFraction = 0.3;
std::set<std::string> held_out(const std::vector<SetChain>& chains, const std::set<std::string>& named);

// Reads the held-out list: one chain id ("<pdb id>_<chain id>") as the first word of every line
// that does not start with '#'; the rest of a line says what the chain is held out for.
std::set<std::string> read_hold_out(const std::string& path);

// What one build counted, for the record and for tests.
struct BuildStats {
  int chains = 0, residues = 0;     // used for the statistics
  int placed = 0;                   // residues threaded onto the lattice
  int dropped_segments = 0;         // segments too short or that the growth could not place
  double lattice_rmsd = 0.0;        // of the placed alpha carbons from the set's, Angstrom
  double contact_scale = 0.0;       // contact distance / median side-chain distance of near pairs
  double contacts_per_residue = 0.0;  // with the written contact distances
  double clash_fraction = 0.0;      // of those contacts, the share inside the lower bound
  std::array<std::array<std::array<double, 3>, 2>, 20> sg{};  // the fitted side-chain offsets
};

// What the tables are computed from: counts on the lattice chains and the reference state.
struct Counts {
  // Fitted side-chain centre and C-beta offsets, Angstrom: [type][angle class][along, normal,
  // bisector].
  std::array<std::array<std::array<double, 3>, 2>, 20> sg{}, cb{};
  // i,i+2 triples by the types of their end residues, close then open: c13[(r * 20 + q) * 2 + k].
  std::vector<double> c13 = std::vector<double>(800, 0.0);
  // i,i+3 quadruples by kind (0 general, 1 helix, 2 strand), middle types and signed bin -12..12;
  // i,i+4 quintuples by kind, types of residues 2 and 4 and bin 1..16.
  std::vector<double> c14 = std::vector<double>(3 * 400 * 25, 0.0);
  std::vector<double> c15 = std::vector<double>(3 * 400 * 17, 0.0);
  static std::size_t i14(int kind, int r, int q, int bin) { return static_cast<std::size_t>((kind * 400 + r * 20 + q) * 25 + bin + 12); }
  static std::size_t i15(int kind, int r, int q, int bin) { return static_cast<std::size_t>((kind * 400 + r * 20 + q) * 17 + bin); }
  // Reference state of the local tables: probabilities of the close triple, of each signed i,i+3
  // bin (index bin + 12) and each i,i+4 bin in random lattice walks.
  double near13 = 0.0;
  std::array<double, 25> p14{};
  std::array<double, 17> p15{};
  // Contact distance (Angstrom, as written) and contacts, by (class - 1) * 400 + row * 20 + column;
  // a contact counts once in each order.
  std::array<double, 3 * 400> dist{}, n_pair{};
  // Sum, sum of squares and number of contact centre distances, Angstrom, by row * 20 + column.
  std::array<double, 400> sum_d{}, sum_d2{}, n_d{};
  // Residues by type and (parallel, perpendicular, antiparallel) counts 0..8, index
  // t * 729 + (p * 9 + m) * 9 + a; env_all the same over all types; n_type and n_all count every
  // residue, those with a count above 8 included.
  std::vector<double> env_cell = std::vector<double>(20 * 729, 0.0), env_all = std::vector<double>(729, 0.0);
  std::array<double, 20> n_type{};
  double n_all = 0.0;
};

// The depth of each energy table: the energies a table holds (after the cap) are multiplied by its
// scale, set by the energy fit (tools/fit) so that near-native frames lie below decoys. Names: a
// table file (r13.comm, r14.comm, r14h.comm, r14e.comm, r15.comm, r15h.comm, r15e.comm,
// profile3.comm) or a class block of the pair energies (quasi3.comm:parallel,
// quasi3.comm:perpendicular, quasi3.comm:antiparallel); a table not named keeps scale 1.
struct TableScales {
  std::map<std::string, double> scale;
  double of(const std::string& table) const {
    const auto it = scale.find(table);
    return it == scale.end() ? 1.0 : it->second;
  }
};
// The names a scale may be given to.
extern const std::array<const char*, 11> kScaledTables;
// Reads scales: one "<table> <scale>" per line, '#' lines and blank lines skipped.
// std::invalid_argument naming the file and line on an unknown table, a repeated one, or a scale
// that is not a positive number.
TableScales read_scales(const std::string& path);

// Counts everything on the chains threaded onto the lattice.
Counts count_tables(const std::vector<SetChain>& chains, BuildStats* stats = nullptr);
// The eleven table files from counts: file name -> text.
std::map<std::string, std::string> tables_from_counts(const Counts& counts, const TableScales& scales = {});

// Builds the eleven table files from chains: file name -> text. Deterministic: the same chains give
// the same bytes.
std::map<std::string, std::string> build_tables(const std::vector<SetChain>& chains, BuildStats* stats = nullptr,
                                                const TableScales& scales = {});

// Boltzmann inversion of one cell with a pseudo-count: -ln((observed + k) / (expected + k)), so a
// cell with few observations and few expected stays near zero.
inline constexpr double kPseudoCount = 5.0;
double inverted(double observed, double expected);

}  // namespace tablegen
