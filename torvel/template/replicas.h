// Per-replica records of template mode: the bond vectors of every replica and the off-lattice
// position and side-chain points of every frozen residue, which the fragment moves change replica
// by replica; and the loading of one replica into the working records.
#pragma once

#include <cassert>  // assert
#include <cstddef>  // std::size_t
#include <vector>   // std::vector

#include "torvel/core/vec.h"  // Vec3

namespace torvel {

struct Model;

// Residues 0..L of replicas 0..n_rep (0 unused); each replica's residues lie contiguously.
struct TemplateReplicas {
  int L = 0, n_rep = 0;
  std::vector<int> ivec;  // `sw3`: ivec_r, bond vector from residue i to i+1
  std::vector<Vec3> e;    // `sw4`: exr, eyr, ezr, off-lattice positions
  std::vector<Vec3> sg;   // `sw5`: side-chain centres
  std::vector<Vec3> bis;  // `sw7`: unit bisectors
  std::vector<Vec3> nrm;  // `sw8`: unit normals
  std::vector<Vec3> cb;   // `sw9`: C-beta positions

  std::size_t at(int i, int r) const {
    assert(i >= 0 && i <= L && r >= 0 && r <= n_rep);
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(L + 1) + static_cast<std::size_t>(i);
  }
  int& ivec_r(int i, int r) { return ivec[at(i, r)]; }
  int ivec_r(int i, int r) const { return ivec[at(i, r)]; }
  Vec3& exr(int i, int r) { return e[at(i, r)]; }
  const Vec3& exr(int i, int r) const { return e[at(i, r)]; }
  Vec3& sg_r(int i, int r) { return sg[at(i, r)]; }
  const Vec3& sg_r(int i, int r) const { return sg[at(i, r)]; }
  Vec3& bis_r(int i, int r) { return bis[at(i, r)]; }
  const Vec3& bis_r(int i, int r) const { return bis[at(i, r)]; }
  Vec3& nrm_r(int i, int r) { return nrm[at(i, r)]; }
  const Vec3& nrm_r(int i, int r) const { return nrm[at(i, r)]; }
  Vec3& cb_r(int i, int r) { return cb[at(i, r)]; }
  const Vec3& cb_r(int i, int r) const { return cb[at(i, r)]; }
};

// Sizes the per-replica records for residues 0..L and replicas 0..n_rep, zero.
void size_template_replicas(TemplateReplicas& t, int L, int n_rep);

// `set_current_rs`: loads replica `itemp` into the working records: the lattice points and bond
// vectors of every residue, and for every residue off the lattice (mask below 0) its position,
// side-chain centre, bisector, normal and C-beta position; then the end copies
// ivec(0) = ivec(2), ivec(L) = ivec(L-2).
void set_current_rs(Model& m);

// The store back after a slot's sweeps, into replica `itemp`: the bond vectors of every residue,
// the lattice points of the movable residues, and the position and side-chain points of every
// residue off the lattice.
void store_current_rs(Model& m);

// `swap_rs`: the exchange test of replicas i and j (metro_swap) and, when it succeeds, the
// exchange of their bond vectors, the lattice points of movable residues, the positions and
// side-chain points of frozen residues, and their energies. Counts the attempt, and the exchange.
void swap_rs(Model& m, int i, int j);

}  // namespace torvel
