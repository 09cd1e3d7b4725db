// Template information: the reference structure, the template's coordinates and coverage, the
// restraint distances, the hydrogen-bond restraints, the loops, and the stops on bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/tmpdir.h"
#include "tests/template/template_fixture.h"
#include "torvel/energy/restraints.h"
#include "torvel/core/stop.h"
#include "torvel/run/views.h"

using namespace torvel;
using startfx::P3;
using startfx::helix;

namespace {

// One structure block of init.dat: residue numbers with their Angstrom positions, the RMSD written
// in the block header, and the index written after it.
struct Tpl {
  std::vector<std::pair<int, P3>> residues;
  float rmsd;
  int index;
};

// Builds init.dat text: a count line, then for each structure a header "residues rmsd index", its
// atom lines and a TER line.
std::string init_text(const std::vector<Tpl>& ts) {
  std::string t = std::to_string(ts.size()) + "\n";
  for (const Tpl& s : ts) {
    t += std::to_string(s.residues.size()) + " " + textio::real_text(s.rmsd) + " " + std::to_string(s.index) + "\n";
    for (const auto& [i, p] : s.residues) t += startfx::atom_line(i, p);
    t += "TER\n";
  }
  return t;
}

P3 shifted(int i) { return {helix(i)[0] + 1.0f, helix(i)[1], helix(i)[2]}; }

// Structure 1 lists every residue 1..L on the helix, with RMSD 0 and index 1.
Tpl reference(int L) {
  Tpl t{{}, 0.0f, 1};
  for (int i = 1; i <= L; ++i) t.residues.push_back({i, helix(i)});
  return t;
}

// Template 2: the reference moved by 1 Angstrom along x, without residues 7 and 8.
Tpl second(int L, int index = 2) {
  Tpl t{{}, 2.5f, index};
  for (int i = 1; i <= L; ++i)
    if (i != 7 && i != 8) t.residues.push_back({i, shifted(i)});
  return t;
}

// Two restraint blocks, each headed "pairs template": block 1 (three pairs, template 1) holds
// (1,5), (2,6), (3,8); block 2 (two pairs, template 2) holds (6,2) and (4,9).
const char* kSsdis = "3 1\n1 5\n2 6\n3 8\n2 2\n6 2\n4 9\n";

// Rounds through the fixed 8.3 format init.dat uses, so expected values equal what the reader
// parses back.
float as_written(float v) { return std::stof(textio::fixed_real(v, 8, 3)); }
P3 written(const P3& p) { return {as_written(p[0]), as_written(p[1]), as_written(p[2])}; }
// Distance between two positions as written, times the 1.1494253 factor the tests apply to every
// coordinate read.
float lat_dist(const P3& a, const P3& b) { return 1.1494253f * startfx::dist(written(a), written(b)); }

// Everything one run leaves behind: the model, the temporary directory holding out.d, the stop
// status and the captured standard output.
struct InfoRun {
  std::unique_ptr<Model> m;
  testsupport::TmpDir dir;
  int status = 0;  // RunStop status, 0 when the call returned
  std::string out;
};

// read_ssdis and read_struc_info for template `tmpuse` of a 10-residue chain, the first template
// of the run.
// Without `partners` the restraint partner lists stay empty (read_ssdis, which would check the
// block header first, is not called).
void run(InfoRun& r, const std::string& init, const std::string& ssdis, int tmpuse, bool partners = true, int L = 10) {
  // tfirst equal to tmpuse makes this template the run's first, so the reference structure is read
  // in the same call.
  r.m = tplfx::make_model(L, {.tmpuse = tmpuse}, init);
  r.m->cfg.tfirst = tmpuse;
  r.m->files.ssdis = textio::TextReader::from_text("ssdis.dat", ssdis);
  // The report goes to out.d in the temporary directory, where the tests read it back.
  r.m->files.out = textio::TextWriter(r.dir.file("out.d"));
  testing::internal::CaptureStdout();
  // A stop leaves the model half read; only its status is kept, and the captured output is still
  // collected below.
  try {
    if (partners)
      read_ssdis(*r.m);
    else
      r.m->rst.n_ss_partner.assign(static_cast<std::size_t>(L) + 1, 0);
    read_struc_info(*r.m);
  } catch (const RunStop& s) {
    r.status = s.status;
  }
  r.out = testing::internal::GetCapturedStdout();
  // Flushed so that dir.read sees the whole report.
  r.m->files.out.flush();
}

}  // namespace

