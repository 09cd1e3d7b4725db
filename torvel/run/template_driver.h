// The template-mode driver: for every template index, the set-up of its chain around the frozen
// pieces, a replica-exchange simulation mixing local moves of the movable residues with moves of
// the frozen pieces, the collection of decoys into RMSD bins, and their selection and output.
#pragma once

namespace torvel {

struct Model;
class BudgetClock;

// Sweeps per slot in cycle icycle with half = ncycle / 2: before half, max(12, icycle N_swap / half)
// in integers, or on template index 1 max(1, int(N_swap (icycle / half)^2)) in single precision;
// from half on the sweep count n_sweep of the cycle before.
int sweep_count(int icycle, int half, int N_swap, int tmpuse, int n_sweep);

// After a local step: counts it towards the next fragment move (unless initialinput is 3) and,
// once n_local_per_bulk are made and the template has frozen pieces, draws the piece cur_piece and
// makes the fragment move that initialinput selects (none from 6 on).
void fragment_cadence(Model& m);

// The sweeps of slot itemp in cycle icycle: the slot is loaded, gets n_sweep sweeps of n_mov
// steps, and its energy and conformation are stored back. Returns false when the processor-time
// budget of the template ran out (the slot is then not stored back).
bool sample_slot(Model& m, int itemp, BudgetClock& clock);

// Decoy collection of cycle icycle from replicas 1..nrepfile.
void collect_cycle_decoys(Model& m, int icycle);

// The whole of template mode, templates tfirst..tlast, ending with "ending time:".
void template_simulation(Model& m);

}  // namespace torvel
