// What one energy evaluation reads and writes, by reference: the run parameters and the sequence,
// the tables, the working chain, the template-mode records, the restraint partners, the
// bookkeeping and the short-range scratch, and where the slot stands (its temperature index, the
// cycle, the reference of the starting replica whose conformation it holds). Built by run/views.h
// for the slot in hand; a view is cheap to make and sees every change of the records it names.
#pragma once

#include "torvel/core/config.h"              // RunConfig, Sequence
#include "torvel/core/vec.h"                 // Vec3
#include "torvel/energy/bookkeeping.h"       // Bookkeeping
#include "torvel/energy/restraints.h"        // Restraints
#include "torvel/energy/short_range.h"       // ShortRange
#include "torvel/energy/tables.h"            // Tables
#include "torvel/energy/template_records.h"  // TemplateRecords
#include "torvel/lattice/view.h"             // ChainView

namespace torvel {

// The reference structure of the starting replica a slot's conformation descends from, residues
// 1..L: whether residue i was taken from the input structure, and its input position in lattice
// units. Null when the reference terms are off (in.dd record 19).
struct ReferenceRows {
  const int* aligned = nullptr;
  const Vec3* xyz = nullptr;
};

struct EnergyView {
  const RunConfig& cfg;   // L, the in.dd weights, initialinput, stick1
  const Sequence& seq;    // residue types, predicted secondary structure
  const Tables& tab;      // potentials, local distance and side-chain tables
  ChainView chain;        // chain1, chainm, echain1
  TemplateRecords& tpl;   // off-lattice side chains, frozen pieces, centroid restraint, defo_rmsd
  const Restraints& rst;  // restraint partners and distances
  Bookkeeping& bk;        // counts, burial factors, centroid, memo, best fit
  ShortRange& esh;        // short-range term sums and fit scratch
  ReferenceRows ref;      // reference of the replica the slot holds
  int itemp = 0;          // the slot's temperature index
  int icycle = 0;         // the cycle in hand
};

}  // namespace torvel