TEST(ReadStrucInfo, ReferenceTemplateAndRestraints) {
  const int L = 10;
  InfoRun r;
  run(r, init_text({reference(L), second(L)}), kSsdis, 2);
  ASSERT_EQ(r.status, 0);
  const Model& m = *r.m;
  const TemplateInfo& t = m.tinfo;
  // Reference: positions, RMSD range, centroid distances and radius.
  EXPECT_EQ(t.rms_first, 1);
  EXPECT_EQ(t.rms_last, L);
  // Centroid of the reference in scaled units, built from the rounded coordinates the reader sees.
  double g[3] = {0, 0, 0};
  for (int i = 1; i <= L; ++i)
    for (int k = 0; k < 3; ++k) g[k] += 1.1494253 * as_written(helix(i)[static_cast<std::size_t>(k)]) / L;
  double sum = 0;
  for (int i = 1; i <= L; ++i) {
    EXPECT_EQ(t.ref_xyz[static_cast<std::size_t>(i)], written(helix(i)));
    double d2 = 0;
    for (int k = 0; k < 3; ++k) {
      const double d = 1.1494253 * as_written(helix(i)[static_cast<std::size_t>(k)]) - g[k];
      d2 += d * d;
    }
    // Each entry is the squared centroid distance plus 1e-6, checked to a relative 1e-4.
    EXPECT_NEAR(m.tpl.ref_cdis2[static_cast<std::size_t>(i)], d2 + 1e-6, 1e-4 * d2) << i;
    sum += d2;
  }
  // The radius is the root of the mean squared centroid distance.
  EXPECT_NEAR(m.tpl.ref_radius, std::sqrt(sum / L), 1e-4);
  // Template 2: its coordinates, its coverage; residues 7 and 8 keep the reference's entries.
  for (int i = 1; i <= L; ++i) {
    // Template 2 lacks residues 7 and 8, so they stay unaligned and their start coordinates are
    // the reference's.
    const bool covered = i != 7 && i != 8;
    EXPECT_EQ(t.tpl_aligned[static_cast<std::size_t>(i)], covered ? 1 : 0) << i;
    EXPECT_EQ(m.start.read_xyz[static_cast<std::size_t>(i)], written(covered ? shifted(i) : helix(i))) << i;
  }
  // Partner distances in the template: pair (6, 2) of block 2 makes 2 and 6 partners.
  ASSERT_EQ(m.rst.n_ss_partner[2], 1);
  EXPECT_EQ(m.rst.ss_partner(2, 1), 6);
  // Partner distances are measured in the template's coordinates (shifted), not the reference's.
  EXPECT_FLOAT_EQ(m.rst.ss_dist(2, 1), lat_dist(shifted(2), shifted(6)));
  // Residue 9 gets partner 4 from the pair (4, 9), read in the opposite order.
  EXPECT_FLOAT_EQ(m.rst.ss_dist(9, 1), lat_dist(shifted(9), shifted(4)));
  // Hydrogen bonds: block 1 with reference distances; (6, 2) replaces the distance of (2, 6),
  // (4, 9) is appended.
  EXPECT_EQ(t.n_hb_ref, 3);
  // Three pairs from block 1, with (6, 2) overwriting the distance of entry 2 and (4, 9) appended
  // as entry 4.
  ASSERT_EQ(t.n_hb, 4);
  const std::vector<std::tuple<int, int, float>> want = {{1, 5, lat_dist(helix(1), helix(5))},
                                                         {2, 6, lat_dist(shifted(2), shifted(6))},
                                                         {3, 8, lat_dist(helix(3), helix(8))},
                                                         {4, 9, lat_dist(shifted(4), shifted(9))}};
  for (int p = 1; p <= 4; ++p) {
    const auto& [a, b, d] = want[static_cast<std::size_t>(p - 1)];
    EXPECT_EQ(t.hb_i[static_cast<std::size_t>(p)], a) << p;
    EXPECT_EQ(t.hb_j[static_cast<std::size_t>(p)], b) << p;
    EXPECT_FLOAT_EQ(t.hb_dist[static_cast<std::size_t>(p)], d) << p;
  }
  // nsdis is block 2's pair count and tmp_RMSD is the 2.5 from template 2's header.
  EXPECT_EQ(r.dir.read("out.d"), " nsdis= 2\n tmp_RMSD= 2.5\n Total Hbond restraints= 4\n");
  EXPECT_EQ(r.out, "");
}

