// The pair memo's snapshot of the committed chain (pair_memo.cpp): the long-range terms replay the
// memo's entries only while chain1 matches the snapshot they were written for.
#pragma once

namespace torvel {

struct EnergyView;

// Whether chain1 matches the memo's snapshot in the positions of residues outside first..last and
// in the bonds those residues' side chains read (with the end copies), and where the snapshot has
// off-lattice residues, in the off-lattice records outside first..last; first > last compares all.
bool matches_snapshot(const EnergyView& ev, int first, int last);
// Starts a new snapshot of chain1 and forgets every residue's lists.
void take_snapshot(EnergyView& ev);
// Brings the snapshot up to chain1 when they differ in at most kMaxMoved positions and the mask is
// the same, forgetting the entries that read what changed; false when a new snapshot is needed.
bool update_snapshot(EnergyView& ev);

}  // namespace torvel
