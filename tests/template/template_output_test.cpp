// The statistics file and the trajectory frames of a template against texts worked out by hand.
#include "torvel/template/template_output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tmpdir.h"
#include "tests/template/decoy_fixture.h"
#include "torvel/run/model.h"
#include "torvel/template/selection.h"

using namespace torvel;
using namespace decoyfx;

namespace {

// Three bins; bin 0 keeps decoy 1 (decoy 3 falls under the secondary-structure cut), bin 1 keeps
// decoys 2 and 4 (0.3 apart), bin 2 collects nothing.
void fill(DecoyStore& s) {
  // Three bins, with 0.5 as the last argument; the three edges set next are the values each "bin:"
  // line of the statistics file prints.
  reset_decoys(s, kL, 3, 0.5f);
  s.bin_edge[0] = 0.1f;
  s.bin_edge[1] = 0.2f;
  s.bin_edge[2] = 0.3f;
  // Decoy 1 scores 20*2/4.00001 + 0.8*50, about 50, ahead of decoy 3 at about 15 + 20 = 35 in bin
  // 0, so decoy 1 is numbered first there.
  add_decoy(s, {.bin = 0, .rmsd = 0.25f, .dsec = 50, .nhbond = 2, .h = 0.0f, .energy = -10.5f, .cycle = 1, .helical = 2});
  add_decoy(s, {.bin = 1, .rmsd = 0.75f, .dsec = 50, .nhbond = 1, .h = 0.2f, .energy = -8.25f, .cycle = 2, .helical = 1, .extended = 1});
  add_decoy(s, {.bin = 0, .rmsd = 0.4f, .dsec = 25, .nhbond = 3, .h = 0.1f, .energy = -9.0f, .cycle = 3, .helical = 1});
  add_decoy(s, {.bin = 1, .rmsd = 0.9f, .dsec = 50, .nhbond = 0, .h = 0.5f, .energy = -7.0f, .cycle = 3, .extended = 2});
  // Set after the decoys are added and before selection; the file prints these four values as they
  // stand, the last one in the total column.
  s.n_all = {5, 3, 0, 9};
  select_decoys(s, 10, 4);
}

// NHBPCT is the hydrogen-bond count in percent of four (2 gives 50.00); bin 2 kept nothing, so it
// has no "bin:" line and its n_dcy is 0, while the last n_dcy column sums the kept decoys, 1 + 2 =
// 3.
const char* const kTrajinfo =
    "Bin         0      1      2\n"
    "n_dcy       1      2      0      3\n"
    "n_all       5      3      0      9\n"
    "\n"
    " No.   i_tr0   i_tr   RMSD   NHBPCT NHOND  SECPCT Alpha Beta\n"
    "bin:  0    1    0.10    0.00\n"
    "     1     1     1   0.250   50.00     2   50.00    2    0\n"
    "bin:  1    2    0.20    0.30\n"
    "     1     2     2   0.750   25.00     1   50.00    1    1\n"
    "     2     4     3   0.900    0.00     0   50.00    0    2\n";

// A frame header and then one line per residue; decoy 1 was added with h 0.0, so every z is 0.
const char* const kFrameOfDecoy1 =
    "       4      -10.5   0.250       0       1       1\n"
    "     1.000      1.000      0.000\n"
    "    -1.000      1.000      0.000\n"
    "    -1.000     -1.000      0.000\n"
    "     1.000     -1.000      0.000\n";

// The same four corners as decoy 1, with the h of 0.5 showing as z alternating between +0.5 and
// -0.5.
const char* const kFrameOfDecoy4 =
    "       4       -7.0   0.900       1       3       3\n"
    "     1.000      1.000      0.500\n"
    "    -1.000      1.000     -0.500\n"
    "    -1.000     -1.000      0.500\n"
    "     1.000     -1.000     -0.500\n";

}  // namespace

TEST(TemplateOutput, TrajinfoNamesCarryTheTemplateIndex) {
  EXPECT_EQ(trajinfo_name(7), "trajinfo7.dat");
  EXPECT_EQ(trajinfo_name(12), "trajinfo12.dat");
  EXPECT_EQ(trajinfo_name(123), "trajinfo123.dat");
}

TEST(TemplateOutput, CounterLinesHoldTheBinsAndTheTotals) {
  DecoyStore s;
  reset_decoys(s, kL, 5, 1.0f);
  const std::string t = trajinfo_text(s, 0);
  std::istringstream in(t);
  std::string line;
  // A store with five bins and no decoys: after a 6-column label, the Bin line has one 7-column
  // field per bin and the two counter lines have one more, for the total.
  for (auto [label, count] : {std::pair{"Bin   ", 5}, {"n_dcy ", 6}, {"n_all ", 6}}) {
    std::getline(in, line);
    EXPECT_EQ(line.substr(0, 6), label);
    EXPECT_EQ(line.size(), 6u + 7u * static_cast<std::size_t>(count)) << line;
  }
  // 6 + 7*5 = 41 characters plus the newline make the 42 compared.
  EXPECT_EQ(t.substr(0, 42), "Bin         0      1      2      3      4\n");
}

TEST(TemplateOutput, StatisticsFileAndFramesOfASelectedTemplate) {
  DecoyStore s;
  fill(s);
  EXPECT_EQ(trajinfo_text(s, 4), kTrajinfo);
  // ndord[0][0] is the first kept decoy of bin 0, that is, decoy 1.
  EXPECT_EQ(decoy_frame(s, 0, s.ndord[0][0]), kFrameOfDecoy1);
  const std::string all = decoy_frames(s);
  EXPECT_EQ(all.substr(0, std::string(kFrameOfDecoy1).size()), kFrameOfDecoy1);
  EXPECT_EQ(all.substr(all.size() - std::string(kFrameOfDecoy4).size()), kFrameOfDecoy4);
  // Three kept decoys whose frames all have fixed widths give three times one frame; decoy 3 and
  // the empty bin 2 add nothing.
  EXPECT_EQ(all.size(), 3 * std::string(kFrameOfDecoy1).size());
}

TEST(TemplateOutput, FramesGoToTheTemplatesStreamAndTheFileIsWritten) {
  testsupport::TmpDir dir;
  Model m;
  m.files.dir = dir.str();
  m.cfg.tfirst = 11;
  m.cfg.tmpuse = 12;
  // Stream 0 stays unopened; with tfirst 11, streams 1 and 2 stand for templates 11 and 12.
  m.files.streams.emplace_back();
  m.files.streams.emplace_back(dir.file("trajs11"));
  m.files.streams.emplace_back(dir.file("trajs12"));
  fill(m.dcy);
  write_template_decoys(m, 4);
  // Whole before the streams are closed: a run stopped from outside keeps them.
  EXPECT_EQ(dir.read("trajs12"), decoy_frames(m.dcy));
  // Only the stream of template tmpuse receives frames, and the trajinfo file is named after
  // tmpuse as well.
  EXPECT_EQ(dir.read("trajs11"), "");
  EXPECT_EQ(dir.read("trajinfo12.dat"), kTrajinfo);
}
