// Long random runs in template mode: villin with a frozen piece at each chain end and one inside,
// local moves and, after every few of them, a fragment move of a random piece in the variant its
// place asks for, at several temperatures. After every move: one attempt of one type; a refused
// move changed nothing; an accepted one left a valid mixed chain, committed bookkeeping equal to a
// fresh evaluation, the moved piece rigid (each side of a hinge for a bend) and the other pieces
// untouched.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/moves/example_model.h"
#include "tests/moves/piece_fixture.h"
#include "tests/support/tmpdir.h"
#include "torvel/lattice/positions.h"
#include "torvel/moves/protocol.h"
#include "torvel/moves/step.h"
#include "torvel/core/index.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

const std::vector<testsupport::Piece> kPieces = {{1, 7}, {14, 21}, {29, 35}};

// Empty when the mixed chain is valid: every bond between two lattice residues joins them, the
// pair of bonds at every lattice residue is allowed (end copies included), and no pair the clash
// test looks at (three or more apart, not exempted by its flag) is closer than dmin2.
std::string mixed_chain_fault(const Model& m) {
  const int L = m.cfg.L;
  const Chain& c = m.chain1;
  const Lattice& lat = m.lat;
  auto lattice = [&](int i) { return m.chainm.movable[at(i)] >= 1; };
  for (int i = 1; i < L; ++i) {
    if (!lattice(i) || !lattice(i + 1)) continue;
    const int v = c.ivec[at(i)];
    if (v < 1 || v > lat.nwmax1 || c.x[at(i + 1)] - c.x[at(i)] != lat.vx[at(v)] ||
        c.y[at(i + 1)] - c.y[at(i)] != lat.vy[at(v)] || c.z[at(i + 1)] - c.z[at(i)] != lat.vz[at(v)])
      return "bond " + std::to_string(i) + " does not join its residues";
  }
  for (int i = 1; i <= L; ++i)
    if (lattice(i) && lat.logica(c.ivec[at(i - 1)], c.ivec[at(i)]) != 1) return "pair at " + std::to_string(i);
  for (int i = 1; i <= L; ++i)
    for (int k = i + 3; k <= L; ++k) {
      if (m.excluded(k, i) <= 0) continue;
      const Point a = pos(m, i), b = pos(m, k);
      const float d2 = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
      if (d2 < m.cfg.dmin2()) return "residues " + std::to_string(i) + " and " + std::to_string(k) + " clash";
    }
  return {};
}

