// The protocol every lattice move follows once its trial is in the working chain: clash test,
// energy change of the stretch, Metropolis test, commit, counters. Also the buffer that holds the
// other conformation of the stretch while a move is under way.
#pragma once

#include <vector>  // std::vector

#include "torvel/core/vec.h"  // Vec3

namespace torvel {

struct Model;

// Move type numbers: the index of a move's counters in nacc_type / ntry_type.
inline constexpr int kMove2 = 2, kMove3s = 3, kMove3d = 4, kMove4s = 5, kMove4d = 6, kMove5s = 8,
                     kMove5d = 9, kMove6 = 10, kMoveNEnd = 11, kMoveCEnd = 12;
// The fragment moves of frozen pieces: translation, rotation and translation, hinge bend and
// translation, each for a piece at the chain start (_n), inside the chain (_m) or at its end (_c).
inline constexpr int kTranN = 16, kTranM = 17, kTranC = 18, kTrotN = 22, kTrotM = 23, kTrotC = 24,
                     kDefoN = 25, kDefoM = 26, kDefoC = 27;

// The conformation of a stretch that is not in chain1 during a move (the current one while the
// trial is evaluated, the trial one while the current is re-evaluated): positions of residues
// first..last and bonds first..last-1, indexed by residue number. Sized once for residues 0..L,
// since an end move may regrow almost the whole chain; a move never allocates.
// A fragment move also keeps here the five off-lattice records (position, side-chain centre,
// bisector, normal, C-beta point) of the rigid region it moves, indexed by residue number.
struct StretchBuffer {
  std::vector<int> x, y, z, ivec;
  std::vector<float> ex, ey, ez;
  std::vector<Vec3> esg, ebis, enrm, ecb;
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

// Swaps the five off-lattice records of residues from..to between the model and the buffer: a
// fragment move prepares its region's trial records in the buffer and installs them with this,
// which leaves the current records in the buffer.
void exchange_region(Model& m, int from, int to);

// try_trial for a fragment move: the five off-lattice records of the rigid region
// region_first..region_last change places with the buffer's together with the stretch, so the
// region's trial is in the records when the trial is, and its current records come back whenever
// the current conformation does. Returns whether the trial was accepted.
bool try_trial_region(Model& m, int type, int first, int last, int region_first, int region_last);

// One attempt of a move type in the slot being moved (every call of a move counts one).
void count_attempt(Model& m, int type);

}  // namespace torvel
