// Remembered long-range pair terms of the committed conformation. Every move evaluates the
// committed conformation of its stretch against the whole chain, and at low temperature almost
// every move is rejected, so the committed chain rarely changes: each residue's pair terms (the
// values each sum takes in, in the order it takes them in) are kept from the first evaluation and
// replayed into the sums in the same order, which gives the same single-precision results.
//
// The memo describes one snapshot of the chain (positions, bonds with the end copies, lattice
// mask, and for a chain with off-lattice residues their positions and side-chain records). When an accepted move has changed a few residues, the snapshot is brought up to date and
// only the entries that read what changed are forgotten: those of the residues whose position,
// bonds or neighbours' positions changed, and of every residue within the cut of one of them,
// before or after the change. Otherwise a new snapshot starts and every entry is forgotten.
// A trial differs from the committed conformation only inside its stretch, so the residues just
// outside the stretch replay their terms in the trial too, for the partners outside the stretch;
// the terms that read positions next to the stretch (cooperativity values, hydrogen-bond
// geometry) are evaluated again there.
#pragma once

#include <array>    // std::array
#include <cstdint>  // std::uint8_t, std::uint16_t, std::uint32_t
#include <vector>   // std::vector

namespace torvel {

struct PairMemo {
  // Partners remembered per residue; a residue with more within the cut is evaluated every time.
  static constexpr int kPartners = 64;

  // One value a sum takes in from the pair with partner j.
  struct Op {
    float v;
    int j;
  };
  // A side-chain contact with partner j in class cls: the cooperativity value ei5 of j, and the
  // pair energy, unless the contact is a clash.
  struct Contact {
    int j;
    std::int16_t cls;
    std::int16_t clash;
    float e5;
    float pe;
  };
  // A pair that passed the distance, secondary-structure and bisector tests of a hydrogen bond:
  // the cosine g of the bisectors, and whether the geometry made a bond and its score.
  struct Bond {
    int j;
    float g;
    float score;
    int found;
  };
  // Lengths of one residue's lists.
  struct Counts {
    std::uint16_t rep = 0, pack_k = 0, pack_q = 0, contact = 0, hba = 0, hbb = 0;
  };

  // When moves use the memo: where they are seldom accepted (kAuto), always, or never.
  enum class Use { kAuto, kAlways, kNever };
  Use use = Use::kAuto;
  // Most residues whose positions may have changed for the snapshot to be brought up to date.
  static constexpr int kMaxMoved = 16;

  bool snapshot = false;  // sx..smov hold a snapshot
  int uses = 0;           // evaluations of the committed conformation made on this snapshot
  std::uint32_t updates = 0;  // times a snapshot was brought up to date instead of replaced
  bool mixed = false;     // the snapshot has off-lattice residues: their records are kept too
  std::uint32_t epoch = 0;
  std::vector<std::uint32_t> stamp;  // per residue: the epoch its lists were made in
  int L = 0;
  std::vector<int> sx, sy, sz, sivec, smov;  // the snapshot: positions 1..L, bonds 0..L, mask 1..L
  // Off-lattice positions and side-chain centres, bisectors and normals 1..L, kept when mixed.
  std::vector<float> sex, sey, sez;
  std::vector<std::array<float, 3>> ssg, sbis, snrm;
  std::vector<float> px, py, pz;             // its positions as the energy reads them
  std::array<float, 3> center{};             // and its centroid
  // Scratch of an update: per residue whether its entries read what changed, and those residues.
  std::vector<std::uint8_t> reads;
  std::vector<int> changed;

  // Per residue i, lists at i * capacity: repulsion (two per pair at most), non-parallel and
  // parallel packing, contacts, helix and strand hydrogen-bond candidates.
  std::vector<Op> rep, pack_k, pack_q;
  std::vector<Bond> hba, hbb;
  std::vector<Contact> contact;
  std::vector<Counts> count;
};

// Sizes the memo for residues 0..L and forgets everything.
void size_pair_memo(PairMemo& memo, int L);
// Forgets the snapshot, so the next evaluation starts anew (for callers that change the chain or
// the tables the terms depend on).
inline void forget_pair_memo(PairMemo& memo) { memo.snapshot = false; }

}  // namespace torvel
