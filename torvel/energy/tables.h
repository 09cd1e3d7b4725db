// Knowledge-based energy tables and per-target constants read or derived at start.
#pragma once

namespace torvel {

struct Model;

struct Tables {};

// Potential tables and per-target constants.
void read_centro(Model& m);
void read_profile(Model& m);
void read_quarsi3(Model& m);
void read_concut(Model& m);
void set_ehb(Model& m);
void prepare_frg(Model& m);
void get_acorder(Model& m);
// Local distance tables.
void read_e13(Model& m);
void read_e14(Model& m);
void read_e15(Model& m);
// Side-chain geometry tables.
void prepare_beta(Model& m);

}  // namespace torvel
