// skelvin: pairwise C-alpha RMSD statistics over a list of decoy structures, optionally only the
// decoys within a cutoff of the native. The whole tool, callable in-process.
#pragma once

#include <ostream>  // std::ostream
#include <string>   // std::string
#include <vector>   // std::vector

namespace skelvin {

// Runs the tool on the command-line arguments `args` (without the program name): dir list
// [cutoff]. norm.dat is read from `workdir`; dir is used as given. Statistics and the tool's own
// messages go to `out`; a missing file or malformed value to `err` as one line "skelvin: ...".
// Returns the exit status: 0 after the usage text or the statistics, 1 for the tool's own early
// ends (a single argument, too few decoys, no common residues), 2 for bad input, 3 for lack of memory.
int run(const std::vector<std::string>& args, const std::string& workdir, std::ostream& out, std::ostream& err);

}  // namespace skelvin