using Points = std::vector<std::array<double, 3>>;
// Positions, side-chain centres and C-beta points of residues from..to.
Points piece_points(const Model& m, int from, int to) {
  Points p;
  for (int i = from; i <= to; ++i) {
    const auto u = at(i);
    p.push_back({m.echain1.ex[u], m.echain1.ey[u], m.echain1.ez[u]});
    for (const Vec3* v : {&m.tpl.esg[u], &m.tpl.ecb[u]}) p.push_back({(*v)[0], (*v)[1], (*v)[2]});
  }
  return p;
}
bool rigid(const Points& a, const Points& b) {
  auto dist = [](const std::array<double, 3>& x, const std::array<double, 3>& y) {
    return std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
  };
  for (std::size_t p = 0; p < a.size(); ++p)
    for (std::size_t q = p + 1; q < a.size(); ++q)
      if (std::fabs(dist(a[p], a[q]) - dist(b[p], b[q])) > 2e-4) return false;
  return true;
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

TEST(FragmentRun, LocalAndFragmentMovesKeepTheMixedChainValidAndThePiecesRigid) {
  testsupport::TmpDir dir, ref_dir;
  auto m = testsupport::example_model("villin", dir.str());
  auto ref = testsupport::example_model("villin", ref_dir.str());
  const int L = m->cfg.L;
  const int n_rep = m->cfg.N_rep;
  constexpr int kLocalPerFragment = 3;

  std::vector<double> accepted(28, 0.0);
  for (int slot : {1, n_rep / 2, n_rep}) {
    testsupport::load_slot(*m, slot);
    testsupport::freeze_pieces(*m, kPieces, 0.25f);
    testsupport::load_slot(*ref, slot);
    testsupport::freeze_pieces(*ref, kPieces, 0.25f);
    ASSERT_EQ(mixed_chain_fault(*m), "") << "slot " << slot;
    int local = 0;
    for (int step = 0; step < 12000; ++step) {
      const testsupport::ModelImage before = testsupport::image(*m);
      const std::string where = "slot " + std::to_string(slot) + " step " + std::to_string(step);
      int piece = 0, motion = 0;
      if (++local <= kLocalPerFragment) {
        run_step(*m);
      } else {
        // As the template driver does: a random piece, and the variant its place asks for.
        local = 0;
        piece = static_cast<int>(static_cast<float>(m->tpl.n_frozen_pieces) * aranzy(m->rng)) + 1;
        motion = static_cast<int>(3.0f * aranzy(m->rng));
        m->tpl.cur_piece = piece;
        m->tpl.e_defo = motion == 2 ? 1 : 3;
        testsupport::fragment_move_of(testsupport::fragment_type(*m, piece, motion))(*m);
      }
      const int type = counted_type(before.cnt, m->cnt);
      ASSERT_NE(type, 0) << where << ": one attempt of one move type";
      ASSERT_EQ(m->cnt.ntry_rep[at(slot)], before.cnt.ntry_rep[at(slot)] + 1.0) << where;
      if (m->cnt.nacc_type[at(type)] == before.cnt.nacc_type[at(type)]) {
        ASSERT_EQ(testsupport::image_difference(before, testsupport::image(*m)), "") << where << " type " << type;
        continue;
      }
      accepted[at(type)] += 1.0;
      ASSERT_EQ(mixed_chain_fault(*m), "") << where << " type " << type;

      // The committed bookkeeping is that of the chain as it now is.
      ref->chain1 = m->chain1;
      ref->echain1 = m->echain1;
      ref->tpl = m->tpl;
      (void)energy_tot(*ref);
      ASSERT_EQ(m->bk.backup1, ref->bk.backup1) << where << " type " << type;
      ASSERT_EQ(m->bk.n_cont0, ref->bk.n_cont0) << where << " type " << type;
      ASSERT_EQ(m->bk.sum_sep0, ref->bk.sum_sep0) << where << " type " << type;
      ASSERT_EQ(m->bk.e_env0, ref->bk.e_env0) << where << " type " << type;

      // Pieces: the moved one rigid (for a bend, each side of some hinge residue), the others
      // untouched bit for bit; a local move touches none.
      for (int p = 1; p <= m->tpl.n_frozen_pieces; ++p) {
        const int s = m->tpl.fp_start[at(p)], e = m->tpl.fp_end[at(p)];
        testsupport::ModelImage now = testsupport::image(*m);
        bool same = true;
        for (int i = s; i <= e; ++i)
          same = same && testsupport::same_bits(std::vector<float>{before.ex[at(i)], before.ey[at(i)], before.ez[at(i)]},
                                                std::vector<float>{now.ex[at(i)], now.ey[at(i)], now.ez[at(i)]}) &&
                 before.esg[at(i)] == now.esg[at(i)] && before.ebis[at(i)] == now.ebis[at(i)] &&
                 before.enrm[at(i)] == now.enrm[at(i)] && before.ecb[at(i)] == now.ecb[at(i)];
        if (p != piece) {
          ASSERT_TRUE(same) << where << " type " << type << ": piece " << p << " moved";
          continue;
        }
        // Restore the records before the move to read the piece's points there.
        Model& was = *ref;
        was.echain1.ex = before.ex, was.echain1.ey = before.ey, was.echain1.ez = before.ez;
        was.tpl.esg = before.esg, was.tpl.ecb = before.ecb;
        if (motion != 2) {
          ASSERT_TRUE(rigid(piece_points(was, s, e), piece_points(*m, s, e))) << where << " type " << type;
        } else {
          bool some_hinge = false;
          for (int h = s; h <= e && !some_hinge; ++h)
            some_hinge = rigid(piece_points(was, s, h), piece_points(*m, s, h)) &&
                         (h == e || rigid(piece_points(was, h + 1, e), piece_points(*m, h + 1, e)));
          ASSERT_TRUE(some_hinge) << where << " type " << type;
        }
      }
    }
  }
  for (int type : testsupport::kFragmentTypes) EXPECT_GT(accepted[at(type)], 0.0) << "type " << type;
  EXPECT_GT(accepted[at(kMove2)], 0.0);
  (void)L;
}
