// Everything one run of torvel knows, grouped by subsystem. main owns one Model and passes it by
// reference; tests build small ones in-process.
#pragma once

#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/restraints.h"
#include "torvel/energy/short_range.h"
#include "torvel/energy/tables.h"
#include "torvel/lattice/chain.h"
#include "torvel/lattice/lattice.h"
#include "torvel/lattice/two_bond.h"
#include "torvel/moves/counters.h"
#include "torvel/moves/protocol.h"
#include "torvel/run/checkpoint.h"
#include "torvel/run/config.h"
#include "torvel/run/driver.h"
#include "torvel/run/files.h"
#include "torvel/run/ladder.h"
#include "torvel/core/rng.h"
#include "torvel/template/decoys.h"
#include "torvel/template/info.h"
#include "torvel/template/initial.h"
#include "torvel/energy/template_records.h"
#include "torvel/template/replicas.h"

namespace torvel {

struct Model {
  Files files;           // the input file set and out.d (run/)
  RunConfig cfg;         // in.dd, rmsinp and the derived constants (core/)
  Rng rng;               // the one random stream (core/)
  Sequence seq;          // residue types and secondary structure (core/)
  Ladder lad;            // temperatures, divisors, move thresholds, acceptance state (run/)
  DriverState drv;       // per-slot energies, statistics, tracking (run/)
  Lattice lat;           // bond vectors, angles, allowed pairs (lattice/)
  TwoBond mov2;          // two-bond alternatives (lattice/)
  Chain chain1;          // the working chain (lattice/)
  SlotStore sw2;         // per-slot conformations (lattice/)
  OffLattice echain1;    // off-lattice positions (lattice/)
  ChainMask chainm;      // lattice mask (lattice/)
  PairFlags excluded;    // clash-test pair flags (lattice/)
  Tables tab;            // potentials, local distance and side-chain tables (energy/)
  Restraints rst;        // restraint partners and statistics (energy/)
  Bookkeeping bk;        // contact counts, environment energy, burial factors (energy/)
  ShortRange esh;        // short-range term sums and fit scratch (energy/)
  Counters cnt;          // move counters (moves/)
  StretchBuffer stretch; // the other conformation of a moving stretch (moves/)
  Start start;           // starting-replica reference data, movable windows (template/)
  TemplateRecords tpl;   // template-mode records, zero in normal mode (template/)
  TemplateInfo tinfo;    // reference structure, template coverage, hydrogen-bond restraints, loops (template/)
  TemplateReplicas trep; // per-replica bond vectors and frozen-residue points (template/)
  DecoyStore dcy;        // decoys of the template in hand, their bins and selection (template/)
  CheckpointPlan ckpt;   // when checkpoints are written, and what a resumed run was given (run/)
};

}  // namespace torvel
