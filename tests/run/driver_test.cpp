// The normal-mode driver end to end on the bundled example: exchange pairing, trajectory streams,
// budget, cycle counting, the report layout and determinism.
#include "torvel/run/driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sstream>

#include "tests/support/run_text.h"
#include "tests/support/tmpdir.h"
#include "tools/tablegen.h"
#include "torvel/run/model.h"
#include "torvel/run/report.h"
#include "torvel/run/setup.h"
#include "torvel/core/stop.h"

using namespace torvel;

namespace {

using testsupport::lines_of;
using testsupport::masked;

// Writes the villin example with changed run parameters into d.
tablegen::Target villin_with(const testsupport::TmpDir& d, void (*edit)(tablegen::RunParams&)) {
  tablegen::Target t = tablegen::villin();
  t.params.N_rep = 4;
  t.params.ncycle = 2;
  t.params.N_swap = 1;
  t.params.hour_max = 1.0;
  if (edit) edit(t.params);
  tablegen::write_example(d.str(), t);
  return t;
}

// Runs set-up and simulation in-process, standard output swallowed.
void run(Model& m, const testsupport::TmpDir& d) {
  testing::internal::CaptureStdout();
  try {
    run_setup(m, d.str());
    run_simulation(m);
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  testing::internal::GetCapturedStdout();
  m.files.out.flush();
}

// Frame headers (L, energy, ncycle_real, icycle) of a trajectory file of L residues.
std::vector<std::array<std::string, 4>> headers(const std::string& text, int L) {
  std::vector<std::array<std::string, 4>> h;
  auto v = lines_of(text);
  for (std::size_t k = 0; k < v.size(); k += static_cast<std::size_t>(L) + 1)
    h.push_back({v[k].substr(0, 8), v[k].substr(9, 10), v[k].substr(19, 8), v[k].substr(27, 8)});
  return h;
}

}  // namespace

TEST(Driver, ExchangePairingAlternatesOddAndEvenSlots) {
  struct Case {
    int n_rep;
    std::vector<double> after_one, after_two;  // nswap_try of slots 1..n_rep after cycles 1 and 2
  };
  const Case cases[] = {{5, {0, 1, 0, 1, 0}, {1, 1, 1, 1, 0}}, {2, {0, 0}, {1, 0}}};
  for (const auto& c : cases) {
    for (int ncycle : {1, 2}) {
      testsupport::TmpDir d;
      static int n_rep;
      static int cycles;
      n_rep = c.n_rep;
      cycles = ncycle;
      villin_with(d, [](tablegen::RunParams& p) {
        p.N_rep = n_rep;
        p.ncycle = cycles;
      });
      Model m;
      run(m, d);
      const auto& expect = ncycle == 1 ? c.after_one : c.after_two;
      for (int i = 1; i <= c.n_rep; ++i)
        EXPECT_EQ(m.drv.nswap_try[static_cast<std::size_t>(i)], expect[static_cast<std::size_t>(i - 1)])
            << "N_rep " << c.n_rep << " cycles " << ncycle << " slot " << i;
    }
  }
}

TEST(Driver, TrajectoryStreamsPerSlot) {
  struct Case {
    int n_rep, tfirst, tlast;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {10, 1, 1, {"trajs1", "fort.32", "fort.38"}, {"fort.31", "fort.39", "fort.40", "trajs2"}},
      {6, 1, 1, {"trajs1", "fort.32", "fort.36"}, {"fort.37"}},
      {4, 1, 3, {"trajs1", "trajs2", "trajs3", "fort.34"}, {"fort.32", "fort.33", "fort.35"}},
  };
  for (const auto& c : cases) {
    testsupport::TmpDir d;
    static const Case* cur;
    cur = &c;
    villin_with(d, [](tablegen::RunParams& p) {
      p.N_rep = cur->n_rep;
      p.tfirst = cur->tfirst;
      p.tlast = cur->tlast;
      p.ncycle = 1;
      p.hour_max = 6.0;
    });
    // seq.stru and ssdis.dat need a block for every template index up to tlast? Only tfirst is read.
    Model m;
    run(m, d);
    for (const auto& f : c.present) EXPECT_TRUE(std::filesystem::exists(d.file(f))) << f;
    for (const auto& f : c.absent) EXPECT_FALSE(std::filesystem::exists(d.file(f))) << f;
    const int streams = c.tlast - c.tfirst + 1;
    EXPECT_FLOAT_EQ(m.cfg.hour_max, 6.0f / static_cast<float>(streams));
    // Every written slot has exactly one frame of L + 1 records.
    EXPECT_EQ(lines_of(d.read("trajs1")).size(), 36u);
  }
}

TEST(Driver, RunsAndCyclesAreCountedInTheReportAndFrames) {
  testsupport::TmpDir d;
  villin_with(d, [](tablegen::RunParams& p) {
    p.iter = 2;
    p.ncycle = 3;
    p.N_rep = 3;
  });
  Model m;
  run(m, d);
  const std::string out = d.read("out.d");
  EXPECT_NE(out.find(" ncycle_max= 6\n"), std::string::npos);
  EXPECT_NE(out.find(" ncycle_real= 6\n"), std::string::npos);
  auto h = headers(d.read("trajs1"), 35);
  ASSERT_EQ(h.size(), 6u);
  const char* icycle[] = {"       1", "       2", "       3", "       1", "       2", "       3"};
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(h[k][0], "      35");
    EXPECT_EQ(h[k][2], textio::fixed_int(static_cast<long long>(k) + 1, 8));
    EXPECT_EQ(h[k][3], icycle[k]);
  }
}

