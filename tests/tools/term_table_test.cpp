// term_table's columns on real frames of the bundled examples: the program's total energy of every
// frame equals the energy torvel wrote with it and the sum of in.dd weight x column, and the total
// moves linearly with the in.dd weights (the restraint weight through the set set_common derives).
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/tmpdir.h"
#include "textio/error.h"
#include "tools/run_inputs.h"
#include "tools/tablegen.h"
#include "tools/term_table.h"
#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/terms.h"
#include "torvel/lattice/chain.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

namespace {

namespace fs = std::filesystem;
using tablegen::kTermColumns;

const std::string kTorvel = TORVEL_BINARY_DIR "/torvel/torvel";

// A short run of an example (3 cycles of one sweep, every slot written) in dir.
void run_example(const testsupport::TmpDir& dir, const std::string& name, const tablegen::Target& t) {
  for (const auto& e : fs::directory_iterator(fs::path(TORVEL_SOURCE_DIR) / "examples" / name))
    fs::copy_file(e.path(), fs::path(dir.str()) / e.path().filename(), fs::copy_options::overwrite_existing);
  tablegen::RunParams p = t.params;
  p.ncycle = 3;
  p.N_swap = 1;
  p.N_rep = 8;
  dir.write("in.dd", tablegen::in_dd_text(p));
  const std::string cmd = "cd '" + dir.str() + "' && '" + kTorvel + "' > /dev/null 2>&1 < /dev/null";
  const int w = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(w) && WEXITSTATUS(w) == 0) << name;
}

// The positions of the last frame of the coldest slot of the run in dir, and its columns under the
// run's own in.dd.
void last_frame_columns(const testsupport::TmpDir& dir, std::vector<int>& x, std::vector<int>& y,
                        std::vector<int>& z, std::vector<double>& col) {
  auto m = std::make_unique<torvel::Model>();
  tablegen::load_run(*m, dir.str());
  tablegen::TermEvaluator ev(*m);
  tablegen::TrajectoryReader in(dir.file("trajs1"), m->cfg.L);
  double energy = 0.0;
  int cycle = 0;
  while (in.next(m->chain1.x, m->chain1.y, m->chain1.z, energy, cycle)) {
  }
  x = m->chain1.x, y = m->chain1.y, z = m->chain1.z;
  torvel::rebuild_bonds(*m);
  ev.evaluate(col);
}

std::vector<std::string> trajectories(const testsupport::TmpDir& dir) {
  std::vector<std::string> out = {dir.file("trajs1")};
  for (int j = 32; j <= 38; ++j) out.push_back(dir.file("fort." + std::to_string(j)));
  return out;
}

// Whether some end-copy bonds (ivec(0), ivec(L)) give the conformation in m.chain1 the total
// `energy` to one decimal. A slot's end copies are made when it is loaded and refreshed by chain-end
// moves only: a local move that changes bond 2 or L-2 leaves the old copy, and the energy torvel
// writes with the frame is the total with that copy. A frame holds positions only, so term_table
// evaluates it with the copies a loaded slot gets. The two ends are searched one at a time (their
// changes add up unless residues 1 and L touch), and the best pairs are checked whole.
bool some_end_copies_give(torvel::Model& m, double energy) {
  const int L = m.cfg.L;
  const int nv = m.lat.nwmax1;
  std::vector<int>& v = m.chain1.ivec;
  const int keep0 = v[0], keepL = v[static_cast<std::size_t>(L)];
  const double base = torvel::energy_tot(m);
  std::vector<double> dn(static_cast<std::size_t>(nv) + 1), dc(static_cast<std::size_t>(nv) + 1);
  for (int a = 1; a <= nv; ++a) {
    v[0] = a;
    dn[static_cast<std::size_t>(a)] = torvel::energy_tot(m) - base;
  }
  v[0] = keep0;
  for (int b = 1; b <= nv; ++b) {
    v[static_cast<std::size_t>(L)] = b;
    dc[static_cast<std::size_t>(b)] = torvel::energy_tot(m) - base;
  }
  bool found = false;
  int checked = 0;
  for (int a = 1; a <= nv && !found && checked < 200; ++a)
    for (int b = 1; b <= nv && !found && checked < 200; ++b) {
      if (std::fabs(base + dn[static_cast<std::size_t>(a)] + dc[static_cast<std::size_t>(b)] - energy) > 0.1) continue;
      ++checked;
      v[0] = a, v[static_cast<std::size_t>(L)] = b;
      found = std::fabs(torvel::energy_tot(m) - energy) <= 0.05 + 1e-6 * std::fabs(energy);
    }
  v[0] = keep0, v[static_cast<std::size_t>(L)] = keepL;
  return found;
}