// Template 1 is the reference: block 1 keeps its reference distances and its header is the one
// checked. The next template keeps the reference of the first (above, the first template was 2 and
// still took its reference from structure 1).
TEST(ReadStrucInfo, TemplateOneThenTwo) {
  const int L = 10;
  InfoRun r;
  run(r, init_text({reference(L), second(L)}), "3 1\n1 5\n2 6\n3 8\n2 2\n6 2\n4 9\n", 1);
  ASSERT_EQ(r.status, 0);
  Model& m = *r.m;
  EXPECT_EQ(m.tinfo.n_hb, 3);
  // With template 1 current, entry 2 keeps the reference helix distance.
  EXPECT_FLOAT_EQ(m.tinfo.hb_dist[2], lat_dist(helix(2), helix(6)));
  EXPECT_EQ(r.dir.read("out.d"), " nsdis= 3\n tmp_RMSD= 0\n Total Hbond restraints= 3\n");
  const float radius = m.tpl.ref_radius;
  // The reference line of init.dat is not read again: template 2 leaves it as it is.
  m.tinfo.ref_xyz[3] = {1.0f, 2.0f, 3.0f};
  // tfirst stays 1, so this second call is not the run's first template.
  m.cfg.tmpuse = 2;
  read_ssdis(m);
  read_struc_info(m);
  EXPECT_EQ(m.tinfo.ref_xyz[3], (P3{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(m.tpl.ref_radius, radius);
  EXPECT_EQ(m.tinfo.tpl_aligned[7], 0);
  EXPECT_EQ(m.tinfo.n_hb, 4);
}

TEST(ReadStrucInfo, StopsOnTheWrongTemplateOrReference) {
  const int L = 10;
  Tpl short_ref = reference(L);
  // Drops residue 10, leaving nine of ten residues.
  short_ref.residues.pop_back();
  Tpl twice_ref = reference(L);
  twice_ref.residues[3].first = 3;  // residue 3 twice, residue 4 missing
  struct Case {
    const char* name;
    std::string init, ssdis;
    int tmpuse;
    int status;
    std::string stdout_text, report;
  };
  // In the two restraint cases the message is printed to standard output and also written to the
  // report, after whatever the report already holds. For "restraint block of another template",
  // block 2's header names template 5; the report still shows four restraints before the error. A
  // header index other than tmpuse (7) is only noted in the report, and the run goes on.
  const std::vector<Case> cases = {
      {"template beyond init.dat", init_text({reference(L), second(L)}), kSsdis + std::string("0 3\n"), 3, 1,
       " without threading structure at this tmpuse!\n", " without threading structure at this tmpuse!\n"},
      {"restraint block of another template", init_text({reference(L), second(L)}), "3 1\n1 5\n2 6\n3 8\n1 5\n4 9\n", 2, 1,
       " Error in reading template ssdis!\n",
       " tmp_RMSD= 2.5\n Total Hbond restraints= 4\n Error in reading template ssdis!\n"},
      {"reference one residue short", init_text({short_ref, second(L)}), kSsdis, 2, 1,
       " Native structure is not full length!\n", " Native structure is not full length!\n"},
      {"reference with a residue twice", init_text({twice_ref, second(L)}), kSsdis, 2, 1,
       " Native structure is not full length!\n", " Native structure is not full length!\n"},
      {"header with another index goes on", init_text({reference(L), second(L, 7)}), kSsdis, 2, 0, "",
       " Read wrong template 7\n Total Hbond restraints= 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InfoRun r;
    // Partner lists are zeroed and read_ssdis is skipped, so only read_struc_info is tested.
    run(r, c.init, c.ssdis, c.tmpuse, false);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.stdout_text);
    EXPECT_EQ(r.dir.read("out.d"), c.report);
  }
}

TEST(ReadStrucInfo, ResidueOutsideTheChainIsAnInputError) {
  const int L = 10;
  Tpl bad = second(L);
  // The fifth entry of template 2 becomes residue 11, beyond L = 10.
  bad.residues[4].first = 11;
  struct Case {
    const char* name;
    std::string init, ssdis, file;
    int line;
  };
  const std::vector<Case> cases = {
      {"init.dat", init_text({reference(L), bad}), kSsdis, "init.dat", 11 + 3 + 5},
      {"ssdis.dat block 1", init_text({reference(L), second(L)}), "3 1\n1 5\n2 0\n3 8\n2 2\n6 2\n4 9\n", "ssdis.dat", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = tplfx::make_model(L, {}, c.init);
    m->files.ssdis = textio::TextReader::from_text("ssdis.dat", c.ssdis);
    m->rst.n_ss_partner.assign(L + 1, 0);
    try {
      read_struc_info(*m);
      ADD_FAILURE() << "no error";
    } catch (const textio::InputError& e) {
      EXPECT_EQ(e.file, c.file);
      EXPECT_EQ(e.line, c.line);
    }
  }
  // Here only the file named by the error is checked.
  auto m = tplfx::make_model(3, {}, init_text({reference(3)}));
  m->files.rmsinp = textio::TextReader::from_text("rmsinp", "x\n3\nt\n");
  try {
    read_struc_info(*m);
    ADD_FAILURE() << "a 3-residue chain was accepted";
  } catch (const textio::InputError& e) {
    EXPECT_EQ(e.file, "rmsinp");
  }
}

// Blocks beyond 10000 pairs are cut to 10000 and read past; the current block's pairs are added
// in full beside those of block 1.
TEST(ReadStrucInfo, HydrogenBondListHoldsBothFullBlocks) {
  const int L = 10;
  // Block 1 holds 10001 copies of (1, 5), one more than the list keeps.
  std::string ssdis = "10001 1\n";
  for (int p = 0; p < 10001; ++p) ssdis += "1 5\n";
  ssdis += "10000 2\n";
  for (int p = 0; p < 10000; ++p) ssdis += "3 9\n";
  // The default options select template 2, as the shifted distance at entry 20000 shows.
  auto m = tplfx::make_model(L, {}, init_text({reference(L), second(L)}));
  m->files.ssdis = textio::TextReader::from_text("ssdis.dat", ssdis);
  m->rst.n_ss_partner.assign(L + 1, 0);
  read_struc_info(*m);
  EXPECT_EQ(m->tinfo.n_hb_ref, 10000);
  // None of block 2's (3, 9) pairs match block 1's (1, 5), so all 10000 are appended: 10000 +
  // 10000.
  EXPECT_EQ(m->tinfo.n_hb, 20000);
  EXPECT_EQ(m->tinfo.hb_i[20000], 3);
  EXPECT_FLOAT_EQ(m->tinfo.hb_dist[20000], lat_dist(shifted(3), shifted(9)));
}

namespace {

// The loop arrays are 1-based up to n_loop; returns them as (start, end) pairs for direct
// comparison.
std::vector<std::pair<int, int>> loops_of(const Model& m) {
  std::vector<std::pair<int, int>> v;
  for (int k = 1; k <= m.tinfo.n_loop; ++k)
    v.push_back({m.tinfo.loop_start[static_cast<std::size_t>(k)], m.tinfo.loop_end[static_cast<std::size_t>(k)]});
  return v;
}

// Marks every residue 2, then the given inclusive ranges 1, which the loop search reads as coil;
// index 0 is left alone.
void set_coil(Model& m, const std::vector<std::pair<int, int>>& coil) {
  for (std::size_t i = 1; i < m.seq.sec_tpl.size(); ++i) m.seq.sec_tpl[i] = 2;
  for (const auto& [a, b] : coil)
    for (int i = a; i <= b; ++i) m.seq.sec_tpl[static_cast<std::size_t>(i)] = 1;
}

}  // namespace

TEST(FindLoops, ShortLoopsAreThinnedFromTheFront) {
  using Loops = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    Loops coil, want;
  };
  const Loops thirteen = {{1, 1},   {4, 5},   {8, 8},   {11, 14}, {17, 17}, {20, 21}, {24, 27},
                          {30, 30}, {33, 34}, {37, 40}, {43, 43}, {46, 47}, {50, 55}};
  const Loops thirteen_long = {{1, 1},   {4, 6},   {9, 11},  {14, 16}, {19, 21}, {24, 26}, {29, 31},
                               {34, 36}, {39, 41}, {44, 46}, {49, 51}, {54, 55}, {58, 60}};
  const Loops ten = {{1, 1}, {4, 5}, {8, 8}, {11, 14}, {17, 17}, {20, 21}, {24, 27}, {30, 30}, {33, 34}, {37, 40}};
  const std::vector<Case> cases = {
      {"13 loops: down to four", thirteen, {{11, 14}, {24, 27}, {37, 40}, {50, 55}}},
      {"13 loops, two short ones", thirteen_long, Loops(thirteen_long.begin() + 1, thirteen_long.end() - 2)},
      {"10 loops: single residues only", ten, {{4, 5}, {11, 14}, {20, 21}, {24, 27}, {33, 34}, {37, 40}}},
      {"5 loops stay", {{1, 1}, {4, 4}, {8, 8}, {12, 12}, {16, 16}}, {{1, 1}, {4, 4}, {8, 8}, {12, 12}, {16, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = tplfx::make_model(60);
    set_coil(*m, c.coil);
    find_loops(*m);
    Loops want = c.want;
    // The case's expected list stops two entries short to leave out {54, 55}; {58, 60} is put back
    // here.
    if (std::string(c.name) == "13 loops, two short ones") want.push_back({58, 60});
    EXPECT_EQ(loops_of(*m), want);
  }
}

// Without coil, four random three-residue loops are made with centres more than five apart; on a
// six-residue chain only one fits, and the 2000 draws run out (plus one drawn and dropped).
TEST(FindLoops, RandomLoopsWithoutCoil) {
  {
    auto m = tplfx::make_model(60);
    set_coil(*m, {});
    find_loops(*m);
    const auto loops = loops_of(*m);
    ASSERT_EQ(loops.size(), 4u);
    for (std::size_t a = 0; a < 4; ++a) {
      EXPECT_EQ(loops[a].second - loops[a].first, 2);
      EXPECT_GE(loops[a].first, 1);
      EXPECT_LE(loops[a].second, 60);
      // All loops span three residues, so a gap between starts equals the gap between centres.
      for (std::size_t b = 0; b < a; ++b) EXPECT_GT(std::abs(loops[a].first - loops[b].first), 5);
    }
  }
  {
    auto m = tplfx::make_model(6);
    set_coil(*m, {});
    Rng after = m->rng;
    // 2000 draws plus the one drawn and dropped; the stream after find_loops must be at the same
    // place.
    for (int k = 0; k < 2001; ++k) (void)aranzy(after);
    find_loops(*m);
    EXPECT_EQ(m->tinfo.n_loop, 1);
    EXPECT_TRUE(startfx::same_stream(after, m->rng));
  }
  {
    auto m = tplfx::make_model(60);
    set_coil(*m, {{10, 12}, {30, 40}, {50, 50}});
    find_loops(*m);
    const auto loops = loops_of(*m);
    ASSERT_EQ(loops.size(), 4u);
    // Coil segments come out first in order; loops[1] is not checked.
    EXPECT_EQ(loops[0], (std::pair<int, int>{10, 12}));
    EXPECT_EQ(loops[2], (std::pair<int, int>{50, 50}));
  }
}
