// Starting conformations: reference marks and positions per starting replica, the movable list,
// chain-end counts and the movable-window lists of the local moves.
#pragma once

#include <array>    // std::array
#include <cstddef>  // std::size_t
#include <vector>   // std::vector

namespace torvel {

struct Model;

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
};

// Sizes the reference records for residues 0..L and starting replicas 0..n_rep, zero.
void size_start_records(Start& s, int L, int n_rep);

}  // namespace torvel
