// What a template leaves behind: the kept decoys as frames in the template's trajectory stream, and
// the statistics file "trajinfo" + template index + ".dat" with its bins and kept decoys.
#pragma once

#include <string>  // std::string

namespace torvel {

struct DecoyStore;
struct KeptDecoy;
struct Model;

// "trajinfo" followed by the template index in decimal and ".dat" (trajinfo7.dat, trajinfo123.dat).
std::string trajinfo_name(int tmpuse);

// One frame of a kept decoy of bin b: the header (L, energy, RMSD, bin, i_tr, cycle of collection)
// and L coordinate records of its stored positions.
std::string decoy_frame(const DecoyStore& s, int b, const KeptDecoy& k);

// Every kept decoy's frame, bin by bin in increasing order and in the order kept within a bin.
std::string decoy_frames(const DecoyStore& s);

// The statistics file: the bin numbers, the kept and examined counts per bin with their totals, the
// header, then per bin with kept decoys its line and one line per kept decoy.
std::string trajinfo_text(const DecoyStore& s, int n_hb);

// Appends the frames to the trajectory stream of template tmpuse (stream tmpuse - tfirst + 1) and
// writes the statistics file; both reach their files whole before this returns.
void write_template_decoys(Model& m, int n_hb);

}  // namespace torvel
