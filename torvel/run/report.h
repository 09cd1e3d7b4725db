// Output formats of a normal-mode run: trajectory frames, the final report in out.d, the closing
// lines on standard output and the best fit to the reference structure in stick.pdb.
#pragma once

#include <string>  // std::string

namespace torvel {

struct Model;

// One row of the move table: type k, its name, accepted and attempted moves, and their ratio when
// more than one was attempted.
std::string move_table_row(const Model& m, int k);
// One row of the exchange table for slot i; `energy_width` is the field of the slot's energy.
std::string exchange_table_row(const Model& m, int i, int energy_width);

// One coordinate record of a frame: x, y, z in Angstrom, 10 columns and 3 decimals each, one blank
// between them, and the newline.
void append_coordinate_record(std::string& f, float x, float y, float z);

// Header and coordinate records of one frame of slot j from its stored conformation.
std::string trajectory_frame(const Model& m, int j);
// Last move type of the move table: normal-mode moves end at 15, template mode adds the fragment
// moves up to 27.
inline constexpr int kLastNormalMove = 15, kLastTemplateMove = 27;
// Rows of the move table in out.d for move types 2..last_type: type, name, accepted and attempted
// moves, and their ratio where more than one attempt was made.
void write_move_rows(Model& m, int last_type);
// The move table of a template's report: an empty line, its header and the rows of types 2..27.
void write_template_move_table(Model& m);
// The report in out.d (from "E_final=" to "ending time: ") and the closing lines on stdout.
void write_report(Model& m, float e_final);
// stick.pdb: the best-fitting conformation to the reference structure.
void write_stick_pdb(const Model& m);

}  // namespace torvel
