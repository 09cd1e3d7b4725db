// Frozen pieces: the frame and side-chain points of a frozen residue, the local moves per fragment
// move, the piece table with its step sizes and the summary rows, and the loading of a replica.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/tmpdir.h"
#include "tests/template/template_fixture.h"
#include "torvel/template/frozen.h"
#include "torvel/template/replicas.h"
#include "torvel/run/views.h"

using namespace torvel;
using startfx::P3;

namespace {

void expect_near(const Vec3& got, const Vec3& want, const char* what) {
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2e-6f) << what << " component " << k;
}

}  // namespace

// Four template points: the bond angle is 90 degrees at the second and 120 at the third, so the
// second takes the narrow offset rows and the third the wide ones.
TEST(FrozenGeometry, FrameAndSideChainPointsFromTheTemplate) {
  const float k = 1.1494253f, r2 = std::sqrt(0.5f), c30 = std::sqrt(3.0f) / 2.0f;
  const P3 p1 = {-3.8f, 0.0f, 0.0f}, p2 = {0.0f, 0.0f, 0.0f}, p3 = {0.0f, 3.8f, 0.0f}, p4 = {3.8f * c30, 5.7f, 0.0f};
  SideRows rows;
  rows.sg[0] = {1.0f, 2.0f, 3.0f};
  rows.sg[1] = {-1.0f, 0.5f, 2.0f};
  rows.cb[0] = {0.5f, 0.0f, 0.0f};
  rows.cb[1] = {0.0f, 0.0f, 1.5f};

  // At p2: a = x, b = y; s = (x + y)/sqrt 2, normal z, bisector (x - y)/sqrt 2.
  const FrozenPoint g2 = frozen_geometry(p1, p2, p3, rows);
  expect_near(g2.pos, {0.0f, 0.0f, 0.0f}, "position");
  expect_near(g2.bis, {r2, -r2, 0.0f}, "bisector");
  expect_near(g2.nrm, {0.0f, 0.0f, 1.0f}, "normal");
  expect_near(g2.sg, {k * 4.0f * r2, k * -2.0f * r2, k * 2.0f}, "side-chain centre");
  expect_near(g2.cb, {k * 0.5f * r2, k * 0.5f * r2, 0.0f}, "C-beta");

  // At p3: a = y, b = (cos 30, sin 30, 0); s = (1/2, cos 30, 0), normal -z, bisector (-cos 30, 1/2, 0).
  const FrozenPoint g3 = frozen_geometry(p2, p3, p4, rows);
  expect_near(g3.pos, {0.0f, k * 3.8f, 0.0f}, "position");
  expect_near(g3.bis, {-c30, 0.5f, 0.0f}, "bisector");
  expect_near(g3.nrm, {0.0f, 0.0f, -1.0f}, "normal");
  expect_near(g3.sg, {k * (-0.5f - 2.0f * c30), k * (3.8f - c30 + 1.0f), k * -0.5f}, "side-chain centre");
  expect_near(g3.cb, {k * 1.5f * -c30, k * (3.8f + 0.75f), 0.0f}, "C-beta");
}

TEST(LocalPerBulk, FewerLocalMovesForMoreFrozenResiduesAndFewerPieces) {
  struct Case {
    int L, n_frozen, n_pieces, want;
  };
  // a = round(8 sqrt(L / 100)); k1 = round(L / (2 nf + 0.001) a); k2 = round(k1 (2.8 / (np + 0.001))^e).
  const std::vector<Case> cases = {
      {100, 0, 0, 13},   // no piece: k2 is huge
      {4, 4, 1, 5},      // a = 2, k1 = 1, one piece: squared factor 7.82, k2 = 8, 0.65 k2 = 5.2
      {100, 100, 2, 4},  // k1 = 4, two pieces: factor 1.40, k2 = 6, 0.65 k2 = 3.9
      {100, 100, 3, 3},  // k2 = round(3.73) = 4, 0.65 k2 = 2.6
      {100, 100, 5, 2},  // k2 = round(2.24) = 2
      {100, 100, 8, 1},  // k2 = round(1.40) = 1
      {100, 100, 30, 1}, // k2 = 0
      {100, 50, 1, 13},  // k1 = 8, k2 = 63
  };
  for (const Case& c : cases)
    EXPECT_EQ(local_per_bulk(c.L, c.n_frozen, c.n_pieces), c.want) << c.L << " " << c.n_frozen << " " << c.n_pieces;
}