struct Example {
  const char* name;
  tablegen::Target (*target)();
};

class TermTableOnExamples : public ::testing::TestWithParam<Example> {};

TEST_P(TermTableOnExamples, EveryFramesTotalIsItsHeaderEnergyAndTheWeightedSumOfItsColumns) {
  ASSERT_TRUE(fs::exists(kTorvel)) << "build the torvel program first";
  testsupport::TmpDir dir;
  run_example(dir, GetParam().name, GetParam().target());
  auto m = std::make_unique<torvel::Model>();
  tablegen::load_run(*m, dir.str());
  tablegen::TermEvaluator ev(*m);
  std::vector<double> col;
  int frames = 0, same = 0;
  std::vector<bool> seen(kTermColumns, false);
  for (const auto& path : trajectories(dir)) {
    tablegen::TrajectoryReader in(path, m->cfg.L);
    double energy = 0.0;
    int cycle = 0;
    while (in.next(m->chain1.x, m->chain1.y, m->chain1.z, energy, cycle)) {
      torvel::rebuild_bonds(*m);
      const double total = ev.evaluate(col);
      double sum = 0.0;
      for (int k = 0; k < kTermColumns; ++k) sum += ev.weight(k) * col[static_cast<std::size_t>(k)];
      EXPECT_NEAR(sum, total, 1e-3 + 1e-5 * std::fabs(total)) << path << " frame " << in.frame();
      for (std::size_t k = 0; k < col.size(); ++k) seen[k] = seen[k] || col[k] != 0.0;
      // The header holds the total to one decimal, with the end copies the slot had.
      if (std::fabs(total - energy) <= 0.05 + 1e-6 * std::fabs(energy))
        ++same;
      else
        EXPECT_TRUE(some_end_copies_give(*m, energy)) << path << " frame " << in.frame() << ": " << total
                                                      << " for the header's " << energy;
      ++frames;
    }
  }
  EXPECT_EQ(frames, 3 * 8);
  EXPECT_GE(same, frames / 2);  // most frames have the copies a loaded slot gets
  // The frames exercise the terms the examples weigh: every such column is non-zero somewhere.
  for (const char* name : {"repulsion", "pair_parallel", "pair_offset", "clash", "i3_helix", "i4_general", "bonus",
                           "alignment", "environment", "contact_number", "restraints", "hb_helix"}) {
    int k = 0;
    while (std::string(tablegen::kTermTable[static_cast<std::size_t>(k)].name) != name) ++k;
    EXPECT_TRUE(seen[static_cast<std::size_t>(k)]) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, TermTableOnExamples,
                         ::testing::Values(Example{"villin", tablegen::villin}, Example{"il2", tablegen::il2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A short villin run in dir, then its coldest slot's last frame in a model that loads the run
// again under the example's in.dd changed by `set`; col: the frame's columns under the run's own
// weights.
std::unique_ptr<torvel::Model> last_villin_frame_under(const testsupport::TmpDir& dir,
                                                       const std::function<void(tablegen::RunParams&)>& set,
                                                       std::vector<double>& col) {
  run_example(dir, "villin", tablegen::villin());
  std::vector<int> x, y, z;
  last_frame_columns(dir, x, y, z, col);
  tablegen::RunParams p = tablegen::villin().params;
  set(p);
  dir.write("in.dd", tablegen::in_dd_text(p));
  auto m = std::make_unique<torvel::Model>();
  tablegen::load_run(*m, dir.str());
  m->chain1.x = x, m->chain1.y = y, m->chain1.z = z;
  torvel::rebuild_bonds(*m);
  return m;
}

// The total for other in.dd weights is the sum of those weights x the columns: every weighted term
// is in a column, with the weight the column names.
TEST(TermTable, TheTotalIsLinearInEveryWeightOfInDd) {
  ASSERT_TRUE(fs::exists(kTorvel)) << "build the torvel program first";
  testsupport::TmpDir dir;
  std::vector<double> col;
  auto m = last_villin_frame_under(dir, [](tablegen::RunParams& p) {
    p.hba[0] = 1.3, p.hbb[0] = 0.7;
    p.energy5 = 0.9, p.pair1_1 = 1.7, p.shortcom1 = 0.4, p.energy7 = 0.6;
    p.energy6 = 1.2, p.pair1_2 = 2.5;
    p.energy2 = 0.3, p.shortcom2 = 1.4, p.shortcom3 = 0.8, p.shortcom4 = 1.9;
    p.energy3 = 0.5, p.energy4 = 1.1, p.distres2 = 0.45;
    p.w_env = 1.6, p.w_co = 0.2, p.w_ncont = 0.35;
    p.weight = 0.6;
  }, col);
  tablegen::TermEvaluator ev(*m);
  const double total = torvel::energy_tot(*m);
  double sum = 0.0;
  for (int k = 0; k < kTermColumns; ++k) sum += ev.weight(k) * col[static_cast<std::size_t>(k)];
  EXPECT_NEAR(sum, total, 1e-3 + 1e-5 * std::fabs(total));
  // The weights the columns name are the new ones, each different from the example's.
  EXPECT_DOUBLE_EQ(ev.weight(24), 0.6f);  // restraints, record 15
  EXPECT_DOUBLE_EQ(ev.weight(4), 1.7f);   // pair offset, record 10 value 2
}

// With every weight of the energy's list of weighted terms at zero, the total of a real frame is
// zero: a term the energy adds without a row in that list (which term_energies and the fit's tools
// would then leave out) fails here. The reference terms are switched on, so their rows count too.
TEST(WeightedTerms, EveryTermOfTheTotalHasARow) {
  ASSERT_TRUE(fs::exists(kTorvel)) << "build the torvel program first";
  testsupport::TmpDir dir;
  std::vector<double> col;
  auto m = last_villin_frame_under(dir, [](tablegen::RunParams& p) {
    p.stick1_m1 = 1, p.stick1_m2 = 0.5, p.stick1_m3 = 1, p.stick1_m4 = 0.25;
  }, col);
  tablegen::TermEvaluator ev(*m);
  ev.evaluate(col);
  ASSERT_NE(col[27], 0.0);  // the frame is away from init.dat's positions: both reference terms count
  ASSERT_NE(col[28], 0.0);
  for (const torvel::WeightedTerm& t : torvel::kWeightedTerms) t.weight(m->cfg) = 0.0f;
  torvel::derive_restraint_weights(m->cfg);
  EXPECT_EQ(torvel::energy_tot(*m), 0.0f);
}

// Doubles every number of lines first..last of a table text. Free-form tables keep the number's
// decimals; quasi3.comm rows (a 4-column label, then 5-column fields) keep their layout.
std::string doubled(const std::string& text, std::size_t first, std::size_t last, bool quasi) {
  std::istringstream in(text);
  std::string out, line;
  for (std::size_t k = 0; std::getline(in, line); ++k) {
    if (k >= first && k <= last && !line.empty()) {
      std::string row = quasi ? line.substr(0, 4) : "";
      std::istringstream words(quasi ? line.substr(4) : line);
      std::string w;
      while (words >> w) {
        const std::size_t dot = w.find('.');
        const int decimals = dot == std::string::npos ? 0 : static_cast<int>(w.size() - dot - 1);
        char buf[32];
        std::snprintf(buf, sizeof buf, quasi ? "%5.*f" : " %.*f", decimals, 2.0 * std::stod(w));
        row += buf;
      }
      line = row;
    }
    out += line + "\n";
  }
  return out;
}

// With a table's numbers doubled, the total is the sum of weight x column with that table's columns
// doubled: each column sums the table it names, and only that one. il2 has helix, strand and coil.
TEST(TermTable, EachTableColumnSumsItsTableAlone) {
  ASSERT_TRUE(fs::exists(kTorvel)) << "build the torvel program first";
  testsupport::TmpDir dir;
  run_example(dir, "il2", tablegen::il2());
  std::vector<int> x, y, z;
  std::vector<double> col;
  last_frame_columns(dir, x, y, z, col);
  const struct {
    const char* file;
    std::size_t first, last;
    bool quasi;
    const char* column;
  } tables[] = {{"quasi3.comm", 24, 43, true, "pair_perpendicular"}, {"r13.comm", 0, 99999, false, "i2"},
                {"r14e.comm", 0, 99999, false, "i3_strand"},        {"r14h.comm", 0, 99999, false, "i3_helix"},
                {"r15.comm", 0, 99999, false, "i4_general"},        {"profile3.comm", 0, 99999, false, "environment"}};
  std::vector<double> factor(kTermColumns, 1.0);
  for (const auto& t : tables) {
    std::string text = dir.read(t.file);
    if (!t.quasi) {
      // title lines keep their words: only lines of numbers are doubled
      std::istringstream in(text);
      std::string out, line;
      while (std::getline(in, line))
        out += (line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos && !line.empty()
                    ? doubled(line, 0, 0, false)
                    : line + "\n");
      text = out;
    } else {
      text = doubled(text, t.first, t.last, true);
    }
    dir.write(t.file, text);
    int k = 0;
    while (std::string(tablegen::kTermTable[static_cast<std::size_t>(k)].name) != t.column) ++k;
    factor[static_cast<std::size_t>(k)] = 2.0;
    EXPECT_NE(col[static_cast<std::size_t>(k)], 0.0) << t.column;
  }
  auto m = std::make_unique<torvel::Model>();
  tablegen::load_run(*m, dir.str());
  tablegen::TermEvaluator ev(*m);
  m->chain1.x = x, m->chain1.y = y, m->chain1.z = z;
  torvel::rebuild_bonds(*m);
  const double total = torvel::energy_tot(*m);
  double sum = 0.0;
  for (std::size_t k = 0; k < col.size(); ++k) sum += ev.weight(static_cast<int>(k)) * factor[k] * col[k];
  EXPECT_NEAR(sum, total, 1e-3 + 1e-5 * std::fabs(total));
}

TEST(TrajectoryReader, AMalformedFrameIsAnInputErrorNamingFileAndLine) {
  testsupport::TmpDir dir;
  const std::string good = "       2      -12.3       1       1\n     0.000      0.000      0.000\n"
                           "     1.740      0.870      0.000\n";
  const struct {
    const char* what;
    std::string text;
    int line;
  } cases[] = {
      {"another chain length", "       3" + good.substr(8), 1},
      {"a frame cut short", good.substr(0, good.size() - 33), 3},
      {"a position off the lattice", good.substr(0, good.size() - 33) + "     1.750      0.870      0.000\n", 3},
      {"asterisks for a coordinate", good.substr(0, good.size() - 33) + "**********      0.870      0.000\n", 3},
  };
  for (const auto& c : cases) {
    dir.write("t", c.text);
    tablegen::TrajectoryReader in(dir.file("t"), 2);
    std::vector<int> x(3), y(3), z(3);
    double e = 0.0;
    int cycle = 0;
    try {
      in.next(x, y, z, e, cycle);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const textio::InputError& err) {
      EXPECT_EQ(err.line, c.line) << c.what;
      EXPECT_EQ(err.file, dir.file("t")) << c.what;
    }
  }
  dir.write("t", good);
  tablegen::TrajectoryReader in(dir.file("t"), 2);
  std::vector<int> x(3), y(3), z(3);
  double e = 0.0;
  int cycle = 0;
  ASSERT_TRUE(in.next(x, y, z, e, cycle));
  EXPECT_EQ(e, -12.3);
  EXPECT_EQ((std::vector<int>{x[2], y[2], z[2]}), (std::vector<int>{2, 1, 0}));
  EXPECT_FALSE(in.next(x, y, z, e, cycle));
}

}  // namespace
