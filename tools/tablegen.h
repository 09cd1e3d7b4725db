// The suite's own potential tables and per-target input files: writers for the eleven table files,
// for rmsinp, seq.stru, init.dat, ssdis.dat and in.dd, and the bundled example targets.
#pragma once

#include <array>        // std::array
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::pair
#include <vector>       // std::vector

namespace tablegen {

// Residue types in table order (code 0..19); every 20-row table lists its rows in this order.
extern const std::array<const char*, 20> kTypes;

// The eleven table files, in the order the program opens them.
extern const std::array<const char*, 11> kTableFiles;

// The five per-target input files.
extern const std::array<const char*, 5> kInputFiles;

// One alpha carbon: residue number (1..L) and position in Angstrom.
struct CaAtom {
  int residue = 0;
  double x = 0.0, y = 0.0, z = 0.0;
};

// One structure of init.dat: any subset of residues 1..L in any order (the missing ones are gaps).
struct Structure {
  std::vector<CaAtom> atoms;
  double rmsd = 0.0;  // the template's RMSD, second value of the header (template mode echoes it)
  int index = 0;      // header's template index; 0 writes the structure's position in the file
};

// One block of seq.stru: a secondary-structure code per residue (2 helix, 4 strand, 1 coil).
struct SsBlock {
  std::vector<int> codes;  // codes[i - 1] for residue i
  int number = 0;          // header number; 0 writes the block's position in the file
};

// One block of ssdis.dat: residue pairs to restrain.
struct RestraintBlock {
  std::vector<std::pair<int, int>> pairs;
  int index = 0;  // header's template index; 0 writes the block's position in the file
};

// The twenty records of in.dd, with the names the program gives them. The defaults are those of
// the bundled examples: a normal-mode run on the 416-vector lattice.
struct RunParams {
  double hour_max = 0.05;                                          // 1
  int random_seed = 7, ncycle = 200, N_swap = 2, N_rep = 12, iter = 1;  // 2
  std::array<double, 9> move_weights = {1, 1, 1, 1, 1, 1, 1, 1, 2};  // 3: w1..w8, w10
  double t_max = 100.0, t_min = 1.5, dmin2 = 12.0, looks2 = 0.0, looks3 = 0.0;  // 4
  int end_max = 5;
  double defoangle = 4.0;
  double shift0 = 0.5, angle0 = 0.1;  // 5
  int min_aligned_seg = 2, bigbond2 = 0;
  int n_bins = 20;  // 6
  double bin_width = 0.5;
  int per_bin = 5;
  int initialinput = 1, tfirst = 1, tlast = 1, ssp = 0;         // 7
  std::array<double, 6> hba = {1.0, 80.0, 0.5, 0.3, 0.4, 6.0};  // 8
  std::array<double, 6> hbb = {1.0, 80.0, 0.5, 0.3, 0.3, 6.0};  // 9
  double energy5 = 1.0, pair1_1 = 1.0, shortcom1 = 1.0, energy7 = 1.0;  // 10
  double energy6 = 1.0, pair1_2 = 1.0;                                   // 11
  double rec12_unused = 1.0, energy2 = 1.0, shortcom2 = 1.0, shortcom3 = 1.0, shortcom4 = 1.0;  // 12
  double energy3 = 1.0, energy4 = 1.0, distres2 = 1.0;  // 13
  double w_env = 1.0, w_co = 0.5, w_ncont = 0.1;        // 14
  double weight = 1.0;                                  // 15
  double ats_hi = 40.0, ats_lo = 4.0;                   // 16
  double atts_hi = 40.0, atts_lo = 4.0;                 // 17
  int nana1 = 0;                                        // 18
  int stick1_m1 = 0;                                    // 19
  double stick1_m2 = 0.0;
  int stick1_m3 = 0;
  double stick1_m4 = 0.0;
  int ltype = 2;  // 20
};

// The weight of in.dd record `record` (8 to 15), value `value` (from 1) in p; std::invalid_argument
// for a value that is not one of those records' weights (the geometric bounds of records 8 and 9
// count as values too).
double& in_dd_weight(RunParams& p, int record, int value);

// Everything the per-target files say about one chain.
struct Target {
  std::string name;                    // rmsinp target name: at most 10 characters, no blank or comma
  std::vector<std::string> residues;   // three-letter names, residues[i - 1] for residue i
  std::vector<SsBlock> ss;             // seq.stru blocks; block 1 is the predicted structure
  std::vector<Structure> structures;   // init.dat
  std::vector<RestraintBlock> restraints;  // ssdis.dat
  RunParams params;                    // in.dd
  int length() const { return static_cast<int>(residues.size()); }
};

// ---- Tables ----

// Text of one table file by its name (one of kTableFiles); std::invalid_argument otherwise.
std::string table_text(std::string_view file);
// Writes the eleven table files into dir (which must exist); std::runtime_error when one cannot be
// written.
void write_tables(const std::string& dir);

// The quantities the tables are built from, by residue type code, so that tests can check the
// tables against what they mean.
double hydrophobicity(int type);      // -1 (charged, polar) .. +1 (buried hydrophobic)
double charge(int type);              // -1, 0 or +1 (histidine counts as neutral)
double sidechain_offset(int type);    // distance of the side-chain centre from the alpha carbon, A
double contact_distance(int row, int col, int cls);  // mean contact distance, A; cls 1..3

// v rounded to `decimals`, right-justified in `width` (a rounded zero without a sign): the number
// format of every table file.
std::string fixed_number(double v, int width, int decimals);

// Writes text to a file created or overwritten by path; std::runtime_error when it cannot.
void write_text(const std::string& path, const std::string& text);

// ---- Per-target inputs ----

// std::invalid_argument naming the fault when the target cannot be written faithfully: names of
// the wrong size, a block of the wrong length, a residue number outside 1..L, a coordinate too
// wide for its column, a residue with more than 20 restraint partners in a block.
void check_target(const Target& t);

std::string rmsinp_text(const Target& t);
std::string seq_stru_text(const Target& t);
std::string init_dat_text(const Target& t);
std::string ssdis_text(const Target& t);
std::string in_dd_text(const RunParams& p);

// Writes the five input files of t into dir (checked first).
void write_inputs(const std::string& dir, const Target& t);
// Writes the eleven tables and the five inputs: every file the program needs.
void write_example(const std::string& dir, const Target& t);

// ---- Building targets ----

// Residue names from one-letter codes ("ACD" -> ALA CYS ASP); std::invalid_argument on others.
std::vector<std::string> residues_from_letters(std::string_view letters);
// An ideal right-handed alpha helix of residues first..last (3.8 A bonds, 1.5 A rise, 100 deg turn)
// and an ideal extended strand (3.8 A bonds, 6.6 A from i to i+2).
std::vector<CaAtom> ideal_helix(int first, int last);
std::vector<CaAtom> ideal_strand(int first, int last);
// A normal-mode target: one seq.stru block with the given codes, the one structure, one restraint
// block derived from the structure (restraint_pairs), default run parameters.
Target make_target(std::string name, std::vector<std::string> residues, std::vector<int> codes,
                   std::vector<CaAtom> atoms);

// Secondary structure from alpha-carbon geometry: 2 helix where d(i,i+3) is 4.5-5.8 A, d(i,i+4)
// 5.5-6.8 A and the turn is right-handed, over runs of at least 4 residues; 4 strand where the chain
// is extended (d(i-1,i+1) >= 6.2 A, d(i-2,i+2) >= 10 A) over runs of at least 3 residues that lie
// next to another extended run (some alpha carbon within 5.5 A, 3 or more apart); 1 otherwise.
// Residues without coordinates are coil.
std::vector<int> assign_secondary(const std::vector<CaAtom>& atoms, int length);
// Restraint pairs (i < j): both residues helix or strand, j - i >= 4, alpha carbons within 7 A; in
// order of i then j, leaving out a pair that would give either residue a 21st partner.
std::vector<std::pair<int, int>> restraint_pairs(const std::vector<CaAtom>& atoms, const std::vector<int>& codes);

// Alpha carbons and residue names of the first chain of the first model of a PDB text (blank or
// first alternate location), renumbered so that the first residue is 1; numbering gaps stay gaps.
// Histidine variants become HIS. names has one entry per residue 1..L ("???" for a gap residue).
std::vector<CaAtom> read_pdb_ca(std::string_view pdb, std::vector<std::string>& names);

// The bundled examples: villin headpiece (35 residues, native structure whole) and interleukin-2
// (130 residues, native structure with four residues left out).
Target villin();
Target il2();

}  // namespace tablegen
