// The move types of the run, one table: for every type number (the index of its counters and of
// its row in out.d's move tables) its report name, and for the lattice moves the step draws, their
// draw order, the in.dd record 3 weight that selects them, what a template's chain must offer
// them, and the move itself. The step's selection, the move thresholds of the ladder, the reading
// of record 3 and the report's move names all read this table.
#pragma once

#include <array>    // std::array
#include <cstddef>  // std::size_t

#include "torvel/moves/end_moves.h"
#include "torvel/moves/local_moves.h"
#include "torvel/moves/protocol.h"

namespace torvel {

// What a template's chain must offer a lattice move for the step to draw it there (otherwise the
// step makes a two-bond move instead): nothing, a window of `window` movable residues, or a
// movable first or last residue.
enum class MoveNeeds { kNothing, kWindow, kFirstResidue, kLastResidue };

struct MoveType {
  int type;           // counter index (nacc_type, ntry_type) and out.d row
  const char* name;   // report name, padded to 6 characters in out.d
  int weight;         // in.dd record 3 member w1..w10 whose weight selects it; 0: not drawn by the step
  bool half_weight;   // shares its weight with the next drawn type, half each (the two chain ends)
  MoveNeeds needs;    // in template mode
  int window;         // the window length for MoveNeeds::kWindow
  void (*move)(Model&);
};

// Types 2..27 by type number. The step draws the types with a weight, in the order of this table:
// a uniform draw is compared with their cumulative thresholds in turn, and the last takes the rest.
// Types without a weight are drawn elsewhere (the fragment moves of template mode) or not at all
// (7, 13, 14, 15, 19, 20, 21 are named in the report only).
inline constexpr int kFirstMoveType = 2, kLastMoveType = 27;
inline constexpr std::array<MoveType, 26> kMoveTypes = {{
    {kMove2, "move2a", 1, false, MoveNeeds::kNothing, 0, move2},
    {kMove3s, "move3s", 2, false, MoveNeeds::kWindow, 3, move3s},
    {kMove3d, "move3d", 3, false, MoveNeeds::kWindow, 3, move3d},
    {kMove4s, "move4s", 4, false, MoveNeeds::kWindow, 4, move4s},
    {kMove4d, "move4d", 5, false, MoveNeeds::kWindow, 4, move4d},
    {7, "move8", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {kMove5s, "move5s", 6, false, MoveNeeds::kWindow, 5, move5s},
    {kMove5d, "move5d", 7, false, MoveNeeds::kWindow, 5, move5d},
    {kMove6, "move6", 8, false, MoveNeeds::kWindow, 6, move6},
    {kMoveNEnd, "move_n", 10, true, MoveNeeds::kFirstResidue, 0, move_n_end},
    {kMoveCEnd, "move_c", 10, false, MoveNeeds::kLastResidue, 0, move_c_end},
    {13, "move7a", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {14, "move7b", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {15, "move9", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {kTranN, "tran_N", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {kTranM, "tran_M", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {kTranC, "tran_C", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {19, "rot_N", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {20, "rot_M", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {21, "rot_C", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {kTrotN, "trot_N", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {kTrotM, "trot_M", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {kTrotC, "trot_C", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {kDefoN, "defo_N", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {kDefoM, "defo_M", 0, false, MoveNeeds::kNothing, 0, nullptr},
    {kDefoC, "defo_C", 0, false, MoveNeeds::kNothing, 0, nullptr},
}};

// The entry of type number t (kFirstMoveType..kLastMoveType).
constexpr const MoveType& move_type(int t) { return kMoveTypes[static_cast<std::size_t>(t - kFirstMoveType)]; }

// The number of types the step draws, and the d-th of them (0-based draw position), in draw order.
constexpr int count_drawn_moves() {
  int n = 0;
  for (const MoveType& t : kMoveTypes) n += t.weight > 0 ? 1 : 0;
  return n;
}
inline constexpr int kDrawnMoves = count_drawn_moves();
constexpr std::array<const MoveType*, kDrawnMoves> drawn_moves() {
  std::array<const MoveType*, kDrawnMoves> d{};
  std::size_t n = 0;
  for (const MoveType& t : kMoveTypes)
    if (t.weight > 0) d[n++] = &t;
  return d;
}
inline constexpr std::array<const MoveType*, kDrawnMoves> kDrawnMoveTypes = drawn_moves();

// The in.dd record 3 members the drawn types read, in draw order, each once.
constexpr int count_move_weights() {
  int n = 0;
  for (std::size_t d = 0; d < kDrawnMoveTypes.size(); ++d)
    n += d + 1 < kDrawnMoveTypes.size() && kDrawnMoveTypes[d]->half_weight ? 0 : 1;
  return n;
}
inline constexpr int kMoveWeights = count_move_weights();
constexpr std::array<int, kMoveWeights> move_weight_members() {
  std::array<int, kMoveWeights> w{};
  std::size_t n = 0;
  for (std::size_t d = 0; d < kDrawnMoveTypes.size(); ++d)
    if (!(d + 1 < kDrawnMoveTypes.size() && kDrawnMoveTypes[d]->half_weight)) w[n++] = kDrawnMoveTypes[d]->weight;
  return w;
}
inline constexpr std::array<int, kMoveWeights> kMoveWeightMembers = move_weight_members();

static_assert(kDrawnMoves == 10 && kMoveWeights == 9, "the step draws ten lattice moves from nine weights");
static_assert(move_type(kLastMoveType).type == kLastMoveType, "kMoveTypes holds every type once, in order");

}  // namespace torvel
