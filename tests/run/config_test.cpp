// Run parameters: in.dd records, the length table of set_common, the replica cap, per_bin, the
// sequence blocks and the stops they can cause.
#include "torvel/run/config.h"

#include <gtest/gtest.h>

#include "tests/support/tmpdir.h"
#include "torvel/run/ladder.h"
#include "torvel/run/model.h"
#include "torvel/core/stop.h"

using namespace torvel;

namespace {

// Twenty records, one per line, so line N of the text is record N. Record 2 holds seed, ncycle,
// N_swap, N_rep and iter, record 6 holds the RMSD bin count, bin width and per_bin, and the first
// value of record 7 selects template mode. The tests edit single records of this text by
// find-and-replace.
const char* kInDd =
    "1.0            hour_max\n"
    "7 10 2 12 1    seed ncycle N_swap N_rep iter\n"
    "1 1 1 1 1 1 1 1 2  move weights\n"
    "100.0 1.0 12.0 0 0 5 10.0  t_max t_min looks end_max defoangle\n"
    "0.5 10.0 2 0\n"
    "10 0.5 4\n"
    "1 1 1 0\n"
    "1.0 25 0.3 0.3 0.5 6.0\n"
    "1.0 25 0.4 0.3 0.5 6.0\n"
    "1.0 1.0 1.0 1.0\n"
    "1.0 1.0\n"
    "0 1.0 1.0 1.0 1.0\n"
    "1.0 1.0 1.0\n"
    "1.0 0.5 0.1\n"
    "1.0\n"
    "40.0 4.0\n"
    "1.0 1.0\n"
    "0\n"
    "0 0.0 0 0.0\n"
    "2\n";

}  // namespace

// read_in_dd only stores what it reads; per_bin (4 here) and tmpuse change only in the separate
// adjust_after_in_dd step, so both are checked before and after it.
TEST(InDd, ReadsTwentyRecordsIntoTheirMembers) {
  auto r = textio::TextReader::from_text("in.dd", kInDd);
  RunConfig c;
  read_in_dd(r, c);
  EXPECT_EQ(c.random_seed, 7);
  EXPECT_EQ(c.N_rep, 12);
  // Record 3 gives nine weights; the last (2) is expected in slot 10 while slot 9 stays zero.
  EXPECT_FLOAT_EQ(c.moveretio1[10], 2.0f);
  EXPECT_FLOAT_EQ(c.moveretio1[9], 0.0f);
  EXPECT_FLOAT_EQ(c.dmin2(), 12.0f);
  EXPECT_EQ(c.end_max, 5);
  EXPECT_EQ(c.min_aligned_seg, 2);
  EXPECT_EQ(c.per_bin, 4);
  EXPECT_FLOAT_EQ(c.hbb[3], 0.4f);
  EXPECT_FLOAT_EQ(c.w_ncont, 0.1f);
  EXPECT_FLOAT_EQ(c.ats_hi, 40.0f);
  EXPECT_FLOAT_EQ(c.ats_lo, 4.0f);
  EXPECT_EQ(c.ltype, 2);
  adjust_after_in_dd(c);
  EXPECT_EQ(c.tmpuse, 1);
  EXPECT_EQ(c.per_bin, 10);
}

TEST(InDd, MalformedOrShortRecordIsAClearError) {
  std::string bad = kInDd;
  bad.replace(bad.find("7 10 2 12 1"), 11, "7 10 2 1.5 1");
  auto r = textio::TextReader::from_text("in.dd", bad);
  RunConfig c;
  try {
    read_in_dd(r, c);
    FAIL();
  } catch (const textio::InputError& e) {
    EXPECT_EQ(e.line, 2);
    EXPECT_NE(std::string(e.what()).find("N_rep"), std::string::npos) << e.what();
  }
  // Only two of the twenty records are present, so reading runs out of input and must throw rather
  // than keep defaults.
  auto shortfile = textio::TextReader::from_text("in.dd", "1.0\n7 10 2 12 1\n");
  EXPECT_THROW(read_in_dd(shortfile, c), textio::InputError);
}

