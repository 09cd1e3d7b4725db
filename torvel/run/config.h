// Reading the run parameters: the twenty records of in.dd, rmsinp and seq.stru, and the values
// set_common derives from them (the records themselves are in core/config.h).
#pragma once

#include "textio/reader.h"
#include "torvel/core/config.h"

namespace torvel {

struct Model;

// Reads the twenty records of in.dd.
void read_in_dd(textio::TextReader& in, RunConfig& cfg);
// Set-up step 3: `tmpuse` = `tfirst`, `per_bin` doubled (at least 10).
void adjust_after_in_dd(RunConfig& cfg);
// Length-dependent temperature range and replica count (set_common step 7).
void adjust_to_length(RunConfig& cfg);
// set_common: seeds the stream, reads rmsinp, writes the target lines, sets the lattice kind,
// the pair flags, counters, move names and the restraint-weight set.
void set_common(Model& m);
// read_seq: sequence and secondary structure for the template index `tmpuse`. A record whose name
// is not one of the twenty, or whose code is not 1, 2 or 4, draws one warning line on stderr (file,
// line, what was found and how it is read); after warnings on block 1, the sequence as read.
void read_seq(Model& m);

}  // namespace torvel
