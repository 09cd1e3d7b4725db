// The sampling report of one template in out.d (move table of every move type, exchanges, energies
// with the deformation-move RMSD, cycles and processor time), and the line that ends template mode.
#pragma once

#include <span>  // std::span

namespace torvel {

struct Model;

// Per-slot samples of the deformation-move RMSD, slots 1..N_rep (entry 0 unused): their sum and
// their count.
struct DefoSamples {
  std::span<const float> sum, count;
};

// Writes the block after the template's statistics file. e_final: energy of the working chain (the
// slot moved last); hour_real: processor hours this template used. The slots' mean energy and mean
// square are stored back into e_sum and e_sum2.
void write_template_report(Model& m, float e_final, const DefoSamples& defo, float hour_real);

// "ending time: " and the date and time, to out.d and standard output.
void write_ending_time(Model& m);

}  // namespace torvel
