// The energy of lattice conformations term by term: for every weighted term of in.dd the unweighted
// value (the sum the weight multiplies), with the terms whose table depth is in question split by
// table (i,i+3 and i,i+4 general, helix and strand tables; pair energies by orientation class), so
// that the total is the sum of weight x scale x column over the columns. Normal mode only.
#pragma once

#include <array>    // std::array
#include <cstdio>   // FILE
#include <fstream>  // std::ifstream
#include <string>   // std::string
#include <vector>   // std::vector

namespace torvel {
struct Model;
}

namespace tablegen {

// One column: its name, the in.dd record and value (1-based) of the weight that multiplies it, the
// table (file and, for quasi3.comm, class block) whose values it sums (empty: none), and the factor
// set_common or the reader puts between the in.dd value and the column (restraints: rcn1 = 2.7 w).
struct TermColumn {
  const char* name;
  int record, value;
  const char* table;
  const char* what;
};

inline constexpr int kTermColumns = 29;
extern const std::array<TermColumn, kTermColumns> kTermTable;

// Evaluates conformations of one run: load the run (load_run), then put a conformation into
// m.chain1 and call evaluate. The tables of the run are the ones the columns sum; the weights of its
// in.dd give the total.
class TermEvaluator {
 public:
  explicit TermEvaluator(torvel::Model& m);
  // Fills columns (kTermColumns values, in kTermTable order) for the conformation in m.chain1,
  // whose bonds must be set (rebuild_bonds), and returns the program's total energy of it
  // (energy_tot with the run's weights).
  float evaluate(std::vector<double>& columns);
  // The in.dd value that multiplies column k in this run.
  double weight(int k) const;

 private:
  torvel::Model& m_;
  std::vector<float> pair_run_, pair_class_[3], pair_far_;
  std::vector<float> e14_run_, e15_run_, e14_kind_[3], e15_kind_[3];
  float long_range(int term);
};

// Frames of a trajectory file written by torvel in normal mode: a header (L in columns 1-8, the
// energy in 10-19, the cycle in 20-27) and L records of x, y, z in Angstrom, put back on the
// lattice. textio::InputError naming the file and line on a malformed frame or a position that is
// not a lattice point.
class TrajectoryReader {
 public:
  TrajectoryReader(const std::string& path, int L);
  // Reads the next frame into x, y, z (1..L); false at the end of the file.
  bool next(std::vector<int>& x, std::vector<int>& y, std::vector<int>& z, double& energy, int& cycle);
  int frame() const { return frame_; }  // frames read so far

 private:
  std::string path_;
  std::ifstream in_;
  int L_, line_ = 0, frame_ = 0;
  std::string text_;
  bool getline();
};

}  // namespace tablegen