TEST(InDd, PerBinIsDoubledAndAtLeastTen) {
  // Doubled, then raised to at least ten: 4 gives 8 then 10, 5 gives 10, 6 gives 12, and 0 gives 0
  // then 10.
  for (auto [given, expect] : {std::pair{4, 10}, {5, 10}, {6, 12}, {0, 10}}) {
    RunConfig c;
    c.per_bin = given;
    adjust_after_in_dd(c);
    EXPECT_EQ(c.per_bin, expect) << given;
  }
}

// Each value that sizes storage or bounds a loop: the smallest and largest accepted value and the
// first rejected one on either side. A rejected value names in.dd, the record and its line.
TEST(InDd, RangesOfTheValuesThatSizeStorageOrBoundLoops) {
  // Because kInDd has one record per line, the line replaced is also the record number the error
  // must report.
  struct Case {
    int line;          // line of kInDd replaced, also the record
    const char* text;  // its new text
    bool accepted;
  };
  // The int bounds are traced by doubling: ncycle 1073741823 with iter 2 gives 2147483646, which
  // fits, while 1073741824 gives 2147483648, past INT_MAX. For per_bin, -1073741824 doubled is
  // exactly INT_MIN and is accepted, while -1073741825 is not.
  const Case cases[] = {
      // record 2: N_rep at least 1; ncycle times iter (iter of 0 or less is one run) fits an int
      {2, "7 10 2 1 1", true},
      {2, "7 10 2 2147483647 1", true},
      {2, "7 10 2 0 1", false},
      {2, "7 10 2 -3 1", false},
      {2, "7 2147483647 2 12 1", true},
      {2, "7 2147483647 2 12 0", true},
      {2, "7 1073741823 2 12 2", true},
      {2, "7 1073741824 2 12 2", false},
      {2, "7 -5 2 12 2147483647", true},
      // record 6: per_bin is doubled
      {6, "10 0.5 1073741823", true},
      {6, "10 0.5 1073741824", false},
      {6, "10 0.5 2147483647", false},
      {6, "10 0.5 -1073741824", true},
      {6, "10 0.5 -1073741825", false},
      // record 7: template indices from 0
      {7, "1 0 0 0", true},
      {7, "1 -1 1 0", false},
      {7, "1 1 -2147483648 0", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    std::string text = kInDd;
    std::size_t at = 0;
    for (int l = 1; l < k.line; ++l) at = text.find('\n', at) + 1;
    // Replaces the line's text up to its newline, so the newline and the following records stay
    // intact.
    text.replace(at, text.find('\n', at) - at, k.text);
    auto r = textio::TextReader::from_text("in.dd", text);
    RunConfig c;
    if (k.accepted) {
      EXPECT_NO_THROW(read_in_dd(r, c));
      continue;
    }
    try {
      read_in_dd(r, c);
      ADD_FAILURE() << "accepted";
    } catch (const textio::InputError& e) {
      EXPECT_EQ(e.file, "in.dd");
      EXPECT_EQ(e.line, k.line);
      EXPECT_NE(std::string(e.what()).find("record " + std::to_string(k.line) + ": "), std::string::npos) << e.what();
    }
  }
}

// Template mode also bounds the number of RMSD bins, the bin width and the sweep ramp.
TEST(InDd, TemplateModeRangesOfBinsAndSweeps) {
  // Each case edits records 2 and 6 together, both of which template mode constrains.
  const struct {
    const char* rec2;
    const char* rec6;
    bool accepted;
  } cases[] = {
      {"7 10 2 12 1", "199 0.5 4", true},   {"7 10 2 12 1", "0 0.5 4", true},
      {"7 10 2 12 1", "200 0.5 4", false},  {"7 10 2 12 1", "-1 0.5 4", false},
      {"7 10 2 12 1", "10 0.0 4", false},   {"7 1000 2147483 12 1", "10 0.5 4", true},
      {"7 1000 2147484 12 1", "10 0.5 4", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.rec2) + " / " + k.rec6);
    std::string text = kInDd;
    text.replace(text.find("7 10 2 12 1"), 11, k.rec2);
    text.replace(text.find("10 0.5 4"), 8, k.rec6);
    // The search includes the newline to anchor on record 7, but only seven characters are
    // replaced, so the newline stays and record 7 now selects template mode 2.
    text.replace(text.find("1 1 1 0\n"), 7, "2 1 1 0");
    auto r = textio::TextReader::from_text("in.dd", text);
    RunConfig c;
    if (k.accepted)
      EXPECT_NO_THROW(read_in_dd(r, c));
    else
      EXPECT_THROW(read_in_dd(r, c), textio::InputError);
  }
}

