// Chain building from a template: completing the template over the whole chain, deciding which
// residues are movable lattice residues and which stay frozen at their template positions, growing
// one lattice chain around the frozen pieces and giving it to every replica.
#pragma once

namespace torvel {

struct Model;

// Sizes the template-mode records (template information, per-replica stores, piece tables) for
// the run's L and N_rep.
void size_template_mode(Model& m);

// `template_initial`: turns template `tmpuse` (read by read_struc_info) into the starting state
// of every replica, and writes the template summary to out.d. A template that cannot be placed in
// 10000 attempts writes "unsolvable structure" and stops the run (status 1).
void template_initial(Model& m);

// `sort_ras`: mov_list[1..n_mov] in increasing order without repeats; n_mov updated.
void sort_ras(Model& m);

// The movable residues of the completed template (init_aligned, work_xyz, the loops): short aligned
// segments dropped, the gaps and the neighbourhoods of over-long bonds widened, the loops added when
// few gaps leave most of the chain frozen, and frozen stretches shorter than min_aligned_seg made
// movable. `pass` counts the over-long-bond scans of one template (the first one reports the bonds
// it meets); `bond_max` receives the longest bond, Angstrom (left as it is at bond-check level 1).
void select_movable(Model& m, int& pass, float& bond_max);

// Grows the lattice chain that follows work_xyz into chain1.x/y/z: frozen residues take the nearest
// fit, movable ones keep at least c2 (squared, lattice units) from the off-lattice frozen residues
// more than two apart along the chain and from the movable residues three or more before them.
// Returns 0 on success, else the residue for which no bond vector was left.
int grow_template_chain(Model& m, float c2);

}  // namespace torvel
