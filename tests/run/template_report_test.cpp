// The per-template report block in out.d against a golden text whose values were worked out by hand.
#include "torvel/run/template_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tmpdir.h"
#include "torvel/run/model.h"

using namespace torvel;

namespace {

// Two slots whose statistics are round numbers; move types 2 and 22 were tried.
void fill(Model& m) {
  // Slot vectors are indexed from 1 with index 0 unused; ncycle 10 is what the block prints as
  // ncycle_max.
  RunConfig& c = m.cfg;
  c.L = 3;
  c.N_rep = 2;
  c.ncycle = 10;
  c.hour_max = 0.5f;
  // Names are padded to six characters (three blanks below 10, two from 10 on), so each row keeps
  // the golden text's column widths.
  for (std::size_t k = 2; k <= 27; ++k) c.movename[k] = "mv" + std::to_string(k) + std::string(k < 10 ? 3 : 2, ' ');
  c.movename[22] = "trot_N";
  m.lad.t_rep = {0.0f, 1.5f, 3.0f};
  DriverState& d = m.drv;
  size_driver_state(d, 2);
  d.e_rep = {0.0f, -12.34f, 5.0f};
  d.nswap_acc[1] = 1.0;
  d.nswap_try[1] = 2.0;
  // Slot 2 is tried once and never accepted, so its swap row shows 1.0 tries and no ratio.
  d.nswap_try[2] = 1.0;
  d.n_sample = {0, 2, 2};
  d.e_sum = {0.0f, -20.0f, 10.0f};
  d.e_sum2 = {0.0f, 202.0f, 50.0f};
  d.e_min = -12.34f;
  d.ncycle_real = 2;
  d.hour_real = 7.0f;  // the whole run's clock: not this template's time
  m.cnt.nacc_type[2] = 10.0;
  m.cnt.ntry_type[2] = 40.0;
  m.cnt.nacc_type[22] = 3.0;
  m.cnt.ntry_type[22] = 4.0;
  m.cnt.nacc_rep[1] = 5.0;
  m.cnt.ntry_rep[1] = 10.0;
}

// Rows 2 and 22 carry 10/40 = 0.25 and 3/4 = 0.75; every other move type prints zeros and no
// ratio.
std::string expected_block() {
  std::string t = "\n RS-->i_move   move   Na(i)  Nt(i)   Na(i)/Nt(i)\n";
  for (int k = 2; k <= 27; ++k) {
    const std::string num = (k < 10 ? "   " : "  ") + std::to_string(k);
    if (k == 2)
      t += "   2   mv2              10.0           40.0   0.250000\n";
    else if (k == 22)
      t += "  22   trot_N            3.0            4.0   0.750000\n";
    else
      t += num + "   mv" + std::to_string(k) + (k < 10 ? "   " : "  ") + "            0.0            0.0\n";
  }
  t +=
      "\n"
      " RS-->------------ E_final, Na_swap/Nt_swap ---------\n"
      " i  T(i) final_E(i)  Nsa(i)  Nst(i)  Nsa(i)/Nst(i)\n"
      "   1   1.50     -12.3            1.0            2.0   0.500000\n"
      "   2   3.00       5.0            0.0            1.0\n"
      " E_final= -3.25\n"
      "\n"
      " RS---------- <energy>, Na(i)/Nt(i) ----------------\n"
      " i_rep   T    <E>   <RMSD>   c   Na   Nt   Na/Nt\n"
      // mean -10, mean square 101: (101 - 100) / 2.25 = 0.44; RMSD 0.9 / 3.00001; 5 / 10.00001.
      "   1   1.50     -10.0   0.300     0.4         5.0        10.0   0.500000\n"
      "   2   3.00       5.0   0.000     0.0         0.0         0.0   0.000000\n"
      " E_min= -12.34\n"
      "\n"
      " ncycle_max= 10\n"
      " ncycle_real= 2\n"
      "\n"
      " hour_max= 0.5\n"
      " hour_real= 0.25\n"
      "\n";
  return t;
}

}  // namespace

TEST(TemplateReport, LayoutAndValuesOfOneTemplatesBlock) {
  testsupport::TmpDir dir;
  Model m;
  m.files.out = textio::TextWriter(dir.file("out.d"));
  fill(m);
  const std::vector<float> defo_sum = {0.0f, 0.9f, 0.0f}, defo_count = {0.0f, 3.0f, 0.0f};
  // The last argument, 0.25, is what the block prints as hour_real, in place of drv.hour_real's
  // 7.0. The defo sums and counts are per slot, with index 0 unused.
  write_template_report(m, -3.25f, DefoSamples{defo_sum, defo_count}, 0.25f);
  // The writer is closed, not only flushed, so the whole block is on disk before the comparison.
  m.files.out.close();
  EXPECT_EQ(dir.read("out.d"), expected_block());
  // The slots' means are stored back.
  EXPECT_FLOAT_EQ(m.drv.e_sum[1], -10.0f);
  EXPECT_FLOAT_EQ(m.drv.e_sum2[1], 101.0f);
}
