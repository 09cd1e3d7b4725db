// The template-mode driver: the sweep-count rule, the fragment-move cadence per initialinput, a
// template without movable residues, the exchange of whole replicas, and whole runs of the il2
// template set through the torvel program (determinism, and a run killed between templates).
#include "torvel/run/template_driver.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_text.h"
#include "tests/support/tmpdir.h"
#include "tests/template/template_set.h"
#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/restraints.h"
#include "torvel/run/clock.h"
#include "torvel/run/model.h"
#include "torvel/run/setup.h"
#include "torvel/template/build.h"
#include "torvel/template/info.h"
#include "torvel/template/replicas.h"

using namespace torvel;

namespace {

using testsupport::lines_of;
using testsupport::masked;

namespace fs = std::filesystem;

const std::string kBinary = TORVEL_BINARY_DIR "/torvel/torvel";

// The il2 template set with in.dd's record 2 (seed, ncycle, N_swap, N_rep, iter) and record 7
// (initialinput, tfirst, tlast) replaced.
void write_set(const testsupport::TmpDir& dir, const std::string& record2, int initialinput = 2) {
  tplset::write_template_set(dir.str(), 1);
  std::vector<std::string> dd = tplset::lines_of(fs::path(dir.str()) / "in.dd");
  dd[1] = record2;
  dd[6] = std::to_string(initialinput) + " 1 2 0";
  tplset::write_file(fs::path(dir.str()) / "in.dd", dd);
}

// Set-up of the run and of template 1, in-process, standard output swallowed.
std::unique_ptr<Model> set_up_template1(const testsupport::TmpDir& dir) {
  auto m = std::make_unique<Model>();
  testing::internal::CaptureStdout();
  run_setup(*m, dir.str());
  size_template_mode(*m);
  read_struc_info(*m);
  template_initial(*m);
  (void)testing::internal::GetCapturedStdout();
  return m;
}

double fragment_tries(const Model& m) {
  double n = 0.0;
  for (int k = 16; k <= 27; ++k) n += m.cnt.ntry_type[static_cast<std::size_t>(k)];
  return n;
}

double local_tries(const Model& m) {
  double n = 0.0;
  for (int k = 2; k <= 15; ++k) n += m.cnt.ntry_type[static_cast<std::size_t>(k)];
  return n;
}

// Runs torvel in dir; returns its exit status.
int run_torvel(const testsupport::TmpDir& dir) {
  const std::string cmd = "cd '" + dir.str() + "' && '" + kBinary + "' >stdout.txt 2>stderr.txt";
  const int w = std::system(cmd.c_str());
  return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

// The totals of a trajinfo file's n_dcy and n_all lines (their last numbers).
std::pair<int, int> trajinfo_totals(const std::string& text) {
  const auto v = lines_of(text);
  auto last = [](const std::string& l) { return std::stoi(l.substr(l.find_last_of(' ') + 1)); };
  return {last(v.at(1)), last(v.at(2))};
}

}  // namespace

// Cycles before half = ncycle / 2 follow the ramp, later ones keep the last count; template index
// 1 ramps quadratically from 1; with ncycle 3 or less no cycle is before half.
TEST(TemplateDriver, SweepCounts) {
  struct Case {
    int ncycle, N_swap, tmpuse;
    std::vector<int> expected;  // cycles 1..ncycle
  };
  const Case cases[] = {
      {10, 30, 2, {12, 12, 18, 24, 24, 24, 24, 24, 24, 24}},
      {10, 100, 3, {20, 40, 60, 80, 80, 80, 80, 80, 80, 80}},
      {10, 30, 1, {1, 4, 10, 19, 19, 19, 19, 19, 19, 19}},  // 30 x 0.04, 0.16, 0.36, 0.64
      {10, 2, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {3, 30, 2, {0, 0, 0}},
      {3, 30, 1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ncycle " + std::to_string(c.ncycle) + " N_swap " + std::to_string(c.N_swap) + " tmpuse " +
                 std::to_string(c.tmpuse));
    int n_sweep = 0;
    std::vector<int> got;
    for (int icycle = 1; icycle <= c.ncycle; ++icycle) {
      n_sweep = sweep_count(icycle, c.ncycle / 2, c.N_swap, c.tmpuse, n_sweep);
      got.push_back(n_sweep);
    }
    EXPECT_EQ(got, c.expected);
  }
  // The count carries over into the next template when its first cycle is not before half.
  EXPECT_EQ(sweep_count(5, 5, 30, 2, 17), 17);
}

// One slot's sweeps on template 1 of the il2 set: initialinput 2 and 5 make one fragment move per
// n_local_per_bulk local steps, 3 and 6 none; 6 still draws the piece, 3 does not.
TEST(TemplateDriver, FragmentMoveCadencePerInitialinput) {
  testsupport::TmpDir dir;
  struct Case {
    int mode;
    bool moves, draws_piece;
  };
  const Case cases[] = {{2, true, true}, {3, false, false}, {4, true, true}, {5, true, true}, {6, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("initialinput " + std::to_string(c.mode));
    write_set(dir, "7 10 2 3 1", c.mode);
    auto m = set_up_template1(dir);
    ASSERT_GT(m->tpl.n_frozen_pieces, 0);
    ASSERT_GT(m->start.n_mov, 0);
    m->drv.n_sweep = 3;
    m->tpl.cur_piece = 0;
    BudgetClock clock;
    ASSERT_TRUE(sample_slot(*m, 1, clock));
    const long long steps = 3LL * m->start.n_mov;
    EXPECT_EQ(local_tries(*m), static_cast<double>(steps));
    const double expected = c.moves ? static_cast<double>(steps / m->tpl.n_local_per_bulk) : 0.0;
    EXPECT_EQ(fragment_tries(*m), expected);
    EXPECT_EQ(m->tpl.cur_piece > 0, c.draws_piece);
    if (c.mode == 2) {
      EXPECT_EQ(fragment_tries(*m), m->cnt.ntry_type[22] + m->cnt.ntry_type[23] + m->cnt.ntry_type[24]);
    }
    if (c.mode == 4) {
      EXPECT_EQ(fragment_tries(*m), m->cnt.ntry_type[16] + m->cnt.ntry_type[17] + m->cnt.ntry_type[18]);
    }
  }
}

// A template whose chain has no movable residue makes no step: the slot is stored back as it was
// loaded, with its energy recorded.
TEST(TemplateDriver, NoMovableResidueMakesNoStep) {
  testsupport::TmpDir dir;
  write_set(dir, "7 10 2 3 1");
  auto m = set_up_template1(dir);
  m->start.n_mov = 0;
  m->drv.n_sweep = 5;
  const std::vector<int> xs = m->sw2.xs, ivec = m->trep.ivec;
  const auto e = m->trep.e;
  const Rng before = m->rng;
  BudgetClock clock;
  ASSERT_TRUE(sample_slot(*m, 2, clock));
  EXPECT_EQ(local_tries(*m) + fragment_tries(*m), 0.0);
  EXPECT_EQ(m->sw2.xs, xs);
  EXPECT_EQ(m->trep.ivec, ivec);
  EXPECT_EQ(m->trep.e, e);
  EXPECT_EQ(m->rng.ranzy, before.ranzy);
  EXPECT_EQ(m->rng.ix1, before.ix1);
  EXPECT_EQ(m->rng.ix3, before.ix3);
  EXPECT_EQ(m->drv.e_rep[2], m->drv.e_min);
}

// An accepted exchange of replicas 1 and 2 swaps the bond vectors of every residue, the lattice
// points of movable residues only, the points off the lattice of frozen residues only, and the
// energies; a refused one changes nothing but the attempt count.
TEST(TemplateDriver, SwapRsExchangesTheRecordsOfWholeReplicas) {
  testsupport::TmpDir dir;
  write_set(dir, "7 10 2 3 1");
  auto m = set_up_template1(dir);
  const int L = m->cfg.L;
  // Marks that tell the replicas and the fields apart.
  for (int r = 1; r <= 3; ++r)
    for (int i = 1; i <= L; ++i) {
      const float f = static_cast<float>(1000 * r + i);
      m->sw2.xr(i, r) = 1000 * r + i;
      m->sw2.yr(i, r) = 2000 * r + i;
      m->sw2.zr(i, r) = 3000 * r + i;
      m->trep.ivec_r(i, r) = 10 * r + i % 7;
      m->trep.exr(i, r) = {f, f + 0.25f, f + 0.5f};
      m->trep.sg_r(i, r) = {f + 1, 0, 0};
      m->trep.bis_r(i, r) = {0, f + 2, 0};
      m->trep.nrm_r(i, r) = {0, 0, f + 3};
      m->trep.cb_r(i, r) = {f + 4, f + 4, 0};
    }
  const SlotStore sw2 = m->sw2;
  const TemplateReplicas trep = m->trep;
  int n_frozen = 0;
  for (int i = 1; i <= L; ++i) n_frozen += m->chainm.movable[static_cast<std::size_t>(i)] < 0 ? 1 : 0;
  ASSERT_GT(n_frozen, 0);
  ASSERT_LT(n_frozen, L);

  // The colder slot holds the higher energy: always exchanged.
  m->drv.e_rep[1] = 5.0f;
  m->drv.e_rep[2] = -5.0f;
  m->drv.nswap_acc.assign(m->drv.nswap_acc.size(), 0.0);
  m->drv.nswap_try.assign(m->drv.nswap_try.size(), 0.0);
  swap_rs(*m, 1, 2);
  EXPECT_EQ(m->drv.nswap_acc[1], 1.0);
  EXPECT_EQ(m->drv.nswap_try[1], 1.0);
  EXPECT_EQ(m->drv.e_rep[1], -5.0f);
  EXPECT_EQ(m->drv.e_rep[2], 5.0f);
  for (int i = 1; i <= L; ++i) {
    SCOPED_TRACE("residue " + std::to_string(i));
    const bool frozen = m->chainm.movable[static_cast<std::size_t>(i)] < 0;
    for (int r : {1, 2}) {
      const int o = frozen ? r : 3 - r;      // where the lattice points come from
      const int f = frozen ? 3 - r : r;      // where the points off the lattice come from
      EXPECT_EQ(m->trep.ivec_r(i, r), trep.ivec_r(i, 3 - r));
      EXPECT_EQ(m->sw2.xr(i, r), sw2.xr(i, o));
      EXPECT_EQ(m->sw2.yr(i, r), sw2.yr(i, o));
      EXPECT_EQ(m->sw2.zr(i, r), sw2.zr(i, o));
      EXPECT_EQ(m->trep.exr(i, r), trep.exr(i, f));
      EXPECT_EQ(m->trep.sg_r(i, r), trep.sg_r(i, f));
      EXPECT_EQ(m->trep.bis_r(i, r), trep.bis_r(i, f));
      EXPECT_EQ(m->trep.nrm_r(i, r), trep.nrm_r(i, f));
      EXPECT_EQ(m->trep.cb_r(i, r), trep.cb_r(i, f));
    }
    EXPECT_EQ(m->sw2.xr(i, 3), sw2.xr(i, 3));
    EXPECT_EQ(m->trep.exr(i, 3), trep.exr(i, 3));
  }

  // Now the colder slot holds by far the lower energy: never exchanged.
  const SlotStore sw2b = m->sw2;
  const TemplateReplicas trepb = m->trep;
  m->drv.e_rep[2] = -5.0f;
  m->drv.e_rep[3] = 1.0e6f;
  swap_rs(*m, 2, 3);
  EXPECT_EQ(m->drv.nswap_acc[2], 0.0);
  EXPECT_EQ(m->drv.nswap_try[2], 1.0);
  EXPECT_EQ(m->sw2.xs, sw2b.xs);
  EXPECT_EQ(m->trep.ivec, trepb.ivec);
  EXPECT_EQ(m->trep.e, trepb.e);
  EXPECT_EQ(m->drv.e_rep[2], -5.0f);
}

// Two templates through the torvel program, twice: exit 0, the files of both templates, every
// structure examined counted, as many frames as decoys kept, and byte-identical outputs apart
// from the clock lines.
TEST(TemplateDriver, WholeRunOfTwoTemplatesIsDeterministic) {
  std::string outs[2][5];
  for (int k = 0; k < 2; ++k) {
    testsupport::TmpDir dir;
    write_set(dir, "7 8 2 4 1", 5);
    ASSERT_EQ(run_torvel(dir), 0) << dir.read("stderr.txt");
    EXPECT_EQ(dir.read("stderr.txt"), "");
    const auto out = lines_of(dir.read("stdout.txt"));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().rfind(" ending time: ", 0), 0u);
    const std::string report = dir.read("out.d");
    for (int t = 1; t <= 2; ++t) {
      SCOPED_TRACE("template " + std::to_string(t));
      const std::string info = dir.read("trajinfo" + std::to_string(t) + ".dat");
      const std::string frames = dir.read("trajs" + std::to_string(t));
      const auto [kept, examined] = trajinfo_totals(info);
      EXPECT_EQ(examined, 8 * 4) << "nrepfile x ncycle structures examined";
      EXPECT_GT(kept, 0);
      EXPECT_EQ(lines_of(frames).size(), static_cast<std::size_t>(kept) * 131);
      outs[k][t - 1] = info;
      outs[k][t + 1] = frames;
    }
    EXPECT_EQ(lines_of(report).back().rfind(" ending time: ", 0), 0u);
    std::size_t blocks = 0;
    for (std::size_t p = report.find(" ncycle_real= 8\n"); p != std::string::npos;
         p = report.find(" ncycle_real= 8\n", p + 1))
      ++blocks;
    EXPECT_EQ(blocks, 2u);
    EXPECT_NE(report.find(" hour_max= 0.025\n"), std::string::npos) << "in.dd's 0.05 h over two templates";
    outs[k][4] = masked(report);
  }
  for (int f = 0; f < 5; ++f) EXPECT_EQ(outs[0][f], outs[1][f]) << "output " << f;
}

// A run killed from outside after its first template keeps that template's frames and statistics
// file whole.
TEST(TemplateDriver, KilledRunKeepsCompletedTemplates) {
  testsupport::TmpDir dir;
  write_set(dir, "7 1000 1 2 1");  // template 1 makes one sweep a cycle, template 2 twelve
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.str().c_str()) != 0) _exit(127);
    if (!freopen("stdout.txt", "w", stdout) || !freopen("stderr.txt", "w", stderr)) _exit(127);
    execl(kBinary.c_str(), kBinary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Template 1's report ends with its hour_real line; template 2 runs far longer than this test.
  bool done1 = false;
  for (int k = 0; k < 6000 && !done1; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done1 = dir.read("out.d").find(" hour_real=") != std::string::npos;
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(done1) << "template 1 did not finish";
  EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
  const std::string info = dir.read("trajinfo1.dat");
  const auto [kept, examined] = trajinfo_totals(info);
  EXPECT_GT(kept, 0);
  EXPECT_EQ(lines_of(dir.read("trajs1")).size(), static_cast<std::size_t>(kept) * 131);
  EXPECT_EQ(dir.read("trajs1").back(), '\n');
  EXPECT_EQ(dir.read("trajs2"), "");
}

// With ncycle 3 no cycle sets a sweep count: the cycles run and examine the starting chains but no
// move is made, and standard error says so once.
TEST(TemplateDriver, ThreeCyclesSampleNothingAndSaySoOnce) {
  testsupport::TmpDir dir;
  write_set(dir, "7 3 2 4 1");
  ASSERT_EQ(run_torvel(dir), 0) << dir.read("stderr.txt");
  const auto err = lines_of(dir.read("stderr.txt"));
  ASSERT_EQ(err.size(), 1u);
  EXPECT_NE(err[0].find("ncycle 3 (in.dd) is 3 or less"), std::string::npos) << err[0];
  const std::string report = dir.read("out.d");
  EXPECT_NE(report.find("\n   2   move2a            0.0            0.0\n"), std::string::npos);
  for (int t = 1; t <= 2; ++t) EXPECT_EQ(trajinfo_totals(dir.read("trajinfo" + std::to_string(t) + ".dat")).second, 12);
}

// A budget spent at the first clock reading ends each template after one step: no cycle is
// completed, yet both templates are selected, written and reported, and the run ends with 0.
TEST(TemplateDriver, SpentBudgetEndsEachTemplateEarly) {
  testsupport::TmpDir dir;
  write_set(dir, "7 10 2 4 1");
  std::vector<std::string> dd = tplset::lines_of(fs::path(dir.str()) / "in.dd");
  dd[0] = "0.0000000001";
  tplset::write_file(fs::path(dir.str()) / "in.dd", dd);
  ASSERT_EQ(run_torvel(dir), 0) << dir.read("stderr.txt");
  const auto err = lines_of(dir.read("stderr.txt"));
  ASSERT_EQ(err.size(), 2u) << dir.read("stderr.txt");
  EXPECT_NE(err[0].find("ended template 1 after 0 of 10 cycles"), std::string::npos) << err[0];
  EXPECT_NE(err[1].find("ended template 2 after 0 of 10 cycles"), std::string::npos) << err[1];
  const std::string report = dir.read("out.d");
  std::size_t blocks = 0;
  for (std::size_t p = report.find(" ncycle_real= 0\n"); p != std::string::npos; p = report.find(" ncycle_real= 0\n", p + 1))
    ++blocks;
  EXPECT_EQ(blocks, 2u);
  for (int t = 1; t <= 2; ++t) {
    EXPECT_EQ(trajinfo_totals(dir.read("trajinfo" + std::to_string(t) + ".dat")), std::make_pair(0, 0));
    EXPECT_EQ(dir.read("trajs" + std::to_string(t)), "");
  }
}
