// The junctions of a moved frozen piece: the lattice residue J next to the piece's end residue E is
// placed again so that it links E's new position to the fixed anchor residue K beyond it, by a
// pair of bonds from the span tables, or by a repair that shortens an over-long link.
#pragma once

#include "torvel/core/vec.h"  // Point

namespace torvel {

struct Model;

// One side of a piece: after it (E = e, J = e+1, K = e+2) or before it (E = s, J = s-1, K = s-2).
struct JunctionSide {
  bool after;
  int E, J, K;
};
inline JunctionSide junction_after(int e) { return {true, e, e + 1, e + 2}; }
inline JunctionSide junction_before(int s) { return {false, s, s - 1, s - 2}; }

// A rebuilt junction: J's new lattice position and the two bonds between E and K, in chain order
// (bond `bond` = b1, bond `bond` + 1 = b2: bonds E and J after the piece, K and J before it).
// `repaired`: built by the repair path, which skips the angle window.
struct Junction {
  int x = 0, y = 0, z = 0;
  int bond = 0, b1 = 0, b2 = 0;
  bool repaired = false;
};

// Rebuilds the junction of side `side` for E moving from e_old to e_new, drawing from the random
// stream as the junction rule does; nothing in the model changes. False when the junction cannot
// be built (span outside the tables or without pairs, or a pair that breaks the lattice chain at
// the anchor): the move then ends as an attempt.
bool build_junction(Model& m, const JunctionSide& side, Point e_old, Point e_new, Junction& out);

// The angle window of a junction: squared distance between J's new position and the new position
// `inner` of the piece residue next to E within [23, 78] lattice units squared.
bool junction_window_ok(const Junction& j, Point inner);

}  // namespace torvel