// The rows start at L = 55, 80, 131, 166, 201, 241, 301 and 401. For example, at L = 166, t_min is
// 2 * 1.05 * 1.05, t_max is 100 * 1.1 * 1.1 and N_rep goes from 20 to 30.
TEST(SetCommon, LengthTableAtItsBoundaries) {
  // t_min and t_max factors and the replica increment of each row, applied one multiplication at a time.
  struct Case {
    int L;
    int tmin_n;
    float tmin_f;
    int tmax_n;
    float tmax_f;
    int add;
  };
  const Case cases[] = {
      {54, 2, 0.97f, 2, 0.91f, 0},   {55, 1, 0.97f, 1, 0.91f, 0},   {79, 1, 0.97f, 1, 0.91f, 0},
      {80, 0, 1.0f, 0, 1.0f, 0},     {130, 0, 1.0f, 0, 1.0f, 0},    {131, 1, 1.05f, 1, 1.1f, 0},
      {165, 1, 1.05f, 1, 1.1f, 0},   {166, 2, 1.05f, 2, 1.1f, 10},  {200, 2, 1.05f, 2, 1.1f, 10},
      {201, 3, 1.05f, 3, 1.1f, 10},  {240, 3, 1.05f, 3, 1.1f, 10},  {241, 3, 1.05f, 3, 1.1f, 20},
      {300, 3, 1.05f, 3, 1.1f, 20},  {301, 3, 1.05f, 3, 1.1f, 30},  {400, 3, 1.05f, 3, 1.1f, 30},
      {401, 3, 1.05f, 3, 1.1f, 40},
  };
  for (const auto& k : cases) {
    RunConfig c;
    c.L = k.L;
    c.t_min = 2.0f;
    c.t_max = 100.0f;
    c.N_rep = 20;
    adjust_to_length(c);
    // volatile keeps each product rounded to float before the next multiplication, so the exact
    // EXPECT_EQ matches a stepwise computation instead of a fused or wider one.
    volatile float tmin = 2.0f, tmax = 100.0f;
    for (int n = 0; n < k.tmin_n; ++n) tmin = tmin * k.tmin_f;
    for (int n = 0; n < k.tmax_n; ++n) tmax = tmax * k.tmax_f;
    EXPECT_EQ(c.t_min, tmin) << k.L;
    EXPECT_EQ(c.t_max, tmax) << k.L;
    EXPECT_EQ(c.N_rep, 20 + k.add) << k.L;
  }
}

TEST(SetCommon, ReplicaCountIsCutToEighty) {
  // The increment for the length is added first, then the total is capped: at L 420, 30 + 40 gives
  // 70, which is kept, and 45 + 40 gives 85, which becomes 80. INT_MAX must also end at 80.
  for (auto [L, given, expect] : {std::tuple{50, 95, 80}, {420, 30, 70}, {420, 45, 80}, {160, 80, 80}, {420, 2147483647, 80}}) {
    RunConfig c;
    c.L = L;
    c.N_rep = given;
    c.t_min = 2.0f;
    adjust_to_length(c);
    EXPECT_EQ(c.N_rep, expect) << L << " " << given;
  }
  // L 160 falls in the 131 to 165 row, so t_min is multiplied once by 1.05: 2.0 becomes 2.1.
  RunConfig c;
  c.L = 160;
  c.t_min = 2.0f;
  adjust_to_length(c);
  EXPECT_FLOAT_EQ(c.t_min, 2.1f);
}

