// Fragment moves of frozen template pieces: the piece `cur_piece` moves as a rigid body (or as two
// rigid halves about a hinge residue), and the lattice residue next to each of its ends is placed
// again so that the chain stays connected. The template driver picks the variant by where the
// piece lies: _n for a piece starting at residue 1, _c for one ending at residue L, _m otherwise;
// for the bending moves it sets e_defo to 1 first.
#pragma once

namespace torvel {

struct Model;

// Translation of the piece (types 16, 17, 18).
void tran_n(Model& m);
void tran_m(Model& m);
void tran_c(Model& m);
// Rotation about one of the piece's residues, then translation (types 22, 23, 24).
void trot_n(Model& m);
void trot_m(Model& m);
void trot_c(Model& m);
// Hinge bend (each side of a hinge residue turned about it by its own rotation), then translation
// (types 25, 26, 27). An accepted bend adds to the slot's deformation statistics.
void defo_n(Model& m);
void defo_m(Model& m);
void defo_c(Model& m);

// Every call counts one attempt of its type. A call that cannot move the piece (no such piece, a
// piece of one residue, a variant that does not fit where the piece lies, or a junction residue J
// or anchor K that is not a lattice residue of the chain) counts that attempt and changes nothing
// else, and draws no random number.

}  // namespace torvel
