// The total energy and the incremental bookkeeping of moves: over many random changes of a compact
// lattice chain, the counts a move leaves equal those of a fresh whole-chain evaluation, a dropped
// trial leaves the committed state alone, asymmetric contact bounds drift without leaving the
// tables, the contact-order terms of a chain without contacts, and translation invariance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "tests/energy/energy_fixture.h"
#include "tests/support/tmpdir.h"
#include "torvel/energy/bookkeeping.h"
#include "torvel/moves/energy_sequence.h"
#include "torvel/lattice/look.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/run/setup.h"
#include "torvel/template/initial.h"

using namespace torvel;
using torvel::at;

namespace {

// The committed bookkeeping a move may change.
struct Committed {
  std::vector<std::array<int, 4>> backup1;
  int n_cont0, sum_sep0;
  float e_env0;
  bool operator==(const Committed&) const = default;
};
Committed committed(const Model& m) {
  std::vector<std::array<int, 4>> b(m.bk.backup1.begin() + 1, m.bk.backup1.begin() + 1 + m.cfg.L);
  return {b, m.bk.n_cont0, m.bk.sum_sep0, m.bk.e_env0};
}

// One random change of the chain that keeps it a lattice chain: a two-bond replacement moving
// residue i+1 (stretch i..i+2), two of them side by side (stretch i..i+4), or a new first or last
// bond moving an end residue (stretch 1..2 or L-1..L). The end copies ivec(0), ivec(L) are left as
// they are, as moves leave them.
struct Change {
  int first = 0, last = 0;
  Chain trial;
};

void set_bond(Model& m, Chain& c, int i, int v) {
  c.ivec[at(i)] = v;
  c.x[at(i + 1)] = c.x[at(i)] + m.lat.vx[at(v)];
  c.y[at(i + 1)] = c.y[at(i)] + m.lat.vy[at(v)];
  c.z[at(i + 1)] = c.z[at(i)] + m.lat.vz[at(v)];
}

// Replaces bonds i, i+1 of c by a random other allowed pair with the same sum; false if none fits.
bool two_bond(Model& m, Chain& c, int i, std::mt19937& rng) {
  const int a = c.ivec[at(i)], b = c.ivec[at(i + 1)];
  const int n = m.mov2.np2(a, b);
  for (int tries = 0; tries < 20; ++tries) {
    const int k = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
    const int p = m.mov2.m2a(a, b, k), q = m.mov2.m2b(a, b, k);
    if (p == a || !m.lat.logica(c.ivec[at(i - 1)], p) || !m.lat.logica(q, c.ivec[at(i + 2)])) continue;
    set_bond(m, c, i, p);
    c.ivec[at(i + 1)] = q;
    return true;
  }
  return false;
}

bool propose(Model& m, std::mt19937& rng, Change& ch) {
  const int L = m.cfg.L;
  ch.trial = m.chain1;
  Chain& c = ch.trial;
  const unsigned kind = rng() % 8;
  if (kind == 0) {  // new first bond: residue 1 moves
    const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(m.lat.nwmax1));
    if (v == c.ivec[1] || !m.lat.logica(v, c.ivec[2])) return false;
    c.ivec[1] = v;
    c.x[1] = c.x[2] - m.lat.vx[at(v)], c.y[1] = c.y[2] - m.lat.vy[at(v)], c.z[1] = c.z[2] - m.lat.vz[at(v)];
    ch.first = 1, ch.last = 2;
  } else if (kind == 1) {  // new last bond: residue L moves
    const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(m.lat.nwmax1));
    if (v == c.ivec[at(L - 1)] || !m.lat.logica(c.ivec[at(L - 2)], v)) return false;
    set_bond(m, c, L - 1, v);
    ch.first = L - 1, ch.last = L;
  } else if (kind == 2) {  // two residues, i+1 and i+3
    const int i = 1 + static_cast<int>(rng() % static_cast<unsigned>(L - 4));
    if (!two_bond(m, c, i, rng) || !two_bond(m, c, i + 2, rng)) return false;
    ch.first = i, ch.last = i + 4;
  } else {
    const int i = 1 + static_cast<int>(rng() % static_cast<unsigned>(L - 2));
    if (!two_bond(m, c, i, rng)) return false;
    ch.first = i, ch.last = i + 2;
  }
  // The trial must pass the clash test, as a move's would.
  const Chain current = m.chain1;
  m.chain1 = c;
  const bool clear = look(m, ch.first, ch.last);
  m.chain1 = current;
  return clear;
}

