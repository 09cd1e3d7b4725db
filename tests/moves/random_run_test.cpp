// Long random runs of the normal move mix on the villin example at several temperatures, checking
// after every move the chain, the end copies, the shape of what an accepted move changed, the
// committed bookkeeping against a fresh evaluation, and that a refused move changed nothing but
// its attempt counters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/moves/chain_check.h"
#include "tests/moves/example_model.h"
#include "tests/support/tmpdir.h"
#include "torvel/moves/protocol.h"
#include "torvel/moves/step.h"
#include "torvel/core/index.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

// The committed state a refused move must leave as it was.
struct Committed {
  Chain chain;
  std::vector<std::array<int, 4>> backup1;
  int n_cont0, sum_sep0;
  float e_env0;
  Counters cnt;
};

Committed committed(const Model& m) {
  return {m.chain1, m.bk.backup1, m.bk.n_cont0, m.bk.sum_sep0, m.bk.e_env0, m.cnt};
}

// Residues whose position changed, as [lo, hi] (lo > hi when none), and the same for bonds 1..L-1.
struct Changed {
  int lo = 1 << 30, hi = -1, bond_lo = 1 << 30, bond_hi = -1;
};

Changed changed(const Chain& a, const Chain& b, int L) {
  Changed c;
  for (int i = 1; i <= L; ++i)
    if (a.x[at(i)] != b.x[at(i)] || a.y[at(i)] != b.y[at(i)] || a.z[at(i)] != b.z[at(i)]) {
      c.lo = std::min(c.lo, i);
      c.hi = std::max(c.hi, i);
    }
  for (int i = 1; i < L; ++i)
    if (a.ivec[at(i)] != b.ivec[at(i)]) {
      c.bond_lo = std::min(c.bond_lo, i);
      c.bond_hi = std::max(c.bond_hi, i);
    }
  return c;
}

// Number of bonds a local move of this type replaces; 0 for the end moves.
int local_bonds(int type) {
  switch (type) {
    case kMove2: return 2;
    case kMove3s: case kMove3d: return 3;
    case kMove4s: case kMove4d: return 4;
    case kMove5s: case kMove5d: return 5;
    case kMove6: return 6;
    default: return 0;
  }
}

// What an accepted move changed must fit its type: a local move only residues strictly inside
// one window of its bond count (both window ends unmoved, so the span of its bonds is kept), the
// six-bond translation five consecutive residues shifted alike with their four inner bonds kept,
// an end move only residues of its end range.
std::string shape_fault(const Model& m, const Chain& before, int type) {
  const int L = m.cfg.L;
  const Chain& now = m.chain1;
  const Changed c = changed(before, now, L);
  const int n = local_bonds(type);
  if (n >= 2 && n <= 5) {
    if (c.hi < c.lo) return "an accepted local move changed no residue";
    if (c.lo < 2 || c.hi > L - 1 || c.hi - c.lo > n - 2) return "residues outside one window moved";
    if (c.bond_lo < c.lo - 1 || c.bond_hi > c.hi) return "a bond outside the window changed";
  } else if (n == 6) {
    if (c.hi - c.lo != 4) return "the translation did not move five residues";
    const int dx = now.x[at(c.lo)] - before.x[at(c.lo)], dy = now.y[at(c.lo)] - before.y[at(c.lo)],
              dz = now.z[at(c.lo)] - before.z[at(c.lo)];
    if (dx == 0 && dy == 0 && dz == 0) return "zero displacement";
    for (int k = c.lo; k <= c.hi; ++k)
      if (now.x[at(k)] - before.x[at(k)] != dx || now.y[at(k)] - before.y[at(k)] != dy ||
          now.z[at(k)] - before.z[at(k)] != dz)
        return "the five residues moved by different steps";
    for (int k = c.lo; k < c.hi; ++k)
      if (now.ivec[at(k)] != before.ivec[at(k)]) return "an inner bond of the translation changed";
    if (c.bond_lo < c.lo - 1 || c.bond_hi > c.hi) return "a bond outside the translation changed";
  } else if (type == kMoveNEnd) {
    const int most = std::max(1, m.start.n_end_n - 1);
    if (c.hi >= c.lo && c.hi > most) return "N-terminal regrowth outside its range";
    if (c.bond_hi >= c.bond_lo && c.bond_hi > most) return "a bond beyond the N-terminal regrowth changed";
  } else if (type == kMoveCEnd) {
    const int most = std::max(1, m.start.n_end_c - 1);
    if (c.hi >= c.lo && c.lo < L - most + 1) return "C-terminal regrowth outside its range";
    if (c.bond_hi >= c.bond_lo && c.bond_lo < L - most) return "a bond before the C-terminal regrowth changed";
  }
  if (type != kMoveNEnd && now.ivec[0] != before.ivec[0]) return "a move other than move_n_end changed ivec(0)";
  if (type != kMoveCEnd && now.ivec[at(L)] != before.ivec[at(L)]) return "a move other than move_c_end changed ivec(L)";
  return {};
}

