// The normal-mode replica-exchange driver: preparation of the budget and the trajectory files,
// runs of cycles over the replica slots with exchanges, and the end of the simulation.
#pragma once

#include <string>  // std::string
#include <vector>  // std::vector

namespace torvel {

struct Model;

struct DriverState {
  int nrepfile = 0;             // slots written to the trajectories, min(N_rep, 8)
  std::vector<float> e_rep;     // `sw1`: energy of slot i after its last sweep
  std::vector<int> trackn;      // starting replica whose conformation is in slot i
  std::vector<double> nswap_acc, nswap_try;  // `nswap`: exchanges between slot i and i + 1
  // `eall`: energy statistics per slot.
  std::vector<int> n_sample;
  std::vector<float> e_sum, e_sum2;
  float e_min = 10000.0f;
  std::vector<float> esh_sum;   // reference-distance sums per slot
  int icycle = 0;               // `stick7` member 2: cycle within the run
  int ncycle_real = 0;          // completed cycles over all runs
  float hour_real = 0.0f;       // processor hours at the last check
  bool clock_read = false;      // whether hour_real holds a measured value
  long long moves_made = 0;     // steps made over the whole simulation
  bool progress = false;        // progress lines on standard error (--progress, or a terminal)
  bool budget_spent = false;    // the processor-time budget ended the simulation
  // Template mode.
  int n_sweep = 0;              // sweeps per slot and cycle; carried over from template to template
  long long n_local = 0;        // local steps since the last fragment move
  int n_since_update = 0;       // sweeps since the last centroid-restraint update
  float t0 = 0.0f;              // processor hours at the start of the template in hand
  // Where the simulation stands, so that a checkpoint can say where to go on: the run (normal
  // mode) and, in cycle icycle, the next slot to sample (N_rep + 1 after the last) and whether the
  // cycle's work after its slots is done too.
  int run = 0;
  int next_slot = 1;
  bool cycle_done = false;
  bool loaded = false;          // normal mode: whether a slot was ever loaded into the working chain
  double seconds_before = 0.0;  // processor seconds used by the earlier processes of a resumed run
};

// Sizes the per-slot records for slots 0..N_rep (slot 0 unused).
void size_driver_state(DriverState& d, int n_rep);

// Everything after the set-up: the budget per template index, the trajectory files, and either
// the template-mode hand-over or the normal-mode simulation with its end checks and report.
void run_simulation(Model& m);

// The run has read and checked every input and from here on owns the directory's outputs: out.d
// is created with the lines held so far (a resumed run has opened its own already), and a fresh
// run removes the outputs of an earlier run that it does not write itself, so that no file of
// another run is left beside its own (the ones it writes are cut when it creates them).
// run_simulation calls it; a caller that runs the set-up alone and wants out.d calls it itself.
void commit_outputs(Model& m);

// Zeroes what the statistics of a simulation accumulate: the exchange and move counters, the
// energy sums and reference-distance sums of every slot, e_min (10000) and ncycle_real.
void reset_slot_statistics(Model& m);

// After the sweeps of slot it: e_rep(it) = energy_tot() of the working chain, and e_min.
void record_slot_energy(Model& m, int it);

// n_sample, e_sum and e_sum2 of every slot 1..N_rep take the slot's recorded energy.
void record_energy_statistics(Model& m);

// The exchanges of cycle icycle between neighbouring slots, in increasing order: pairs (2, 3),
// (4, 5), ... in odd cycles and (1, 2), (3, 4), ... in even ones, each offered to swap_slots.
void exchange_neighbours(Model& m, int icycle, void (*swap_slots)(Model&, int, int));

// One progress line: cycle of total, processor time against the budget, the estimated processor
// time left, lowest energy so far and the coldest slot's acceptance. Written to standard error;
// never to standard output or out.d.
std::string progress_line(const Model& m, double seconds);

// "about 40 s left", "about 12 min left", "about 2.5 h left"; a negative estimate is unknown.
std::string time_left_text(double seconds);

// The line that says the processor-time budget ended the simulation, and after how many cycles.
std::string budget_line(const Model& m);

}  // namespace torvel