// Evaluates a change as a move does; on acceptance commits it and installs the trial.
float evaluate(Model& m, const Change& ch, bool accept) {
  const Chain current = m.chain1;
  m.chain1 = ch.trial;
  const float de = trial_energy_change(m, ch.first, ch.last, [&] { m.chain1 = current; });
  EXPECT_EQ(m.chain1.x, current.x);
  if (accept) {
    commit_trial(m, ch.first, ch.last);
    m.chain1 = ch.trial;
  }
  return de;
}

// Random changes of the chain in m, each evaluated as a move and accepted two times in three: a
// dropped change leaves the committed bookkeeping and the burial factors as they were; after an
// accepted one, the counts, the environment energy and the burial factors of the stretch equal
// those of a fresh whole-chain evaluation (which then becomes the committed state).
void check_moves_against_fresh_totals(Model& m, unsigned seed, int steps) {
  energy_tot(m);
  ASSERT_GT(m.bk.n_cont0, m.cfg.L / 2);  // compact enough to matter
  std::mt19937 rng(seed);
  int accepted = 0, rejected = 0, changed_counts = 0;
  for (int step = 0; step < steps; ++step) {
    Change ch;
    if (!propose(m, rng, ch)) continue;
    const bool accept = rng() % 3 != 0;
    const Committed before = committed(m);
    const std::vector<float> rfac = m.bk.rfac;
    evaluate(m, ch, accept);
    if (!accept) {
      ++rejected;
      ASSERT_TRUE(committed(m) == before) << "rejected change " << ch.first << ".." << ch.last;
      // The committed conformation's burial factors of the stretch are rewritten with the values
      // they had: the centroid is that of the last whole-chain evaluation.
      ASSERT_EQ(m.bk.rfac, rfac);
      continue;
    }
    ++accepted;
    const Committed incremental = committed(m);
    const std::vector<float> rfac_kept = m.bk.rfac;
    if (incremental.n_cont0 != before.n_cont0) ++changed_counts;
    energy_tot(m);  // recounts from scratch and commits the fresh values
    const Committed fresh = committed(m);
    for (int i = ch.first; i <= ch.last; ++i) ASSERT_EQ(rfac_kept[at(i)], m.bk.rfac[at(i)]) << "residue " << i;
    ASSERT_EQ(incremental.n_cont0, fresh.n_cont0) << "step " << step << " stretch " << ch.first << ".." << ch.last;
    ASSERT_EQ(incremental.sum_sep0, fresh.sum_sep0) << "step " << step;
    ASSERT_EQ(incremental.backup1, fresh.backup1) << "step " << step;
    ASSERT_EQ(incremental.e_env0, fresh.e_env0) << "step " << step;
    ASSERT_EQ(m.bk.n_env, m.bk.backup1);
  }
  EXPECT_GT(accepted, steps / 10);
  EXPECT_GT(rejected, steps / 20);
  EXPECT_GT(changed_counts, steps / 40);
}

TEST(Bookkeeping, IncrementalCountsOfMovesEqualAFreshEvaluation) {
  for (const int L : {60, 100}) {
    // Packed at the clash distance: far more contacts per residue than a protein has.
    auto m = energytest::compact_model(L, true, static_cast<std::uint32_t>(L), 12.0f);
    check_moves_against_fresh_totals(*m, static_cast<unsigned>(L), 1500);
  }
}

// The same on the bundled examples, set up from their files as a run does (the generated tables
// have symmetric contact bounds), starting from the native structures placed on the lattice.
TEST(Bookkeeping, IncrementalCountsOnTheExampleProteins) {
  namespace fs = std::filesystem;
  for (const char* name : {"villin", "il2"}) {
    testsupport::TmpDir dir;
    for (const auto& e : fs::directory_iterator(fs::path(TORVEL_SOURCE_DIR) / "examples" / name))
      fs::copy_file(e.path(), fs::path(dir.str()) / e.path().filename(), fs::copy_options::overwrite_existing);
    auto m = std::make_unique<Model>();
    run_setup(*m, dir.str());
    read_initial(*m);
    m->lad.itemp = 1;
    set_current(*m);
    initial_move(*m);
    check_moves_against_fresh_totals(*m, 5u, 1500);
  }
}