// The move type whose attempt counter moved, 0 when none or several did.
int counted_type(const Counters& before, const Counters& now) {
  int type = 0;
  for (std::size_t k = 0; k < now.ntry_type.size(); ++k)
    if (now.ntry_type[k] != before.ntry_type[k]) {
      if (type != 0 || now.ntry_type[k] != before.ntry_type[k] + 1.0) return 0;
      type = static_cast<int>(k);
    }
  return type;
}

}  // namespace

TEST(RandomRun, EveryMoveKeepsTheChainValidAndTheBookkeepingTrue) {
  testsupport::TmpDir dir, ref_dir;
  auto m = testsupport::example_model("villin", dir.str());
  // A second model of the same example evaluates each accepted chain from scratch.
  auto ref = testsupport::example_model("villin", ref_dir.str());
  const int L = m->cfg.L;
  const int n_rep = m->cfg.N_rep;
  ASSERT_GE(n_rep, 4);

  std::vector<double> accepted(13, 0.0);
  for (int slot : {1, n_rep / 3, 2 * n_rep / 3, n_rep}) {
    testsupport::load_slot(*m, slot);
    ref->lad.itemp = slot;
    ASSERT_EQ(testsupport::chain_fault(*m), "") << "slot " << slot;
    for (int step = 0; step < 25000; ++step) {
      const Committed before = committed(*m);
      run_step(*m);
      const std::string where = "slot " + std::to_string(slot) + " step " + std::to_string(step);
      const int type = counted_type(before.cnt, m->cnt);
      ASSERT_NE(type, 0) << where << ": one attempt of one move type";
      ASSERT_EQ(m->cnt.ntry_rep[at(slot)], before.cnt.ntry_rep[at(slot)] + 1.0) << where;
      const bool acc = m->cnt.nacc_type[at(type)] != before.cnt.nacc_type[at(type)];
      ASSERT_EQ(testsupport::chain_fault(*m), "") << where << " after type " << type;

      if (acc) {
        accepted[at(type)] += 1.0;
        ASSERT_EQ(m->cnt.nacc_type[at(type)], before.cnt.nacc_type[at(type)] + 1.0) << where;
        ASSERT_EQ(m->cnt.nacc_rep[at(slot)], before.cnt.nacc_rep[at(slot)] + 1.0) << where;
        ASSERT_EQ(shape_fault(*m, before.chain, type), "") << where << " type " << type;
        if (type == kMoveNEnd) {
          ASSERT_EQ(m->chain1.ivec[0], m->chain1.ivec[2]) << where;
        }
        if (type == kMoveCEnd) {
          ASSERT_EQ(m->chain1.ivec[at(L)], m->chain1.ivec[at(L - 2)]) << where;
        }
        ref->chain1 = m->chain1;
        (void)energy_tot(*ref);
        for (int i = 1; i <= L; ++i)
          ASSERT_EQ(m->bk.backup1[at(i)], ref->bk.backup1[at(i)]) << where << " type " << type << " residue " << i;
        ASSERT_EQ(m->bk.n_cont0, ref->bk.n_cont0) << where << " type " << type;
        ASSERT_EQ(m->bk.sum_sep0, ref->bk.sum_sep0) << where << " type " << type;
        ASSERT_EQ(m->bk.e_env0, ref->bk.e_env0) << where << " type " << type;
      } else {
        // Refused (unchanged, clashing or rejected): only the attempt counters moved; the end
        // copies too are those the committed bookkeeping was made with.
        const Chain& c = m->chain1;
        const Chain& b = before.chain;
        EXPECT_EQ(c.x, b.x) << where;
        EXPECT_EQ(c.y, b.y) << where;
        EXPECT_EQ(c.z, b.z) << where;
        ASSERT_EQ(c.ivec, b.ivec) << where;
        ASSERT_EQ(m->bk.backup1, before.backup1) << where;
        ASSERT_EQ(m->bk.n_cont0, before.n_cont0) << where;
        ASSERT_EQ(m->bk.sum_sep0, before.sum_sep0) << where;
        ASSERT_EQ(m->bk.e_env0, before.e_env0) << where;
        ASSERT_EQ(m->cnt.nacc_type, before.cnt.nacc_type) << where;
        ASSERT_EQ(m->cnt.nacc_rep, before.cnt.nacc_rep) << where;
      }
    }
  }
  // Every move type of the mix was accepted now and then, so every shape above was exercised.
  for (int type : {kMove2, kMove3s, kMove3d, kMove4s, kMove4d, kMove5s, kMove5d, kMove6, kMoveNEnd, kMoveCEnd})
    EXPECT_GT(accepted[at(type)], 0.0) << "type " << type;
}