// Each block of seq.stru is its block number followed by L fixed-column records (index, name,
// code). Names outside the twenty, such as CYX or lower-case cys, become GLY with type 0.
TEST(Sequence, UnknownNamesAreGlycineAndCodesFillPredAndTemplate) {
  testsupport::TmpDir d;
  Model m;
  m.cfg.L = 3;
  m.cfg.tfirst = 1;
  m.cfg.tmpuse = 2;
  m.cfg.tlast = 2;
  d.write("seq.stru",
          "1\n    1   ALA    2\n    2   CYX    4\n    3   cys    1\n"
          "2\n    1   ALA    1\n    2   CYX    2\n    3   cys    4\n");
  m.files.seq_stru = textio::TextReader(d.file("seq.stru"));
  // Overrides the earlier tmpuse of 2: with tmpuse 1, block 1 supplies both sec_pred and sec_tpl,
  // so residue 3's template code is 1.
  m.cfg.tmpuse = 1;
  read_seq(m);
  EXPECT_EQ(m.seq.res_type[1], 1);
  EXPECT_EQ(m.seq.res_type[2], 0);
  EXPECT_EQ(m.seq.aminoacid[2], "GLY");
  EXPECT_EQ(m.seq.aminoacid[3], "GLY");
  EXPECT_EQ(m.seq.sec_pred[2], 4);
  EXPECT_EQ(m.seq.sec_tpl[3], 1);
  m.cfg.tmpuse = 2;
  read_seq(m);
  EXPECT_EQ(m.seq.sec_pred[2], 4);  // block 1 stays the prediction
  EXPECT_EQ(m.seq.sec_tpl[2], 2);   // block 2 is the template's
}