// The change a move computes equals the difference of the whole-chain energies where no term
// outside the stretch depends on it: with the cooperativity and the short-range terms off, the
// energy of a two-bond change is exactly the difference of the long-range, environment and
// contact terms (up to rounding).
TEST(Bookkeeping, MoveEnergyChangeMatchesTheDifferenceOfTotals) {
  auto m = energytest::compact_model(80);
  m->cfg.shortcom[1] = 0.0f;
  std::mt19937 rng(3);
  float e = energy_tot(*m);
  int checked = 0;
  for (int step = 0; step < 2000 && checked < 100; ++step) {
    Change ch;
    if (!propose(*m, rng, ch)) continue;
    const float de = evaluate(*m, ch, true);
    const float e_new = energy_tot(*m);
    ASSERT_NEAR(de, e_new - e, 1e-5f * (1.0f + std::fabs(e))) << "stretch " << ch.first << ".." << ch.last;
    e = e_new;
    ++checked;
  }
  EXPECT_GE(checked, 100);
}

// With contact bounds that depend on the order of the pair, a move and a whole-chain evaluation
// can judge one pair differently: the counts drift and can go negative, and the environment lookup
// must stay inside its table whatever they reach.
TEST(Bookkeeping, AsymmetricContactBoundsDriftWithinTheTables) {
  constexpr int L = 60;
  auto m = energytest::compact_model(L, false);
  energy_tot(*m);
  std::mt19937 rng(11);
  int lowest = 0, highest = 0, evaluations = 0;
  for (int step = 0; step < 4000; ++step) {
    Change ch;
    if (!propose(*m, rng, ch)) continue;
    const float de = evaluate(*m, ch, true);
    ASSERT_TRUE(std::isfinite(de));
    ++evaluations;
    for (int i = 1; i <= L; ++i)
      for (int c = 1; c <= 3; ++c) {
        lowest = std::min(lowest, m->bk.backup1[at(i)][at(c)]);
        highest = std::max(highest, m->bk.backup1[at(i)][at(c)]);
      }
  }
  EXPECT_GT(evaluations, 1000);
  const int drifted_n_cont = m->bk.n_cont0;
  energy_tot(*m);
  EXPECT_NE(drifted_n_cont, m->bk.n_cont0);  // the drift is real
  EXPECT_LT(lowest, 0);
  // An environment energy of counts outside 0..15 is the table's default for that residue.
  for (int i = 1; i <= L; ++i) m->bk.n_env[at(i)] = {0, -3, 17, 2};
  EXPECT_FLOAT_EQ(env_energy(*m), 2.0f * L);
  (void)highest;
}

