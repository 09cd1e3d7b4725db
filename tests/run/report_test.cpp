// The report of a normal-mode run against a golden text whose values were worked out by hand.
#include "torvel/run/report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/moves/example_model.h"
#include "tests/support/tmpdir.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

// A two-slot model whose statistics are round numbers.
void fill(Model& m) {
  // Slots and residues are counted from 1, so index 0 of each per-slot vector here is unused and
  // every vector has N_rep + 1 entries.
  RunConfig& c = m.cfg;
  c.L = 3;
  c.N_rep = 2;
  c.iter = 1;
  c.ncycle = 2;
  c.hour_max = 0.5f;
  // Each name is padded to six characters, with one trailing blank for indices below 10, so the
  // golden table's columns line up; move 2 is then overwritten with a distinct name.
  for (std::size_t k = 2; k <= 15; ++k) c.movename[k] = "move" + std::to_string(k) + std::string(k < 10 ? 1 : 0, ' ');
  c.movename[2] = "move2a";
  m.lad.t_rep = {0.0f, 1.5f, 3.0f};
  DriverState& d = m.drv;
  size_driver_state(d, 2);
  // Slot 1's -12.34 shows as -12.3 in the swap table but in full on the E_min line.
  d.e_rep = {0.0f, -12.34f, 5.0f};
  d.nswap_acc[1] = 1.0;
  d.nswap_try[1] = 2.0;
  // Two samples per slot: slot 1 has mean -20/2 = -10 and mean square 202/2 = 101, so (101 - 100)
  // / 1.5² = 0.444. Slot 2 has 50/2 - 5² = 0, so it prints 0.000.
  d.n_sample = {0, 2, 2};
  d.e_sum = {0.0f, -20.0f, 10.0f};
  d.e_sum2 = {0.0f, 202.0f, 50.0f};
  // Slot 1's 3 over two samples is the 1.5 in the <ESHORT12> column; the golden text shows no
  // value for slot 2.
  d.esh_sum = {0.0f, 3.0f, 0.0f};
  d.e_min = -12.34f;
  d.ncycle_real = 2;
  d.hour_real = 0.25f;
  // Move 2 gives 10/40 = 0.250000. The golden text prints no ratio for move 3 (one try, one
  // acceptance), for slot 2's swap row (no tries) or for slot 2's row (one try).
  m.cnt.nacc_type[2] = 10.0;
  m.cnt.ntry_type[2] = 40.0;
  m.cnt.nacc_type[3] = 1.0;
  m.cnt.ntry_type[3] = 1.0;
  m.cnt.nacc_rep[1] = 5.0;
  m.cnt.ntry_rep[1] = 10.0;
  m.cnt.ntry_rep[2] = 1.0;
  m.rst.countres[4] = 3;
  m.rst.countres[1] = 4;
  m.rst.countres1[5] = 6;
}

}  // namespace

TEST(Report, LayoutAndValuesOfTheNormalModeReport) {
  testsupport::TmpDir d;
  Model m;
  m.files.dir = d.str();
  m.files.out = textio::TextWriter(d.file("out.d"));
  fill(m);
  // The ncycle and hour lines also go to standard output, which is captured here to check below.
  testing::internal::CaptureStdout();
  // -3.25 is the energy passed in, and it is printed as the first line, E_final= -3.25, whatever
  // the slots' energies are.
  write_report(m, -3.25f);
  const std::string console = testing::internal::GetCapturedStdout();
  // The writer is flushed before the file is read back, so none of the report is still buffered.
  m.files.out.flush();
  std::string out = d.read("out.d");
  // Mask the clock line.
  const auto pos = out.find(" ending time: ");
  ASSERT_NE(pos, std::string::npos);
  // The ending-time line must come last: its label, a 24-character time and a newline, with
  // nothing after it. Only then is it masked.
  EXPECT_EQ(out.size() - pos, std::string(" ending time: ").size() + 24 + 1);
  out = out.substr(0, pos) + "<clock>\n";
  const std::string golden =
      " E_final= -3.25\n"
      "\n"
      " <s_comb>= 0.5\n"
      " <t_comb>= 0.6666667\n"
      " s_comb/t_comb= 0.74981254\n"
      "\n"
      " <s_dist>= 0\n <t_dist>= 0\n s_dist/t_dist= 0\n\n"
      " <s_distL>= 0\n <t_distL>= 0\n s_distL/t_distL= 0\n\n"
      " <s_combCA>= 0\n <t_combCA>= 0\n s_combCA/t_combCA= 0\n\n"
      " <s_combCA8>= 0\n <t_combCA8>= 0\n s_combCA8/t_combCA8= 0\n\n"
      "\n"
      " i_move    move   Na(i)  Nt(i)   Na(i)/Nt(i)\n"
      "   2   move2a           10.0           40.0   0.250000\n"
      "   3   move3             1.0            1.0\n"
      "   4   move4             0.0            0.0\n"
      "   5   move5             0.0            0.0\n"
      "   6   move6             0.0            0.0\n"
      "   7   move7             0.0            0.0\n"
      "   8   move8             0.0            0.0\n"
      "   9   move9             0.0            0.0\n"
      "  10   move10            0.0            0.0\n"
      "  11   move11            0.0            0.0\n"
      "  12   move12            0.0            0.0\n"
      "  13   move13            0.0            0.0\n"
      "  14   move14            0.0            0.0\n"
      "  15   move15            0.0            0.0\n"
      "\n"
      " -------------- E_final, Na_swap/Nt_swap ---------\n"
      " i  T(i) final_E(i)  Nsa(i)  Nst(i)  Nsa(i)/Nst(i)\n"
      "   1   1.50   -12.3            1.0            2.0   0.500000\n"
      "   2   3.00     5.0            0.0            0.0\n"
      "\n"
      " ------------ <energy>, Na(i)/Nt(i) ----------------\n"
      " i_rep  T   <E>   NNa(i_temp)  NNt(i_temp)  Na/Nt           <ESHORT12>\n"
      "   1   1.50   -10.0          0.444         5.0        10.0   0.500000     1.5\n"
      "   2   3.00     5.0          0.000         0.0         1.0\n"
      " E_min= -12.34\n"
      "\n"
      " ncycle_max= 2\n"
      " ncycle_real= 2\n"
      "\n"
      " hour_max= 0.5\n"
      " hour_real= 0.25\n"
      "\n"
      "<clock>\n";
  EXPECT_EQ(out, golden);
  // Standard output carries only the ncycle and hour block, after an empty line and before its own
  // clock line.
  EXPECT_EQ(console.substr(0, console.find(" ending time: ")),
            "\n ncycle_max= 2\n ncycle_real= 2\n\n hour_max= 0.5\n hour_real= 0.25\n\n");
}

