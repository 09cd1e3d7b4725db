// A run directory read for evaluation: every input torvel reads and the set-up it performs before
// its first cycle, without creating out.d or writing to standard output, so that a finished run
// keeps its report and a tool's own output stays clean.
#pragma once

#include <string>  // std::string

namespace torvel {
struct Model;
}

namespace tablegen {

// Opens the inputs of run directory `dir` in torvel's order (the first missing one is the one
// reported), performs the set-up steps of a run and loads the starting structures into the slots
// as the first run does (read_initial), with slot 1 in hand. Input errors are textio::InputError,
// as in torvel.
void load_run(torvel::Model& m, const std::string& dir);

}  // namespace tablegen
