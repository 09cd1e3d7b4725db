// The clash test of a trial move: the changed stretch of residues against the whole chain.
#pragma once

#include "torvel/lattice/view.h"  // ClashTest

namespace torvel {

// `look`(first, last): true when no residue of the stretch first..last lies closer than dmin2
// (squared distance, strictly less) to a residue it is tested against, false at the first clash.
// Residue i of the stretch is tested against every residue k with k <= i - 3 or
// k >= max(i + 3, last + 1): each pair inside the stretch once, separations 1 and 2 never.
// With `lattice_only` (initialinput 1) every residue is on the lattice and the test runs in
// integers; otherwise positions follow the mask and pairs whose flag excluded(k, i) is 0 or below
// are skipped.
// first > last tests nothing and gives true.
// The stretch is scanned in blocks of residues with one verdict per block; the mixed variant reads
// the flags of residue i along its own row, excluded(i, k), which equals excluded(k, i) as the
// flags are set (see get_vvv).
bool look(const ClashTest& t, int first, int last);

// The same test pair by pair, reading excluded(k, i), with the first clash ending it. The
// reference `look` is tested against.
bool look_by_pair(const ClashTest& t, int first, int last);

}  // namespace torvel