TEST(Report, ReferenceSectionAndStickPdbOnlyWhenTheFitIsOn) {
  // With stick1.m3 at 0, neither the reference section nor stick.pdb may appear; with 1, both
  // must.
  for (int sw : {0, 1}) {
    testsupport::TmpDir d;
    Model m;
    m.files.dir = d.str();
    m.files.out = textio::TextWriter(d.file("out.d"));
    fill(m);
    m.cfg.stick1.m3 = sw;
    // Index 0 of the names and coordinates is unused; residues 1 to 3 match the L = 3 set by fill.
    m.seq.aminoacid = {"", "ALA", "GLY", "TRP"};
    m.bk.best_xyz = {{0, 0, 0}, {1, 2, 3}, {10, -20, 30}, {100, 0, -1}};
    m.bk.rmsd_min0 = 2.0f;
    m.bk.icycle0 = 7;
    m.bk.itemp0 = 2;
    testing::internal::CaptureStdout();
    write_report(m, 0.0f);
    testing::internal::GetCapturedStdout();
    m.files.out.flush();
    const std::string out = d.read("out.d");
    // rmsd_min0 2.0 is printed as 1.74, the same factor of 0.87 that scales the coordinates in
    // stick.pdb.
    const std::string section =
        " ------- RMSD to templates ------------\n rmsd_min0= 1.74\n icycle0= 7\n itemp0= 2\n";
    EXPECT_EQ(out.find(section) != std::string::npos, sw == 1);
    EXPECT_EQ(std::filesystem::exists(d.file("stick.pdb")), sw == 1);
    if (sw == 1) {
      // Each coordinate is multiplied by 0.87: (1, 2, 3) becomes (0.870, 1.740, 2.610) and (100,
      // 0, -1) becomes (87.000, 0.000, -0.870).
      EXPECT_EQ(d.read("stick.pdb"),
                "ATOM      1  CA  ALA     1       0.870   1.740   2.610\n"
                "ATOM      2  CA  GLY     2       8.700 -17.400  26.100\n"
                "ATOM      3  CA  TRP     3      87.000   0.000  -0.870\n"
                " TER\n");
    }
  }
}

// Template mode's move table names every move type 2..27, the fragment moves with their own names.
TEST(Report, TemplateMoveTableNamesEveryMoveType) {
  testsupport::TmpDir d;
  auto m = testsupport::example_model("villin", d.str());
  // Type 23 gets 3/12 = 0.250000; type 27, tried once and never accepted, gets no ratio.
  m->cnt.nacc_type[23] = 3.0;
  m->cnt.ntry_type[23] = 12.0;
  m->cnt.ntry_type[27] = 1.0;
  m->files.out.flush();
  // The size of out.d before the call lets the test read back only what write_template_move_table
  // appends; the flush just above makes that size exact.
  const std::size_t before = d.read("out.d").size();
  write_template_move_table(*m);
  m->files.out.flush();
  const std::string table = d.read("out.d").substr(before);
  const std::string golden =
      "\n"
      " RS-->i_move   move   Na(i)  Nt(i)   Na(i)/Nt(i)\n"
      "   2   move2a            0.0            0.0\n"
      "   3   move3s            0.0            0.0\n"
      "   4   move3d            0.0            0.0\n"
      "   5   move4s            0.0            0.0\n"
      "   6   move4d            0.0            0.0\n"
      "   7   move8             0.0            0.0\n"
      "   8   move5s            0.0            0.0\n"
      "   9   move5d            0.0            0.0\n"
      "  10   move6             0.0            0.0\n"
      "  11   move_n            0.0            0.0\n"
      "  12   move_c            0.0            0.0\n"
      "  13   move7a            0.0            0.0\n"
      "  14   move7b            0.0            0.0\n"
      "  15   move9             0.0            0.0\n"
      "  16   tran_N            0.0            0.0\n"
      "  17   tran_M            0.0            0.0\n"
      "  18   tran_C            0.0            0.0\n"
      "  19   rot_N             0.0            0.0\n"
      "  20   rot_M             0.0            0.0\n"
      "  21   rot_C             0.0            0.0\n"
      "  22   trot_N            0.0            0.0\n"
      "  23   trot_M            3.0           12.0   0.250000\n"
      "  24   trot_C            0.0            0.0\n"
      "  25   defo_N            0.0            0.0\n"
      "  26   defo_M            0.0            0.0\n"
      "  27   defo_C            0.0            1.0\n";
  EXPECT_EQ(table, golden);
}
