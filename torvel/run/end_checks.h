// Checks of the working chain at the end of a normal-mode run: bond pairs the lattice does not
// allow (fatal) and residues three or more apart closer than the clash threshold (reported only).
#pragma once

namespace torvel {

struct Model;

// For i = 1..L-2: the first pair (ivec(i), ivec(i+1)) that is not allowed writes its "warning2"
// line to out.d and stops the run with status 1 (a broken chain is a failure).
void test_neighbor(Model& m);

// For every pair i < j with j - i >= 3 whose squared distance is below dmin2: one line on
// standard output, i, j, the squared distance and "  Ca-Ca overlap". Nothing else happens.
void test_overlap(const Model& m);

}  // namespace torvel