// A chain without side-chain contacts: the contact-order term is w_co co_ref (0 divided by
// 0.00001), and a move between two such conformations changes it by nothing; a move that makes
// one contact changes it by the difference of both terms.
TEST(Bookkeeping, ContactOrderAndContactNumberTerms) {
  constexpr int L = 8;
  auto m = energytest::bare_model(L);
  energytest::spread(*m);
  m->cfg.w_co = 2.0f, m->tab.co_ref = 7.0f;
  m->cfg.w_ncont = 0.5f, m->cfg.ncont_ref = 12.0f;
  EXPECT_FLOAT_EQ(energy_tot(*m), 2.0f * 7.0f + 0.5f * 12.0f);
  EXPECT_EQ(m->bk.n_cont0, 0);

  // Residue 4 moves, still far from everything.
  const OffLattice before = m->echain1;
  m->echain1.ey[4] = 7.0f;
  const float de = trial_energy_change(*m, 3, 5, [&] { m->echain1 = before; });
  EXPECT_EQ(m->bk.de_co, 0.0f);
  EXPECT_EQ(de, 0.0f);

  // Bring residues 2 and 6 into contact in the trial: the change holds the contact terms.
  energytest::set_all_bounds(m->tab, 0.0f, 50.0f);
  energy_tot(*m);
  m->echain1.ex[6] = 83.0f;
  m->tpl.esg[6] = {83.0f, 0.0f, 0.0f};
  const auto restore = [&] {
    m->echain1.ex[6] = 240.0f;
    m->tpl.esg[6] = {240.0f, 0.0f, 0.0f};
  };
  trial_energy_change(*m, 5, 7, restore);
  EXPECT_EQ(m->bk.n_cont, 1);
  const double co = std::fabs(4.0 / (1.0 + 1e-6) - 7.0) - std::fabs(0.0 - 7.0);
  const double cn = std::fabs(1.0 - 12.0) - std::fabs(0.0 - 12.0);
  EXPECT_NEAR(m->bk.de_co, 2.0 * co + 0.5 * cn, 1e-5);

  // The same conformation from scratch: one contact of separation 4.
  m->echain1.ex[6] = 83.0f;
  m->tpl.esg[6] = {83.0f, 0.0f, 0.0f};
  EXPECT_NEAR(energy_tot(*m), 2.0 * std::fabs(4.0 / (1.0 + 0.00001) - 7.0) + 0.5 * 11.0, 1e-5);
}

// Moving the whole chain by a lattice vector changes no energy term and no count.
TEST(Bookkeeping, TotalEnergyIsInvariantUnderTranslation) {
  constexpr int L = 70;
  auto m = energytest::compact_model(L);
  // Part of the chain off the lattice, at its lattice positions with its lattice side chains.
  for (int i = 30; i <= 40; ++i) {
    const int in = m->chain1.ivec[at(i - 1)], out = m->chain1.ivec[at(i)];
    const Vec3 p{static_cast<float>(m->chain1.x[at(i)]), static_cast<float>(m->chain1.y[at(i)]),
                 static_cast<float>(m->chain1.z[at(i)])};
    const auto s = sg(m->tab, in, out, m->seq.res_type[at(i)]);
    energytest::put(*m, i, p, {p[0] + s[0], p[1] + s[1], p[2] + s[2]}, hb(m->tab, in, out), bisec(m->tab, in, out));
  }
  const float e = energy_tot(*m);
  const Committed c = committed(*m);
  ASSERT_NE(e, 0.0f);
  const int d[3] = {37, -11, 250};
  for (int i = 1; i <= L; ++i) {
    m->chain1.x[at(i)] += d[0], m->chain1.y[at(i)] += d[1], m->chain1.z[at(i)] += d[2];
    m->echain1.ex[at(i)] += static_cast<float>(d[0]);
    m->echain1.ey[at(i)] += static_cast<float>(d[1]);
    m->echain1.ez[at(i)] += static_cast<float>(d[2]);
    for (int k = 0; k < 3; ++k) m->tpl.esg[at(i)][at(k)] += static_cast<float>(d[k]);
  }
  EXPECT_NEAR(energy_tot(*m), e, 1e-5f * std::fabs(e));
  EXPECT_TRUE(committed(*m) == c);
}

// initial_move sets the committed bookkeeping of a freshly loaded conformation and the rigid-piece
// flags, whatever the bookkeeping held before.
TEST(Bookkeeping, InitialMoveCommitsTheLoadedConformation) {
  auto m = energytest::compact_model(50);
  const float e = energy_tot(*m);
  const Committed c = committed(*m);
  for (int i = 1; i <= 50; ++i) m->bk.backup1[at(i)] = {0, 5, 5, 5}, m->bk.n_env[at(i)] = {0, 9, 9, 9};
  m->bk.n_cont0 = 77, m->bk.sum_sep0 = 999, m->bk.e_env0 = 3.0f;
  m->excluded.at(3, 4) = -1;
  initial_move(*m);
  EXPECT_TRUE(committed(*m) == c);
  EXPECT_EQ(m->bk.n_env, m->bk.backup1);
  EXPECT_EQ(m->excluded(3, 4), 1);
  EXPECT_EQ(energy_tot(*m), e);
}

}  // namespace