// Pieces of 40 and 41 residues: the longer one gets half the translation step of the formula. The
// summary's fixed columns and its contact-pair lines.
TEST(FrozenPieces, PieceTableStepSizesAndSummary) {
  const int L = 90;
  testsupport::TmpDir dir;
  auto m = tplfx::make_model(L, {.n_rep = 2});
  m->files.out = textio::TextWriter(dir.file("out.d"));
  for (int i = 0; i <= L + 1; ++i) m->start.read_xyz[static_cast<std::size_t>(i)] = startfx::helix(i);
  for (int i = 1; i <= L; ++i) m->start.work_xyz[static_cast<std::size_t>(i)] = startfx::helix(i);
  std::vector<int> mov = {41, 42, 43, 85, 86, 87, 88, 89, 90};
  m->start.n_mov = static_cast<int>(mov.size());
  for (std::size_t k = 0; k < mov.size(); ++k) m->start.mov_list[k + 1] = mov[k];
  m->seq.sec_tpl[1] = 2;
  m->seq.aminoacid[1] = "SER";
  m->tinfo.n_loop = 3;
  move_point(*m);
  set_frozen_pieces(*m);

  const TemplateRecords& t = m->tpl;
  ASSERT_EQ(t.n_frozen_pieces, 2);
  EXPECT_EQ(t.fp_start[1], 1);
  EXPECT_EQ(t.fp_end[1], 40);
  EXPECT_EQ(t.fp_start[2], 44);
  EXPECT_EQ(t.fp_end[2], 84);
  EXPECT_EQ(m->chainm.movable[40], -1);
  EXPECT_EQ(m->chainm.movable[41], 1);
  EXPECT_EQ(m->chainm.movable[44], -2);
  EXPECT_EQ(m->chainm.movable[91], -1);
  EXPECT_FLOAT_EQ(t.piece_shift[1], 0.125f);
  EXPECT_FLOAT_EQ(t.piece_shift[2], 5.0f / 41.0f / 2.0f);
  EXPECT_FLOAT_EQ(t.piece_angle[2], 4.0f / 41.0f);
  // The first residue's missing neighbour is the extension of the completed template.
  const P3 ext = {startfx::helix(1)[0] + startfx::helix(2)[0] - startfx::helix(3)[0],
                  startfx::helix(1)[1] + startfx::helix(2)[1] - startfx::helix(3)[1],
                  startfx::helix(1)[2] + startfx::helix(2)[2] - startfx::helix(3)[2]};
  EXPECT_EQ(m->start.read_xyz[0], ext);
  const FrozenPoint g1 = frozen_geometry(ext, startfx::helix(1), startfx::helix(2), m->tab.beta[0]);
  EXPECT_EQ(m->trep.nrm_r(1, 2), g1.nrm);
  EXPECT_EQ(m->trep.exr(84, 1), m->trep.exr(84, 2));
  EXPECT_EQ(m->echain1.ex[84], m->trep.exr(84, 1)[0]);

  m->tpl.n_local_per_bulk = 7;
  m->excluded.at(3, 50) = -2;
  m->excluded.at(50, 3) = -2;
  write_template_summary(*m, 3.5f);
  const std::string text = dir.read("out.d");
  const std::string head =
      " nloop= 3\n #frozen= 81     #moveable= 9\n\n number of frozen pieces: nfr= 2\n"
      "    1   40 [  1, 40]   0.125   5.730\n"
      "    2   41 [ 44, 84]   0.061   5.590\n"
      " ---number of local movement for each bulk move: 7\n\n #chain fix/move  SEC   SEQ\n"
      "      1    f       2     SER\n      2    f       1     GLY\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("\n     41    m       1     GLY\n"), std::string::npos);
  const std::string tail =
      "     90    m       1     GLY\n"
      " 3 50   not be checked for excluded volumn\n 50 3   not be checked for excluded volumn\n bond_max= 3.5\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  set_frozen_reference(*m);
  EXPECT_EQ(m->tpl.fr_piece[41], -1);
  EXPECT_EQ(m->tpl.fr_piece[44], 2);
  EXPECT_EQ(m->tpl.fr_xyz[44], m->trep.exr(44, 1));
}

// Loading a replica: lattice points and bond vectors of every residue, off-lattice points of frozen
// residues only, and the end copies of the bond vectors.
TEST(SetCurrentRs, LoadsOneReplica) {
  const int L = 8;
  auto m = tplfx::make_model(L, {.n_rep = 2});
  for (int i = 1; i <= L; ++i) m->chainm.movable[static_cast<std::size_t>(i)] = i <= 3 ? -1 : 1;
  for (int i = 1; i <= L; ++i) {
    const float f = static_cast<float>(i);
    m->sw2.xr(i, 2) = i;
    m->sw2.yr(i, 2) = 2 * i;
    m->sw2.zr(i, 2) = 3 * i;
    m->trep.ivec_r(i, 2) = 10 + i;
    m->trep.exr(i, 2) = {f, f, f};
    m->trep.sg_r(i, 2) = {f, 0.0f, 0.0f};
    m->trep.bis_r(i, 2) = {0.0f, f, 0.0f};
    m->trep.nrm_r(i, 2) = {0.0f, 0.0f, f};
    m->trep.cb_r(i, 2) = {f, f, 0.0f};
  }
  m->lad.itemp = 2;
  set_current_rs(*m);
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const float f = static_cast<float>(i);
    EXPECT_EQ(m->chain1.x[u], i);
    EXPECT_EQ(m->chain1.z[u], 3 * i);
    if (i < L) {
      EXPECT_EQ(m->chain1.ivec[u], 10 + i);
    }
    const bool frozen = i <= 3;
    EXPECT_EQ(m->echain1.ex[u], frozen ? f : 0.0f) << i;
    const float g = frozen ? f : 0.0f;
    EXPECT_EQ(m->tpl.esg[u], (Vec3{g, 0.0f, 0.0f})) << i;
    EXPECT_EQ(m->tpl.ebis[u], (Vec3{0.0f, g, 0.0f})) << i;
    EXPECT_EQ(m->tpl.enrm[u], (Vec3{0.0f, 0.0f, g})) << i;
    EXPECT_EQ(m->tpl.ecb[u], (Vec3{g, g, 0.0f})) << i;
  }
  EXPECT_EQ(m->chain1.ivec[0], 12);
  EXPECT_EQ(m->chain1.ivec[static_cast<std::size_t>(L)], 10 + L - 2);
}
