// Start of a run: the file set, in.dd, and every set-up step in order up to the simulation.
#pragma once

#include <string>  // std::string

namespace torvel {

struct Model;

// Opens the file set in `dir`, reads in.dd, writes the starting time and performs the set-up steps.
// out.d is not created here: its lines are held until the run commits to its outputs.
void run_setup(Model& m, const std::string& dir);

// The set-up steps of run_setup after its starting-time line, in order: the run parameters of
// rmsinp, seq.stru and ssdis.dat, every table, the ladder, the lattice tables and the move
// thresholds. Needs the file set open and in.dd read (tools that read a run directory call it too).
void set_up_run(Model& m);

// Reads ahead, on a scratch copy of the records they fill, the inputs a run takes up only later:
// in normal mode the starting structures of init.dat, in template mode every template's blocks of
// seq.stru, ssdis.dat and init.dat. The same readers run, so the same bad input is reported the
// same way (an input error, or the program's own stop with its message on standard output), only
// before any output is written. Nothing goes to out.d, and of `m` only the last-line record of its
// files changes, on a stop.
void check_later_inputs(Model& m);

}  // namespace torvel
