// Working and committed energy bookkeeping of the slot being moved: contact counts, environment
// energy, burial factors, centroid, and the best fit to the reference structure. A move evaluates
// its trial against the committed state and commits or drops the working state.
#pragma once

#include <array>    // std::array
#include <cstdint>  // std::uint32_t
#include <vector>   // std::vector

#include "torvel/energy/pair_memo.h"

namespace torvel {

struct EnergyView;

// Side-chain centre s, unit normal n and unit bisector b of one residue, lattice units.
struct ResidueSide {
  std::array<float, 3> s, n, b;
};

// A lattice residue's side chain relative to its alpha carbon, with its normal and bisector, as its
// type and its two bonds give them; `key` names that type and bond pair (0: nothing stored yet).
struct SideOffset {
  std::uint32_t key = 0;
  std::array<float, 3> off{}, n{}, b{};
};

struct Bookkeeping {
  int L = 0;
  std::array<float, 3> center{};  // centroid of the chain, set by every ehb call
  // Side-chain contact counts per residue and class (index 1 parallel, 2 perpendicular,
  // 3 antiparallel; 0 unused): working (`n_env`, `envir1`) and committed (`backup1`).
  std::vector<std::array<int, 4>> n_env, backup1;
  int n_cont = 0, sum_sep = 0;    // `order` members 3, 5: contacts of the trial and their separations
  int n_cont0 = 0, sum_sep0 = 0;  // `order` members 4, 6: the same, committed
  float de_co = 0.0f;             // `order` member 7: contact-order and contact-number change of a move
  float e_env = 0.0f;             // `backup2` member 2: environment energy of the working counts
  float e_env0 = 0.0f;            // `backup2` member 1: committed environment energy
  std::vector<float> rfac, rfac_new;  // `shape`: burial factors 1..L
  // Per-term sums of the last calls; eshortenergy4 (reference distances) is reported by the driver.
  // ehbenergy and ehbenergy1: the weighted helix and strand hydrogen-bond energies of the last ehb.
  float ehbenergy = 0.0f, ehbenergy1 = 0.0f;
  float eshortenergy1 = 0.0f, eshortenergy2 = 0.0f, eshortenergy3 = 0.0f, eshortenergy4 = 0.0f;
  // Best fit to the reference structure (`stick6`, `stick7`): positions 1..L of the conformation
  // with the lowest RMSD so far, that RMSD, and the slot and cycle where it was seen.
  std::vector<std::array<float, 3>> best_xyz;
  float rmsd_min0 = 1000.0f;
  int itemp0 = 0, icycle0 = 0;
  // Scratch of the long-range pair loops, sized once with the chain: the positions of residues
  // 1..L gathered by each ehb call; the partners of one outer residue within the cut and their
  // squared distances; and the side chains the call has looked up (valid where side_stamp equals
  // side_call, which every call advances), so each residue's is looked up once per call.
  // side_off keeps each residue's last side-chain offset, normal and bisector across calls
  // (lattice_side): a residue's bonds rarely change between moves, and building them costs
  // divisions.
  std::vector<float> ca_x, ca_y, ca_z, pair_r2;
  std::vector<int> pair_j;
  std::vector<SideOffset> side_off;
  std::vector<ResidueSide> side_cache;
  std::vector<std::uint32_t> side_stamp;
  std::uint32_t side_call = 0;
  PairMemo memo;  // long-range pair terms of the committed conformation
};

// Sizes every per-residue array for residues 0..L, zero (rfac is set by the first evaluation).
void size_bookkeeping(Bookkeeping& bk, int L);

// Environment energy of the working counts n_env over residues 1..L.
float env_energy(const EnergyView& ev);

// Evaluates the whole chain from zero committed counts and commits the result: the contact counts,
// the environment energy and (through eshort) the burial factors. Returns the long-range and
// short-range energies.
struct WholeChain {
  float el, es;
};
WholeChain commit_whole_chain(EnergyView& ev);

// Total energy of the conformation in chain1; leaves the committed bookkeeping equal to it.
float energy_tot(EnergyView& ev);

// The steps of a move's trial evaluation that touch the bookkeeping (the order they take is in
// moves/energy_sequence.h): restart the working counts from the committed ones; copy the trial
// burial factors of first..last into rfac_new; the environment energy of the working counts into
// e_env, returning e_env - e_env0.
void restart_working_counts(EnergyView& ev);
void keep_trial_burial(EnergyView& ev, int first, int last);
float working_env_change(EnergyView& ev);

// Commits the working bookkeeping of an accepted trial (counts, environment energy, burial factors
// of the stretch). The caller installs the trial conformation in chain1 again.
void commit_trial(EnergyView& ev, int first, int last);

}  // namespace torvel
