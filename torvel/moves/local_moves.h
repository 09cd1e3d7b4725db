// The local lattice moves: pairwise sweeps that replace two to five consecutive bonds by others
// with the same vector sum (move2 .. move5d), and the six-bond translation (move6). Both ends of a
// local move's stretch stay in place.
#pragma once

namespace torvel {

struct Model;

// Each draws its window start from the movable windows of its bond count, proposes a trial and
// follows the move protocol. An empty window list counts one attempt and does nothing else.
void move2(Model& m);
void move3s(Model& m);
void move3d(Model& m);
void move4s(Model& m);
void move4d(Model& m);
void move5s(Model& m);
void move5d(Model& m);
void move6(Model& m);

// The same moves at a given window start i (residues i..i+n all movable, i >= 1, i + n <= L):
// `sweeps` pairwise sweeps over the n bonds i..i+n-1 counted as move type `type`, and the
// six-bond translation of residues i+1..i+5.
void pair_sweep_at(Model& m, int type, int n, int sweeps, int i);
void move6_at(Model& m, int i);

}  // namespace torvel
