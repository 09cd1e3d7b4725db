// Set-up of a real template set (made from il2): every replica holds the same valid lattice chain,
// every frozen residue sits exactly at its template position, no lattice residue clashes; and the
// template-mode hand-over of torvel.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/tmpdir.h"
#include "tests/template/template_set.h"
#include "torvel/lattice/positions.h"
#include "torvel/run/driver.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/run/setup.h"
#include "torvel/core/stop.h"
#include "torvel/template/build.h"
#include "torvel/template/info.h"

using namespace torvel;

namespace {

float as_written(float v) { return std::stof(textio::fixed_real(v, 8, 3)); }

void expect_set_up(const Model& m, int tmpuse) {
  const int L = m.cfg.L;
  const float dmin2 = m.cfg.dmin2();
  const std::map<int, tplset::P3> ca = tplset::il2_full();
  const tplset::P3 shift = tmpuse == 1 ? tplset::P3{0.0f, 0.0f, 0.0f} : tplset::P3{1.5f, -2.0f, 0.7f};
  ASSERT_GE(m.start.n_mov, 1);
  ASSERT_GE(m.tpl.n_frozen_pieces, 1);
  int frozen = 0;
  for (int r = 1; r <= m.cfg.N_rep; ++r) {
    for (int i = 1; i <= L; ++i) {
      ASSERT_EQ(m.sw2.xr(i, r), m.sw2.xr(i, 1)) << "replica " << r << " residue " << i;
      ASSERT_EQ(m.sw2.yr(i, r), m.sw2.yr(i, 1));
      ASSERT_EQ(m.sw2.zr(i, r), m.sw2.zr(i, 1));
      ASSERT_EQ(m.trep.ivec_r(i, r), m.trep.ivec_r(i, 1));
    }
  }
  for (int i = 1; i < L; ++i) {
    const int v = m.trep.ivec_r(i, 1);
    ASSERT_EQ(v, m.lat.vindex(m.sw2.xr(i + 1, 1) - m.sw2.xr(i, 1), m.sw2.yr(i + 1, 1) - m.sw2.yr(i, 1),
                              m.sw2.zr(i + 1, 1) - m.sw2.zr(i, 1)));
    ASSERT_GT(v, 0) << "bond " << i;
    if (i >= 2) {
      EXPECT_EQ(m.lat.logica(m.trep.ivec_r(i - 1, 1), v), 1) << "bonds " << i - 1 << ", " << i;
    }
  }
  EXPECT_EQ(m.trep.ivec_r(L, 1), m.trep.ivec_r(L - 2, 1));
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const int mask = m.chainm.movable[u];
    if (mask > 0) {
      EXPECT_EQ(m.tpl.fr_piece[u], -1);
      EXPECT_EQ(m.chain1.x[u], m.sw2.xr(i, 1));
      continue;
    }
    ++frozen;
    ASSERT_TRUE(tmpuse == 1 || tplset::in_template2(i)) << "residue " << i << " has no template position";
    const tplset::P3 p = ca.at(i);
    const Vec3 want = {1.1494253f * as_written(p[0] + shift[0]), 1.1494253f * as_written(p[1] + shift[1]),
                       1.1494253f * as_written(p[2] + shift[2])};
    EXPECT_EQ((Vec3{m.echain1.ex[u], m.echain1.ey[u], m.echain1.ez[u]}), want) << "residue " << i;
    EXPECT_EQ(m.tpl.fr_xyz[u], want);
    EXPECT_EQ(m.tpl.fr_piece[u], -mask);
    for (int r = 1; r <= m.cfg.N_rep; ++r) EXPECT_EQ(m.trep.exr(i, r), want);
  }
  EXPECT_EQ(frozen, L - m.start.n_mov);
  for (int i = L + 1; i <= L + 10; ++i) EXPECT_EQ(m.chainm.movable[static_cast<std::size_t>(i)], -1);
  // No residue on the lattice comes closer than dmin2 to any residue three or more away.
  for (int i = 1; i <= L; ++i)
    for (int j = i + 3; j <= L; ++j) {
      if (m.chainm.movable[static_cast<std::size_t>(i)] < 0 && m.chainm.movable[static_cast<std::size_t>(j)] < 0)
        continue;
      const Point a = pos(m, i), b = pos(m, j);
      const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
      EXPECT_GE(dx * dx + dy * dy + dz * dz, dmin2) << "residues " << i << ", " << j;
    }
  // One rigid piece never clashes with itself.
  const int s = m.tpl.fp_start[1], e = m.tpl.fp_end[1];
  EXPECT_EQ(m.excluded(s, e), -1);
}

}  // namespace

TEST(TemplateSet, Il2TemplatesSetUpEveryReplica) {
  testsupport::TmpDir dir;
  tplset::write_template_set(dir.str(), 1);
  auto m = std::make_unique<Model>();
  testing::internal::CaptureStdout();
  run_setup(*m, dir.str());
  (void)testing::internal::GetCapturedStdout();
  ASSERT_EQ(m->cfg.L, 130);
  size_template_mode(*m);
  for (int t = 1; t <= 2; ++t) {
    SCOPED_TRACE("template " + std::to_string(t));
    if (t == 2) {
      m->cfg.tmpuse = 2;
      read_ssdis(*m);
      read_seq(*m);
    }
    testing::internal::CaptureStdout();
    read_struc_info(*m);
    template_initial(*m);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, t == 1 ? " void loop filling.\n" : "");
    expect_set_up(*m, t);
  }
  // Template 2 lacks residues 30..33, 60, 100 and 101: they are movable, with the one-residue gap
  // widened to 58..60 and the two-residue gap to 99..101.
  for (int i : {30, 31, 32, 33, 58, 59, 60, 99, 100, 101}) EXPECT_GT(m->chainm.movable[static_cast<std::size_t>(i)], 0) << i;
  EXPECT_EQ(m->tinfo.n_hb, m->tinfo.n_hb_ref + 2) << "(6, 2) matches a block-1 pair, the two others are new";
}

// torvel in template mode runs the set-up of template tfirst, writes its summary, samples it and
// writes its report block, and ends with status 0. The same inputs give the same lines.
TEST(TemplateSet, HandOverSetsUpTheFirstTemplateAndRunsIt) {
  std::string reports[2];
  for (int k = 0; k < 2; ++k) {
    testsupport::TmpDir dir;
    tplset::write_template_set(dir.str(), 2);
    std::vector<std::string> dd = tplset::lines_of(std::filesystem::path(dir.str()) / "in.dd");
    dd[1] = "7 4 2 3 1";
    tplset::write_file(std::filesystem::path(dir.str()) / "in.dd", dd);
    auto m = std::make_unique<Model>();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_setup(*m, dir.str());
    run_simulation(*m);
    (void)testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    m->files.out.flush();
    std::string report = dir.read("out.d");
    EXPECT_NE(report.find("\n tmp_RMSD= 3.25\n"), std::string::npos);
    EXPECT_NE(report.find("\n number of frozen pieces: nfr="), std::string::npos);
    EXPECT_NE(report.find("\n bond_max="), std::string::npos);
    EXPECT_NE(report.find("\n ncycle_real= 4\n"), std::string::npos);
    EXPECT_NE(report.find("\n ending time: "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.file("trajinfo2.dat")));
    report = report.substr(report.find('\n'));  // without the starting time
    report = report.substr(0, report.find("\n hour_real="));  // nor the clock lines at the end
    reports[k] = report;
  }
  EXPECT_EQ(reports[0], reports[1]);
}
