// The chain-end moves: regrow a random number of residues at the N-terminal (move_n_end) or the
// C-terminal end (move_c_end) with freely drawn bond vectors, keeping the end copy of the bond
// list current.
#pragma once

namespace torvel {

struct Model;

// Each regrows between 1 and c - 1 residues (one when c is 1), c being the end's count of movable
// residues, and follows the move protocol. A count below 1, or a chain of fewer than three
// residues, counts one attempt and does nothing else.
void move_n_end(Model& m);
void move_c_end(Model& m);

// The same with the end's count given.
void regrow_n_end(Model& m, int count);
void regrow_c_end(Model& m, int count);

}  // namespace torvel
