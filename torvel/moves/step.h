// One Monte Carlo step: one uniform draw selects the move type by the cumulative thresholds of the
// move mix, and that move is made. Shared by the normal-mode and the template-mode drivers.
#pragma once

namespace torvel {

struct Model;

void run_step(Model& m);

// The step of template mode: the same draw and choice, but a move with no window of movable
// residues of its length (or a chain end that is frozen) gives way to move2.
void run_template_step(Model& m);

}  // namespace torvel
