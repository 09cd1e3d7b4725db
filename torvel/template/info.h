// Template information: the reference structure of the run, the coordinates and coverage of the
// template in hand, the template distances of the restraint partners, the hydrogen-bond restraint
// list and the coil loops of the template's secondary structure.
#pragma once

#include <vector>  // std::vector

#include "torvel/core/vec.h"  // Vec3

namespace torvel {

struct Model;

struct TemplateInfo {
  // `ca`: the reference structure (structure 1 of init.dat), Angstrom, residues 1..L; read on the
  // first template of the run and kept.
  std::vector<Vec3> ref_xyz;
  // `rmsdrange`: residues compared by the RMSD to the reference.
  int rms_first = 0, rms_last = 0;
  // `center`: the reference centroid in lattice units (an intermediate of the set-up).
  Vec3 center{};
  // `infoalign` member 2: 1 for the residues the template in hand covers, 0 for the others (1..L).
  std::vector<int> tpl_aligned;
  // The template's RMSD as its init.dat header gives it.
  float tmp_rmsd = 0.0f;
  // `dsnrestr`: hydrogen-bond restraints. Pairs 1..n_hb_ref come from block 1 of ssdis.dat (the
  // reference), pairs n_hb_ref+1..n_hb are the template's own; hb_dist is the target distance in
  // lattice units. Index 0 unused.
  int n_hb_ref = 0, n_hb = 0;
  std::vector<int> hb_i, hb_j;
  std::vector<float> hb_dist;
  // `lpinfo`, `mloopf`: coil loops loop_start[k]..loop_end[k], k = 1..n_loop (index 0 unused).
  int n_loop = 0;
  std::vector<int> loop_start, loop_end;
};

// Pair counts of one ssdis.dat block beyond this are cut to it.
inline constexpr int kMaxBlockPairs = 10000;

// Sizes the per-residue records for residues 0..L, zero.
void size_template_info(TemplateInfo& t, int L);

// Template mode needs at least this many residues: the movable regions around one- and two-residue
// gaps and loops are widened to three residues.
inline constexpr int kMinTemplateLength = 4;

// Rejects (input error naming rmsinp) a chain too short for template mode.
void check_template_length(const Model& m);

// Reads everything about template `tmpuse` that the chain builder and the statistics need: the
// reference structure (on the first template of the run), the template's coordinates and coverage,
// ss_dist of the restraint partners, the hydrogen-bond restraints and the loops. Writes its lines to
// out.d; a reference that is not full length, a missing template or a restraint block of another
// template stops the run (status 1).
void read_struc_info(Model& m);

// read_struc_info without the loops (which draw random numbers): everything it reads from init.dat
// and ssdis.dat for template `tmpuse`.
void read_template_inputs(Model& m);

// The loops of the current template's secondary structure (sec_tpl, coil = 1): every run of coil
// residues; many short loops are thinned out, and fewer than four are topped up with random
// three-residue loops away from the others.
void find_loops(Model& m);

}  // namespace torvel
