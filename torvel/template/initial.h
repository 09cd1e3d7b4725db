// Starting conformations: reading the structures of init.dat, repairing their gaps off the lattice,
// threading them onto the lattice into every replica, and the reference marks and positions per
// starting replica, the movable list, chain-end counts and the movable-window lists of the local moves.
#pragma once

#include <array>    // std::array
#include <cstddef>  // std::size_t
#include <vector>   // std::vector

namespace torvel {

struct Model;
struct Rng;

// One window list (`gapmove2` .. `gapmove6`): win_start[1..n_win] are the first residues k of the
// windows k..k+N of movable residues (index 0 unused).
struct Windows {
  std::vector<int> win_start;
  int n_win = 0;
};

struct Start {
  // `stick2` / `stick3`: for residue i (1..L) of starting replica r (1..N_rep), whether it was
  // taken from the input structure, and its input position in lattice units (not rounded).
  int L = 0, n_rep = 0;
  std::vector<int> aligned_data;
  std::vector<std::array<float, 3>> ref_data;
  std::size_t ref_index(int i, int r) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(L + 1) + static_cast<std::size_t>(i);
  }
  int rep_aligned(int i, int r) const { return aligned_data[ref_index(i, r)]; }
  int& rep_aligned(int i, int r) { return aligned_data[ref_index(i, r)]; }
  const std::array<float, 3>& rep_ref_xyz(int i, int r) const { return ref_data[ref_index(i, r)]; }
  std::array<float, 3>& rep_ref_xyz(int i, int r) { return ref_data[ref_index(i, r)]; }

  // `consensus1`: coordinates as read from init.dat, Angstrom, residues 0..L. Entries keep the
  // values of earlier structures; only init_aligned tells which belong to the current one.
  std::vector<std::array<float, 3>> read_xyz;
  // `infoalign`: 1 when the current structure gives residue i (1..L), 0 for a gap; entry 0 is the
  // sentinel of the segment scans.
  std::vector<int> init_aligned;
  // `initialstr`: the off-lattice working chain, Angstrom, residues 1..L; a residue not yet placed
  // holds the unplaced marker on every axis.
  std::vector<std::array<float, 3>> work_xyz;
  // The working chain in lattice units (not rounded): the target of the lattice growth.
  std::vector<std::array<float, 3>> lat_xyz;
  // `mcheck_dis`: clash distance of mcheck, Angstrom.
  float mcheck_dis = 0.0f;
  // The gaps of the current structure, gaps[1..n_gaps] = {first, last} in residue order.
  std::vector<std::array<int, 2>> gaps;
  int n_gaps = 0;
  // How the last replica was placed: the attempt that succeeded and the clash threshold it used.
  int last_attempts = 0;
  float last_c2 = 0.0f;

  // `chain0`: movable residues mov_list[1..n_mov].
  std::vector<int> mov_list;
  int n_mov = 0;
  // `moverange`: movable residues counted from each chain end (at most end_max).
  int n_end_n = 0, n_end_c = 0;
  // `gapmove2` .. `gapmove6`: gapmove[N] for N = 2..6 (entries 0 and 1 unused).
  std::array<Windows, 7> gapmove;
};

// The unplaced marker of work_xyz, Angstrom: far from everything, so it never clashes.
inline constexpr float kUnplaced = 1.0e6f;

// Sizes every record for residues 0..L and starting replicas 0..n_rep, zero.
void size_start_records(Start& s, int L, int n_rep);

// Reads init.dat from the top and fills replicas 1..N_rep of the slot store, with their reference
// marks and positions; then makes every residue movable and rebuilds the windows (move_point).
// A structure that cannot be placed writes "unsolvable structure" and stops the run with status 1.
void read_initial(Model& m);

// Reads the structures read_initial reads and checks them as it does, without placing them on the
// lattice: a run checks its starting structures before it writes anything. Changes only read_xyz,
// init_aligned and the gap list.
void check_starting_structures(Model& m);

// Threads work_xyz (through lat_xyz) onto the lattice into chain1.x/y/z by greedy growth, keeping
// every residue at least c2 (squared, lattice units) from residues three or more before it.
// Returns 0 on success, else the residue at which no bond vector was left.
int grow_chain(Model& m, float c2);

// Attempts at placing a structure's gaps: the first kFreeAttempts with the full clash threshold
// c2, then c2 shrinks by kShrink per attempt; after kMaxAttempts the structure is unsolvable.
inline constexpr int kFreeAttempts = 100;
inline constexpr int kMaxAttempts = 10000;
inline constexpr float kShrink = 0.99f;

// One attempt's gap repair of the structure in hand: work_xyz reset to its aligned residues, then
// gaps 2..g and gap 1, stopping at the first that fails. Returns 0, or the number of the failed
// repair (gap 1 counts as g + 1); status: the last connect's (1 when there was nothing to repair).
int repair_gaps(Model& m, int& status);

// Places residues first..last of work_xyz (one gap) by random 3.8 Angstrom bonds. status: 1
// success, 3 N-terminal stretch not placed, 4 C-terminal stretch not placed, 5 internal gap not
// closed.
void connect(Model& m, int first, int last, int& status);

// A random vector of the given length, uniform in direction (two draws of the stream).
void get_bond(Rng& g, float& dx, float& dy, float& dz, float length);

// 3 when (x, y, z) lies within mcheck_dis (inclusive) of any residue j != i (1..L) of work_xyz,
// else 1.
int mcheck(const Model& m, int i, float x, float y, float z);

// Euclidean distance of two points.
float di(float x1, float y1, float z1, float x2, float y2, float z2);

// Rebuilds the mask `chainm` (1..L+10), n_end_n, n_end_c and the five window lists from mov_list.
void move_point(Model& m);

}  // namespace torvel
