// Frozen pieces of a template: the runs of residues kept rigid at their template positions off the
// lattice, their step sizes, the frame and side-chain points of every frozen residue, the number
// of local moves per fragment move, the template summary in out.d and the set-up reference table.
#pragma once

#include "torvel/energy/tables.h"     // SideRows
#include "torvel/core/vec.h"  // Vec3

namespace torvel {

struct Model;

// Position, side-chain centre, unit bisector, unit normal and C-beta position of a frozen residue,
// lattice units.
struct FrozenPoint {
  Vec3 pos{}, sg{}, bis{}, nrm{}, cb{};
};

// A frozen residue at `at` between template neighbours `prev` and `next` (Angstrom), of a residue
// type with side-chain offsets `rows`: the frame of the two unit bonds (bisector along a - b, normal
// along a x b, s along a + b), the offsets of the narrow (bond angle below 105 degrees) or wide row
// placed in it, all converted to lattice units and the points made absolute.
FrozenPoint frozen_geometry(const Vec3& prev, const Vec3& at, const Vec3& next, const SideRows& rows);

// After move_point: numbers the runs of non-movable residues as pieces 1, 2, ... (fp_start,
// fp_end, mask -p), sets their step sizes, extends the template by one residue at each end, and
// gives every frozen residue of every replica its position and side-chain points, and ex/ey/ez.
void set_frozen_pieces(Model& m);

// Local moves per fragment move for a chain of L residues with `n_frozen` frozen residues in
// `n_pieces` pieces: the more of the chain is frozen and the fewer the pieces, the fewer local moves.
int local_per_bulk(int L, int n_frozen, int n_pieces);

// The template summary in out.d: loops, frozen and movable counts, the piece table, local moves per
// fragment move, one row per residue, the pairs of pieces already in contact and bond_max.
void write_template_summary(Model& m, float bond_max);

// `rmsdder`: the piece of every residue (-1 movable) and the set-up position of every frozen one.
void set_frozen_reference(Model& m);

}  // namespace torvel