namespace {

// read_seq of block 1 of `text` (chain length L) in a scratch directory; returns what went to stderr.
std::string read_seq_warnings(Model& m, const testsupport::TmpDir& d, int L, const std::string& text) {
  m.cfg.L = L;
  // All three template indices are 1, so only block 1 is read.
  m.cfg.tfirst = m.cfg.tmpuse = m.cfg.tlast = 1;
  d.write("seq.stru", text);
  m.files.seq_stru = textio::TextReader(d.file("seq.stru"));
  testing::internal::CaptureStderr();
  read_seq(m);
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(Sequence, NamesOutsideTheTwentyAndCodesWithoutEffectDrawOneWarningPerLine) {
  struct Case {
    const char* record;
    int type, sec;
    const char* warning;  // after "torvel: warning: <file>:2: "; empty for none
  };
  const Case cases[] = {
      {"    1   ALA    2", 1, 2, ""},
      {"    1   MSE    2", 8, 2, "residue name 'MSE' (selenomethionine) is read as methionine, MET"},
      {"    1   ala    1", 0, 1,
       "residue name 'ala' in columns 9-11 is not one of the twenty; the residue is treated as glycine"},
      {"    1   CYX    4", 0, 4,
       "residue name 'CYX' in columns 9-11 is not one of the twenty; the residue is treated as glycine"},
      {"    1  ALA    2", 0, 2,  // shifted one column left
       "residue name 'LA ' in columns 9-11 is not one of the twenty; the residue is treated as glycine"},
      {"    1   GLY    3", 0, 3,
       "secondary-structure code 3 in columns 12-16 is not 1 (coil), 2 (helix) or 4 (strand); the residue is "
       "treated as coil"},
      {"1 ALA 2", 0, 0,  // a free-form line leaves the columns blank
       "residue name '   ' in columns 9-11 is not one of the twenty; the residue is treated as glycine; "
       "secondary-structure code 0 in columns 12-16 is not 1 (coil), 2 (helix) or 4 (strand); the residue is "
       "treated as coil"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.record);
    testsupport::TmpDir d;
    Model m;
    // A one-residue file: block header "1" then the record under test.
    const std::string err = read_seq_warnings(m, d, 1, std::string("1\n") + k.record + "\n");
    EXPECT_EQ(m.seq.res_type[1], k.type);
    // kResidueNames is indexed by the type, so a name read as glycine must show GLY.
    EXPECT_EQ(m.seq.aminoacid[1], kResidueNames[static_cast<std::size_t>(k.type)]);
    EXPECT_EQ(m.seq.sec_pred[1], k.sec);
    if (!*k.warning) {
      EXPECT_EQ(err, "");
      continue;
    }
    // Only the first stderr line is compared; the sequence summary lines of the next test follow
    // it.
    const std::string first = err.substr(0, err.find('\n'));
    EXPECT_EQ(first, "torvel: warning: " + d.file("seq.stru") + ":2: " + k.warning);
  }
}

TEST(Sequence, AfterWarningsTheSequenceAsReadFollows) {
  testsupport::TmpDir d;
  Model m;
  const std::string err =
      read_seq_warnings(m, d, 4, "1\n    1   ALA    2\n    2   MSE    4\n    3   xyz    0\n    4   TRP    1\n");
  const std::string f = d.file("seq.stru");
  // The summary uses one-letter codes after any mapping (MSE as M, xyz as G) and secondary letters
  // after coercion, so code 0 shows as C.
  EXPECT_EQ(err.substr(err.find("torvel: " + f + ": the sequence")),
            "torvel: " + f + ": the sequence as read: AMGW\n" +
                "torvel: " + f + ": its secondary structure as read (H helix, E strand, C coil): HECC\n");
}

TEST(Sequence, BundledExamplesDrawNoWarning) {
  for (const char* name : {"villin", "il2"}) {
    SCOPED_TRACE(name);
    const std::string dir = std::string(TORVEL_SOURCE_DIR) + "/examples/" + name;
    auto rmsinp = textio::TextReader(dir + "/rmsinp");
    // L is the first integer of rmsinp's second record.
    rmsinp.skip("record 1");
    const int L = rmsinp.free().integer("L");
    Model m;
    m.cfg.L = L;
    m.cfg.tfirst = m.cfg.tmpuse = m.cfg.tlast = 1;
    m.files.seq_stru = textio::TextReader(dir + "/seq.stru");
    testing::internal::CaptureStderr();
    read_seq(m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// Block 1 is followed by a block numbered 3 where tmpuse 2 expects block 2.
TEST(Sequence, WrongBlockNumberStopsWithItsMessage) {
  testsupport::TmpDir d;
  Model m;
  m.cfg.L = 1;
  m.cfg.tfirst = 1;
  m.cfg.tmpuse = 2;
  d.write("seq.stru", "1\n    1   ALA    2\n3\n    1   ALA    2\n");
  m.files.seq_stru = textio::TextReader(d.file("seq.stru"));
  // out.d is opened because the stop message must appear there as well as on standard output.
  m.files.out = textio::TextWriter(d.file("out.d"));
  testing::internal::CaptureStdout();
  try {
    read_seq(m);
    FAIL();
  } catch (const RunStop& s) {
    EXPECT_NE(s.status, 0);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Err in reading template second structure!\n");
  EXPECT_EQ(d.read("out.d"), " Err in reading template second structure!\n");
}

// Ladders are geometric from the lower to the upper end: with 4 slots, 1 to 8 doubles each step
// (1, 2, 4, 8), and 1 to 27 triples, giving 3 at slot 2.
TEST(Ladder, TemperaturesAndThresholds) {
  Model m;
  m.cfg.N_rep = 4;
  m.cfg.t_min = 1.0f;
  m.cfg.t_max = 8.0f;
  m.cfg.ats_lo = 1.0f;
  m.cfg.ats_hi = 27.0f;
  set_temperature(m);
  EXPECT_FLOAT_EQ(m.lad.t_rep[1], 1.0f);
  EXPECT_FLOAT_EQ(m.lad.t_rep[2], 2.0f);
  EXPECT_FLOAT_EQ(m.lad.t_rep[3], 4.0f);
  EXPECT_FLOAT_EQ(m.lad.t_rep[4], 8.0f);
  EXPECT_FLOAT_EQ(m.lad.ats_rep[2], 3.0f);

  // With a nonzero weight, reset_temperature lowers t_max to the values expected here; with weight
  // 0, t_max is unchanged.
  for (auto [tmax, expect] : {std::pair{100.0f, 87.5f}, {140.0f, 115.0f}}) {
    Model r;
    r.cfg.t_max = tmax;
    r.cfg.weight = 1.0f;
    r.cfg.res[1] = 0.4f;
    r.cfg.rcn1 = 2.7f;
    r.cfg.distres[1] = 0.27f;
    reset_temperature(r);
    EXPECT_FLOAT_EQ(r.cfg.t_max, expect);
  }
  Model z;
  z.cfg.t_max = 100.0f;  // weight 0: nothing changes
  reset_temperature(z);
  EXPECT_EQ(z.cfg.t_max, 100.0f);

  // Eight weights of 1, slot 9 at 0 and slot 10 at 2 make a total of 10; the expected thresholds
  // are c[k] = 0.1k.
  for (std::size_t k = 1; k <= 8; ++k) m.cfg.moveretio1[k] = 1.0f;
  m.cfg.moveretio1[10] = 2.0f;
  set_move_retio(m);
  for (std::size_t k = 1; k <= 9; ++k) EXPECT_NEAR(m.lad.c[k], 0.1f * static_cast<float>(k), 1e-6f) << k;

  // A single slot must take the lower ends exactly, with no ratio between ends.
  Model one;
  one.cfg.N_rep = 1;
  one.cfg.t_min = 1.5f;
  one.cfg.t_max = 9.0f;
  one.cfg.ats_lo = 2.0f;
  one.cfg.ats_hi = 20.0f;
  set_temperature(one);
  EXPECT_EQ(one.lad.t_rep[1], 1.5f);
  EXPECT_EQ(one.lad.ats_rep[1], 2.0f);

  // A default Model has every move weight at zero, which must be an input error, not a division.
  Model none;  // every weight 0 is refused at set-up
  EXPECT_THROW(set_move_retio(none), textio::InputError);
}

// Template modes 2 and 3 check the bin count and width on record 6. In mode 1, 500 bins of width 0
// are accepted, because these checks apply only in template mode.
TEST(InDd, TemplateModeBinsAreCheckedWhereTheyAreRead) {
  struct Case {
    const char* bins;
    const char* mode;
    bool accepted;
  };
  const Case cases[] = {
      {"199 0.5 4", "2 1 1 0", true},   {"200 0.5 4", "2 1 1 0", false}, {"-1 0.5 4", "3 1 1 0", false},
      {"10 0.0 4", "2 1 1 0", false},   {"0 0.5 4", "2 1 1 0", true},    {"500 0.0 4", "1 1 1 0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bins) + " / " + c.mode);
    std::string text = kInDd;
    text.replace(text.find("10 0.5 4"), 8, c.bins);
    // No earlier line contains "1 1 1 0", so this hits record 7's mode value.
    text.replace(text.find("1 1 1 0"), 7, c.mode);
    auto r = textio::TextReader::from_text("in.dd", text);
    RunConfig cfg;
    if (c.accepted) {
      EXPECT_NO_THROW(read_in_dd(r, cfg));
      continue;
    }
    try {
      read_in_dd(r, cfg);
      FAIL();
    } catch (const textio::InputError& e) {
      EXPECT_EQ(e.file, "in.dd");
      EXPECT_EQ(e.line, 6);
      EXPECT_NE(std::string(e.what()).find("record 6"), std::string::npos) << e.what();
    }
  }
}