TEST(Driver, TinyBudgetStopsAfterTheFirstMoveWithoutAFrame) {
  testsupport::TmpDir d;
  villin_with(d, [](tablegen::RunParams& p) { p.hour_max = 1e-12; });
  Model m;
  run(m, d);
  EXPECT_EQ(m.drv.moves_made, 1);
  EXPECT_EQ(d.read("trajs1"), "");
  const std::string out = d.read("out.d");
  EXPECT_NE(out.find(" ncycle_real= 0\n"), std::string::npos);
  EXPECT_NE(out.find(" E_final="), std::string::npos);
}

TEST(Driver, NoCyclesMeansNoMovesButAFullReport) {
  testsupport::TmpDir d;
  villin_with(d, [](tablegen::RunParams& p) {
    p.ncycle = 0;
    p.iter = 2;
  });
  Model m;
  run(m, d);
  EXPECT_EQ(m.drv.moves_made, 0);
  const std::string out = d.read("out.d");
  EXPECT_NE(out.find(" ncycle_max= 0\n ncycle_real= 0\n"), std::string::npos);
  EXPECT_EQ(out.find("warning2"), std::string::npos);
  EXPECT_NE(out.find(" hour_real="), std::string::npos);
}

TEST(Driver, SameInputsGiveTheSameRunAndSeedSignDoesNotMatter) {
  std::string first_out, first_traj;
  for (int seed : {7, 7, -7}) {
    testsupport::TmpDir d;
    static int s;
    s = seed;
    villin_with(d, [](tablegen::RunParams& p) {
      p.random_seed = s;
      p.ncycle = 3;
    });
    Model m;
    run(m, d);
    const std::string out = masked(d.read("out.d")), traj = d.read("trajs1") + d.read("fort.32");
    if (first_out.empty()) {
      first_out = out;
      first_traj = traj;
      EXPECT_FALSE(traj.empty());
    } else {
      EXPECT_EQ(out, first_out) << "seed " << seed;
      EXPECT_EQ(traj, first_traj) << "seed " << seed;
    }
  }
}

TEST(Driver, ManyTemplateIndicesStopBeforeTheSimulation) {
  testsupport::TmpDir d;
  villin_with(d, [](tablegen::RunParams& p) {
    p.tfirst = 1;
    p.tlast = 100;
  });
  Model m;
  EXPECT_THROW(run(m, d), RunStop);
  // The stop comes before the run commits to its outputs: its reason is the last line, held for
  // out.d, which is not created.
  EXPECT_EQ(m.files.last_line, " Warning: Too many template on the single run.");
  EXPECT_FALSE(m.files.last_shown);
  EXPECT_FALSE(std::filesystem::exists(d.file("out.d")));
  EXPECT_FALSE(std::filesystem::exists(d.file("trajs1")));
}

// An energy that is no longer a finite number stops the run (status 1) with one line on standard
// error, after the frames of the cycles before it, instead of writing frames and a report of it.
TEST(Driver, AnEnergyThatIsNotFiniteStopsTheRun) {
  testsupport::TmpDir d;
  villin_with(d, nullptr);
  Model m;
  testing::internal::CaptureStdout();
  run_setup(m, d.str());
  m.cfg.w_env = std::numeric_limits<float>::infinity();  // beyond anything in.dd can hold now
  testing::internal::CaptureStderr();
  try {
    run_simulation(m);
    ADD_FAILURE() << "the run went on";
  } catch (const RunStop& s) {
    EXPECT_EQ(s.status, 1);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("the energy of slot 1 became"), std::string::npos) << err;
  EXPECT_EQ(lines_of(err).size(), 1u) << err;
  m.files.out.flush();
  EXPECT_EQ(d.read("trajs1"), "");
}
