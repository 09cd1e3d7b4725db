// Output formats of a normal-mode run: trajectory frames, the final report in out.d, the closing
// lines on standard output and the best fit to the reference structure in stick.pdb.
#pragma once

#include <string>  // std::string

namespace torvel {

struct Model;

// Header and coordinate records of one frame of slot j from its stored conformation.
std::string trajectory_frame(const Model& m, int j);
// The report in out.d (from "E_final=" to "ending time: ") and the closing lines on stdout.
void write_report(Model& m, float e_final);
// stick.pdb: the best-fitting conformation to the reference structure.
void write_stick_pdb(const Model& m);

}  // namespace torvel
