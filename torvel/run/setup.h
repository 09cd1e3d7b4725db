// Start of a run: the file set, in.dd, and every set-up step in order up to the simulation.
#pragma once

#include <string>  // std::string

namespace torvel {

struct Model;

// Opens the file set in `dir`, reads in.dd, writes the starting time and performs the set-up steps.
void run_setup(Model& m, const std::string& dir);

}  // namespace torvel
