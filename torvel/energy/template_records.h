// Template-mode records read by the energy terms and the moves. In normal mode no residue is off
// the lattice and no piece is frozen, so they hold zeros.
#pragma once

#include <array>   // std::array
#include <vector>  // std::vector

#include "torvel/core/vec.h"  // Vec3

namespace torvel {

struct TemplateRecords {
  // `echain0`: frozen pieces.
  int n_frozen_pieces = 0;
  std::vector<int> fp_start, fp_end;  // pieces 1..n_frozen_pieces
  int cur_piece = 0;
  int n_local_per_bulk = 0;
  // `echain2` (esg), `echain4` (ebis), `echain5` (enrm), `echain6` (ecb): side-chain centre, unit
  // bisector, unit normal and C-beta position of off-lattice residues 1..L.
  std::vector<Vec3> esg, ebis, enrm, ecb;
  // `rmsdder`: frozen piece of each residue (-1 movable) and the set-up positions of frozen residues.
  std::vector<int> fr_piece;
  std::vector<Vec3> fr_xyz;
  // `e_defo`, `rmsd_defo`.
  int e_defo = 0;
  float defo_rmsd = 0.0f;
  // `centerdis`: centroid-distance restraint.
  std::vector<float> ref_cdis2, cur_cdis2;
  float ref_radius = 0.0f, expand_pen = 0.0f;
  // `frozen`: the fragment moves' translation step (lattice units) and rotation step (radians) of
  // pieces 1..n_frozen_pieces.
  std::vector<float> piece_shift, piece_angle;
  // `rmsd_defo` statistics, per slot 1..N_rep: accepted deformation moves and the sum of the
  // deformation value defo_rmsd over them.
  std::array<int, 101> n_defo_acc{};
  std::array<float, 101> defo_rmsd_sum{};
};

// Sizes every per-residue array for residues 0..L, filled with zeros (fr_piece with -1).
void size_template_records(TemplateRecords& t, int L);

}  // namespace torvel
