// The protocol every lattice move follows once its trial is in the working chain: clash test,
// energy change of the stretch, Metropolis test, commit, counters. Also the buffer that holds the
// other conformation of the stretch while a move is under way.
#pragma once

#include <vector>  // std::vector

namespace torvel {

struct Model;

// Move type numbers: the index of a move's counters in nacc_type / ntry_type.
inline constexpr int kMove2 = 2, kMove3s = 3, kMove3d = 4, kMove4s = 5, kMove4d = 6, kMove5s = 8,
                     kMove5d = 9, kMove6 = 10, kMoveNEnd = 11, kMoveCEnd = 12;

// The conformation of a stretch that is not in chain1 during a move (the current one while the
// trial is evaluated, the trial one while the current is re-evaluated): positions of residues
// first..last and bonds first..last-1, indexed by residue number. Sized once for residues 0..L,
// since an end move may regrow almost the whole chain; a move never allocates.
struct StretchBuffer {
  std::vector<int> x, y, z, ivec;
};

void size_stretch_buffer(StretchBuffer& b, int L);

// The end copy of the bond list an end move sets for its trial: none (local moves), ivec(0) =
// ivec(2) (N-terminal regrowth) or ivec(L) = ivec(L-2) (C-terminal regrowth). The end copy
// belongs to the stretch like its bonds: saved with it, and back to its saved value whenever the
// current conformation is, because the committed bookkeeping describes the chain with that value
// (residue 1 and residue L take their side-chain direction from the end copies).
enum class EndCopy { kNone, kFirst, kLast };

// Sets the end copy of an end move's trial: ivec(0) = ivec(2) or ivec(L) = ivec(L-2).
void refresh_end_copy(Model& m, EndCopy ends);

// Saves positions first..last and bonds first..last-1 of chain1, with the end copy of `ends`, into
// the stretch buffer.
void save_stretch(Model& m, int first, int last, EndCopy ends);

// Finishes a move whose trial of first..last is in chain1 and whose current conformation of the
// stretch is in the buffer: clash test, energy change, Metropolis test, on acceptance the commit of
// the bookkeeping and the trial, and one attempt counted in every case. On return chain1 holds the
// accepted trial or the current conformation again.
void try_trial(Model& m, int type, int first, int last, EndCopy ends);

// One attempt of a move type in the slot being moved (every call of a move counts one).
void count_attempt(Model& m, int type);

}  // namespace torvel
