// The one place that maps the run's records (Model) to what the lower layers take: the chain view
// and the clash test of lattice/, the energy view of energy/, and the Model-level entry points of
// those layers' functions that the set-up, the drivers, the moves, the template code, the tools and
// the tests call with the whole model. Each entry point is the lower function over the views and
// records named here, nothing more.
#pragma once

#include "textio/reader.h"
#include "torvel/core/index.h"
#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/centroid_restraint.h"
#include "torvel/energy/long_range.h"
#include "torvel/energy/restraints.h"
#include "torvel/energy/short_range.h"
#include "torvel/energy/tables.h"
#include "torvel/energy/view.h"
#include "torvel/lattice/chain.h"
#include "torvel/lattice/lattice.h"
#include "torvel/lattice/look.h"
#include "torvel/lattice/positions.h"
#include "torvel/lattice/view.h"
#include "torvel/moves/energy_sequence.h"
#include "torvel/run/model.h"

namespace torvel {

// chain1, chainm, echain1.
inline ChainView chain_view(const Model& m) { return ChainView{m.chain1, m.chainm, m.echain1}; }

// The chain view, the pair flags `excluded`, L, dmin2 of in.dd and whether every residue is on
// the lattice (initialinput 1).
inline ClashTest clash_test(const Model& m) {
  return ClashTest{chain_view(m), m.excluded, m.cfg.L, m.cfg.dmin2(), m.cfg.initialinput == 1};
}

// The energy records of the slot in hand (`lad.itemp`): its reference rows are those of the
// starting replica whose conformation it holds (`drv.trackn`), taken only when in.dd record 19
// switches a reference term on.
inline EnergyView energy_view(Model& m) {
  ReferenceRows ref;
  const Stick1& st = m.cfg.stick1;
  if (st.m1 == 1 || st.m3 == 1) {
    const std::size_t row = m.start.ref_index(0, m.drv.trackn[at(m.lad.itemp)]);
    ref = ReferenceRows{m.start.aligned_data.data() + row, m.start.ref_data.data() + row};
  }
  return EnergyView{m.cfg, m.seq, m.tab, chain_view(m), m.tpl, m.rst, m.bk, m.esh, ref, m.lad.itemp, m.drv.icycle};
}

// --- lattice/ over the model
inline Point pos(const Model& m, int i) { return pos(chain_view(m), i); }
inline float aax(const Model& m, int i) { return aax(chain_view(m), i); }
inline float aay(const Model& m, int i) { return aay(chain_view(m), i); }
inline float aaz(const Model& m, int i) { return aaz(chain_view(m), i); }
inline bool look(const Model& m, int first, int last) { return look(clash_test(m), first, last); }
inline bool look_by_pair(const Model& m, int first, int last) { return look_by_pair(clash_test(m), first, last); }
inline void size_chain_records(Model& m, int L, int n_slots) {
  size_chain_records(m.chain1, m.echain1, m.chainm, m.sw2, L, n_slots);
}
// Loads slot `lad.itemp` into the working chain.
inline void set_current(Model& m) { set_current(m.chain1, m.sw2, m.lad.itemp, m.lat, m.cfg.L); }
inline void rebuild_bonds(Model& m) { rebuild_bonds(m.chain1, m.lat, m.cfg.L); }
inline void get_vvv(Model& m) { get_vvv(m.excluded, chain_view(m), m.cfg.L, m.cfg.dmin2()); }
// Builds the vector set and writes the "n1_all=" line to out.d.
void prepare_vectors(Lattice& lat, Files& files);
// Builds the two-bond tables and writes their three report lines.
void prepare_move2(Model& m);

// --- energy/ over the model
inline float ehb(Model& m, int i1, int i2, int mode) {
  EnergyView ev = energy_view(m);
  return ehb(ev, i1, i2, mode);
}
inline float ehb_trial(Model& m, int first, int last) {
  EnergyView ev = energy_view(m);
  return ehb_trial(ev, first, last);
}
inline float ehb_committed(Model& m, int i1, int i2) {
  EnergyView ev = energy_view(m);
  return ehb_committed(ev, i1, i2);
}
inline float eshort(Model& m, int i1, int i2, int mode) {
  EnergyView ev = energy_view(m);
  return eshort(ev, i1, i2, mode);
}
inline float ei5(Model& m, int j, int k) { return ei5(energy_view(m), j, k); }
inline float env_energy(Model& m) { return env_energy(energy_view(m)); }
inline float energy_tot(Model& m) {
  EnergyView ev = energy_view(m);
  return energy_tot(ev);
}
inline void restart_working_counts(Model& m) {
  EnergyView ev = energy_view(m);
  restart_working_counts(ev);
}
inline void commit_trial(Model& m, int first, int last) {
  EnergyView ev = energy_view(m);
  commit_trial(ev, first, last);
}
inline void disrestr_update(Model& m) {
  EnergyView ev = energy_view(m);
  disrestr_update(ev);
}
// A move's trial evaluation (moves/energy_sequence.h) for the slot in hand, the memo decided by
// the slot's acceptance so far.
template <class RestoreCurrent>
float trial_energy_change(Model& m, int first, int last, RestoreCurrent&& restore_current) {
  EnergyView ev = energy_view(m);
  return trial_energy_change(ev, long_range_memo(m.bk.memo, m.cnt, m.lad.itemp), first, last, restore_current);
}
// Loading a slot: sets up the rigid-piece flags and the bookkeeping of the conformation just
// loaded into chain1.
void initial_move(Model& m);

// --- the set-up readers over the run's file set
inline void read_centro(Model& m) { read_centro(m.tab, m.cfg.L); }
inline void read_profile(Model& m) { read_profile(m.tab, m.files.profile3); }
void read_quarsi3(Model& m);
inline void read_concut(Model& m) { read_concut(m.files.contact); }
inline void set_ehb(Model& m) { set_ehb(m.tab, m.seq, m.cfg.L); }
inline void prepare_frg(Model& m) { prepare_frg(m.tab, m.seq, m.cfg.L); }
inline void get_acorder(Model& m) { get_acorder(m.tab, m.seq, m.cfg.L); }
inline void read_e13(Model& m) { read_e13(m.tab, m.files.r13, m.seq, m.cfg.L); }
inline void read_e14(Model& m) { read_e14(m.tab, m.files.r14, m.files.r14h, m.files.r14e, m.seq, m.cfg.L); }
inline void read_e15(Model& m) { read_e15(m.tab, m.files.r15, m.files.r15h, m.files.r15e, m.seq, m.cfg.L); }
inline void prepare_beta(Model& m) { prepare_beta(m.tab, m.files.sidechain, m.lat); }
// Reads the restraint blocks of ssdis.dat for the template index in hand and writes the "nsdis="
// line; a last block of another template index stops the run (status 1) after its message.
void read_ssdis(Model& m);
inline void count_restrains(Model& m) { count_restrains(m.rst); }

}  // namespace torvel
