// The skelvin tool end to end, in-process: command line, list rules, cutoff, statistics and the
// exact report. Decoys are octahedra of half-diagonal k around the native's of 1: the RMSD of two
// of them is the difference of their sizes, exactly, so every golden value below is worked out by
// hand from the sizes.
#include "skelvin/skelvin.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "skelvin/decoyset.h"
#include "tests/skelvin/pdb_fixture.h"
#include "tests/support/tmpdir.h"

namespace {

using skelvin_test::Ca;
using skelvin_test::norm_record;
using skelvin_test::noisy_pdb;
using skelvin_test::octahedron;

struct Result {
  int status;
  std::string out, err;
};

Result run(const std::vector<std::string>& args, const std::string& workdir) {
  std::ostringstream out, err;
  const int status = skelvin::run(args, workdir, out, err);
  return {status, out.str(), err.str()};
}

std::string report(int n, int len, int common, const char* nor, const char* ave, const char* max, const char* min,
                   int far, int close_far) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "\nNumber of PDBs: %5d\nave_Length= %4d  ave_Common= %4d\nNor_pair_wise_RMSD= %8s\n"
                "Ave_pair_wise_RMSD= %8s\nMax_pair_wise_RMSD= %8s\nMin_pair_wise_RMSD= %8s\n"
                "N_RMSD_5Angst_More= %8d\nN_1Less_pwRM_5Both= %8d\n\n",
                n, len, common, nor, ave, max, min, far, close_far);
  return buf;
}

// norm.dat shared by the report cases. Every length bin not named holds 999, so a lookup in the
// wrong length bin shows in the normalised average.
std::string norm_dat() {
  std::string t = "  i  j  lengths\n";
  for (const std::string& r : {
           norm_record(3, 2, {{2, 2}}, 999),            // bins 2,3 written the other way round
           norm_record(2, 4, {{2, 4}}, 999),
           norm_record(2, 5, {{2, 6}}, 999),
           norm_record(3, 4, {{2, 1}}, 999),
           norm_record(5, 3, {{2, 0}, {1, 8}}, 999),    // nothing for bin 2: the fallback table
           norm_record(4, 5, {{2, 10}}, 999),
           norm_record(15, 40, {{1, 10}}, 999),
           norm_record(2, 15, {{1, 4}}, 999),
           norm_record(40, 40, {{1, 1}}, 999),
           norm_record(40, 2, {{1, 20}}, 999),
           norm_record(1, 1, {{2, -3}, {1, 4}}, 999),   // negative: the fallback table too
       })
    t += r + "\n";
  return t;
}

struct Structure {
  std::string name;
  std::vector<Ca> cas;
};

struct Case {
  std::string name;
  std::vector<Structure> files;
  std::string list;
  std::vector<std::string> extra_args;  // after dir and list
  int status;
  std::string out;
};

std::vector<Ca> with_tail(std::vector<Ca> cas, int up_to) {  // extra CA numbered 7..up_to, far away
  for (int r = 7; r <= up_to; ++r) cas.push_back({r, 50.0 + r, -20.0, 3.0 * r});
  return cas;
}

std::vector<Ca> reordered(std::vector<Ca> cas) {  // same residues, file order 2 1 3 4 5 6
  std::swap(cas[0], cas[1]);
  return cas;
}

std::vector<Case> report_cases() {
  const Structure native7{"native.pdb", with_tail(octahedron(1.0), 7)};
  std::vector<Case> cases;

  // Sizes 1.5 2 2.5 3 (3.5 is beyond the cutoff and dropped): RMSD to the native 0.5 1 1.5 2.
  // Pairs 0.5 1 1.5 0.5 1 0.5: sum 5, average 0.833. Bins 2 3 4 5, native of 7 CA: length bin 2.
  // Normalised: 0.5/1 + 1/2 + 1.5/3 + 0.5/0.5 + 1/4 (fallback 8) + 0.5/5 = 2.85, / 6 = 0.475.
  const std::string list_a =
      "NAME  decoys around the native\n"  // the native comes from the next record
      "native.pdb\n"
      "ab\n"                    // too short for a name
      "native_model.pdb\n"      // not a decoy
      "d15.pdb\n"
      "NAMEless.pdb\n"          // not a decoy
      "\n"
      "d20.pdb,d99.pdb\n"       // the name ends at the comma
      "d35.pdb and words\n"
      "   'd25.pdb'\n"
      "d30.pdb\n";
  const std::vector<Structure> files_a = {native7,
                                          {"d15.pdb", octahedron(1.5)},
                                          {"d20.pdb", reordered(octahedron(2.0))},  // paired by number, not by place
                                          {"d35.pdb", octahedron(3.5)},
                                          {"d25.pdb", octahedron(2.5)},
                                          {"d30.pdb", octahedron(3.0)}};
  cases.push_back({"cutoff keeps a decoy exactly at it", files_a, list_a, {"2.0"}, 0,
                   report(4, 6, 6, "0.475", "0.833", "1.500", "0.500", 0, 0)});
  cases.push_back({"three kept decoys", files_a, list_a, {"1.99"}, 1,
                   " Number of PDB is lower than required:  3\n"});

  // Native of 500 CA: length bin 1. Sizes 8.3 31 30.5 1.5: RMSD 7.3 30 29.5 0.5, bins 15 40 40 2.
  // Pairs 22.7 22.2 6.8 0.5 29.5 29: sum 110.7, average 18.45. Three decoys beyond 5; one pair
  // (31, 30.5) within 1 of each other with both beyond 5. Normalised: 22.7/5 + 22.2/5 + 6.8/2 +
  // 0.5/0.5 + 29.5/10 + 29/10 = 19.23, / 6 = 3.205.
  cases.push_back({"far decoys, native of 500 CA",
                   {{"native.pdb", with_tail(octahedron(1.0), 500)},
                    {"a.pdb", octahedron(8.3)},
                    {"b.pdb", octahedron(31.0)},
                    {"c.pdb", octahedron(30.5)},
                    {"d.pdb", octahedron(1.5)}},
                   "native.pdb\na.pdb\nb.pdb\nc.pdb\nd.pdb\n",
                   {"100"},
                   0,
                   report(4, 6, 6, "3.205", "18.450", "29.500", "0.500", 3, 1)});

  // Without a cutoff the first record is passed over unread, every decoy counts as on the native:
  // bins 1 and 1, length bin 2 holds -3, so the fallback 4 (2 Angstrom): 5 / 2 / 6 = 0.417.
  cases.push_back({"no cutoff",
                   {{"d15.pdb", octahedron(1.5)},
                    {"d20.pdb", octahedron(2.0)},
                    {"d25.pdb", with_tail(octahedron(2.5), 9)},  // 9 CA, 6 in common
                    {"d30.pdb", octahedron(3.0)}},
                   "unread.pdb\nd15.pdb\nd20.pdb\nd25.pdb\nd30.pdb\n",
                   {},
                   0,
                   report(4, 27 / 4, 6, "0.417", "0.833", "1.500", "0.500", 0, 0)});
  cases.push_back({"a cutoff of 0 is no cutoff",
                   {{"d15.pdb", octahedron(1.5)}, {"d20.pdb", octahedron(2.0)}, {"d25.pdb", octahedron(2.5)}},
                   "native.pdb\nd15.pdb\nd20.pdb\nd25.pdb\n",
                   {"0"},
                   1,
                   " Number of PDB is lower than required:  3\n"});
  cases.push_back({"empty list", {}, "", {"2.0"}, 1, " Number of PDB is lower than required:  0\n"});
  cases.push_back({"list of a NAME record only", {}, "NAME\n\n", {"2.0"}, 1,
                   " Number of PDB is lower than required:  0\n"});
  return cases;
}

TEST(Skelvin, ReportsAndEarlyEnds) {
  for (const Case& c : report_cases()) {
    testsupport::TmpDir dir;
    dir.write("norm.dat", norm_dat());
    for (const Structure& s : c.files) dir.write(s.name, noisy_pdb(s.cas));
    dir.write("list", c.list);
    std::vector<std::string> args = {"  " + dir.str() + "  ", " list "};  // blanks around both are dropped
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const Result r = run(args, dir.str());
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// Forty decoys of sizes 1.25, 1.5, ..., 11 around the native: RMSD to the native 0.25 d. Pairs
// differ by 0.25 (j - i): sum 0.25 * sum_d d (40 - d) = 2665 over 780 pairs, average 3.417; max
// 9.75, min 0.25. Beyond 5 (not at it): d = 21..40, 20 decoys. At least 5 both and within 1:
// d = 20..40 with j - i <= 4, 20 + 19 + 18 + 17 = 74 pairs. norm.dat has no entries: the
// normalised average is 0. More decoys than one block of rows of the pair loop.
TEST(Skelvin, FortyDecoysAcrossBlocksOfThePairLoop) {
  testsupport::TmpDir dir;
  dir.write("norm.dat", "heading only\n");
  dir.write("native.pdb", noisy_pdb(octahedron(1.0)));
  std::string list = "native.pdb\n";
  for (int d = 1; d <= 40; ++d) {
    std::string name = std::to_string(d);
    name.insert(0, 1, 'd').append(".pdb");
    dir.write(name, noisy_pdb(octahedron(1.0 + 0.25 * d)));
    list += name + "\n";
  }
  dir.write("list", list);
  const Result r = run({dir.str(), "list", "10"}, dir.str());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, report(40, 6, 6, "0.000", "3.417", "9.750", "0.250", 20, 74));
}

TEST(Skelvin, NoCommonResidues) {
  struct NoCommon {
    std::string name;
    std::string list;
    std::vector<std::string> extra_args;
    std::string second_line;  // the names, each padded to 500 characters
  };
  auto pad = [](const std::string& s) { return s + std::string(500 - s.size(), ' '); };
  testsupport::TmpDir dir;
  dir.write("norm.dat", norm_dat());
  dir.write("native.pdb", noisy_pdb(octahedron(1.0)));
  dir.write("a.pdb", noisy_pdb(octahedron(2.0)));
  dir.write("far.pdb", noisy_pdb(octahedron(2.0, 101)));  // residues 101..106
  dir.write("b.pdb", noisy_pdb(octahedron(3.0)));
  std::string many_b;
  for (int k = 0; k < 600; ++k) many_b += "b.pdb\n";
  const std::vector<NoCommon> table = {
      {"with the native", "native.pdb\na.pdb\nfar.pdb\nb.pdb\n", {"5"}, " native  " + pad(dir.str() + "/far.pdb")},
      {"between decoys", "native.pdb\na.pdb\nfar.pdb\nb.pdb\na.pdb\n", {},
       std::string(1, ' ').append(pad(dir.str() + "/a.pdb")).append(1, ' ').append(pad(dir.str() + "/far.pdb"))},
      // Enough decoys for a second block of the pair loop, compared by a second thread while the
      // first block is summed and the run ends.
      {"while the next block is compared", "native.pdb\na.pdb\nfar.pdb\n" + many_b, {"--threads=2"},
       std::string(1, ' ').append(pad(dir.str() + "/a.pdb")).append(1, ' ').append(pad(dir.str() + "/far.pdb"))},
  };
  for (const NoCommon& c : table) {
    dir.write("list", c.list);
    std::vector<std::string> args = {dir.str(), "list"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const Result r = run(args, dir.str());
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, " There is no common residues between:\n" + c.second_line + "\n") << c.name;
  }
}

TEST(Skelvin, UsageAndTheSingleArgumentError) {
  const std::string usage =
      "\n"
      " This program aims to calculate pair-wise RMSD between pdbs\n"
      " in 'dir' with their list file 'list':\n"
      "   >skelvin dir list\n"
      "   >skelvin dir list cutoff(RMSD to Native)\n"
      "   >skelvin dir list [cutoff] --threads N\n"
      "\n"
      " Note:\n"
      "   1. Input structures must be in PDB format;\n"
      "   2. Only C-alpha coordinates are used;\n"
      "   3. Only decoys with RMSD below cutoff are considered;\n"
      "   4. First line in list will be treated as native when using cutoff;\n"
      "   5. Designed for calculating pair-wise RMSD between structure decoys;\n"
      "   6. norm.dat in the working directory gives the normalisation lengths.\n"
      "   7. --threads N: threads for the pairs (default: one per processor); the report is the same for any N.\n";
  const std::string error = " Error, please enter both 'dir' and 'list'\n";
  struct Args {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::vector<Args> table = {
      {{}, 0, usage},         {{"?"}, 0, usage},      {{"-h"}, 0, usage},      {{"--help"}, 0, usage},
      {{"   "}, 0, usage},    {{"", "list", "3"}, 0, usage}, {{"-help"}, 1, error},
      {{"decoys"}, 1, error}, {{"?x"}, 1, error},
  };
  for (const Args& a : table) {
    const Result r = run(a.args, "/nonexistent");  // neither needs norm.dat
    EXPECT_EQ(r.status, a.status) << ::testing::PrintToString(a.args);
    EXPECT_EQ(r.out, a.out) << ::testing::PrintToString(a.args);
  }
}

TEST(Skelvin, BadInputIsOneErrorLine) {
  struct Bad {
    std::string name;
    bool norm;
    std::string list;
    std::vector<std::string> extra_args;
    std::string err;  // what the error line must contain
  };
  const std::vector<Bad> table = {
      {"no norm.dat", false, "native.pdb\n", {}, "/norm.dat: expected an existing readable file"},
      {"no list", true, "", {}, "/nolist: expected an existing readable file"},
      {"missing decoy", true, "native.pdb\na.pdb\nmissing.pdb\n", {"5"}, "/missing.pdb: expected an existing"},
      {"missing native", true, "gone.pdb\na.pdb\n", {"5"}, "/gone.pdb: expected an existing"},
      {"malformed decoy", true, "native.pdb\nbad.pdb\n", {}, "/bad.pdb:1: expected an integer in columns 23-26"},
      {"malformed cutoff", true, "native.pdb\n", {"1.5A"}, "the cutoff argument: expected a real"},
      // statistics of NaN, once, with status 0
      {"absurd coordinate", true, "native.pdb\na.pdb\nhuge.pdb\n", {},
       "/huge.pdb:2: expected a CA y coordinate in columns 39-46 of magnitude below 100000 Angstrom, found '   1e308'"},
  };
  for (const Bad& b : table) {
    testsupport::TmpDir dir;
    if (b.norm) dir.write("norm.dat", norm_dat());
    dir.write("native.pdb", noisy_pdb(octahedron(1.0)));
    dir.write("a.pdb", noisy_pdb(octahedron(2.0)));
    dir.write("bad.pdb", "ATOM      1  CA  GLY A  x1       1.000   2.000   3.000\n");
    dir.write("huge.pdb", "ATOM      1  CA  GLY A   1       1.000   2.000   3.000\n"
                          "ATOM      2  CA  GLY A   2       1.000   1e308   3.000\n");
    if (!b.list.empty()) dir.write("list", b.list);
    std::vector<std::string> args = {dir.str(), b.list.empty() ? "nolist" : "list"};
    args.insert(args.end(), b.extra_args.begin(), b.extra_args.end());
    const Result r = run(args, dir.str());
    EXPECT_EQ(r.status, 2) << b.name;
    EXPECT_EQ(r.out, "") << b.name;
    EXPECT_EQ(r.err.rfind("skelvin: ", 0), 0u) << b.name << ": " << r.err;
    EXPECT_NE(r.err.find(b.err), std::string::npos) << b.name << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << b.name;  // one line
  }
}


// Whole runs on generated decoy sets, reported byte for byte as the tool reported them before its
// pair loop was centred, paired and threaded, and the same for every thread count.
TEST(Skelvin, GeneratedSetsReportAsBeforeForEveryThreadCount) {
  struct Case {
    int decoys, length;
    bool ragged;
    std::vector<std::string> cutoff;
    std::string report;
  };
  const std::vector<Case> table = {
      {300, 150, false, {"100"}, report(300, 150, 150, "0.102", "2.377", "8.611", "0.253", 5, 0)},
      {300, 150, false, {"3.5"}, report(273, 150, 150, "0.086", "1.922", "5.336", "0.253", 0, 0)},
      {300, 150, false, {}, report(300, 150, 150, "0.396", "2.377", "8.611", "0.253", 0, 0)},
      {150, 150, true, {"100"}, report(150, 142, 135, "0.103", "2.417", "8.112", "0.254", 3, 0)},
      {150, 150, true, {"3.5"}, report(138, 142, 135, "0.088", "1.996", "6.070", "0.254", 0, 0)},
      {97, 41, false, {"100"}, report(97, 41, 41, "0.185", "2.179", "6.275", "0.207", 0, 0)},
      {97, 41, false, {"3.5"}, report(93, 41, 41, "0.175", "2.021", "5.522", "0.207", 0, 0)},
  };
  for (const Case& c : table) {
    testsupport::TmpDir dir;
    skelvin::DecoySetShape shape;
    shape.decoys = c.decoys;
    shape.length = c.length;
    shape.ragged = c.ragged;
    skelvin::write_decoy_set(dir.str(), shape);
    for (const char* threads : {"1", "2", "3", "8"}) {
      std::vector<std::string> args = {dir.str(), "list"};
      args.insert(args.end(), c.cutoff.begin(), c.cutoff.end());
      args.push_back(std::string("--threads=") + threads);
      const Result r = run(args, dir.str());
      const std::string what = std::to_string(c.decoys) + (c.ragged ? " ragged" : "") + " threads " + threads;
      EXPECT_EQ(r.status, 0) << what << r.err;
      EXPECT_EQ(r.out, c.report) << what;
    }
  }
}

TEST(Skelvin, ThreadCountArgument) {
  testsupport::TmpDir dir;
  skelvin::DecoySetShape shape;
  shape.decoys = 6;
  shape.length = 20;
  skelvin::write_decoy_set(dir.str(), shape);
  const std::string d = dir.str();
  const Result one = run({d, "list", "--threads", "1"}, d);
  ASSERT_EQ(one.status, 0) << one.err;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--threads=2", d, "list"}, {d, "--threads", "5", "list"}, {d, "list", "--threads", "3", "--threads=1"}}) {
    const Result r = run(args, d);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << r.err;
    EXPECT_EQ(r.out, one.out) << ::testing::PrintToString(args);
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {d, "list", "--threads"}, {d, "list", "--threads=0"}, {d, "list", "--threads", "two"},
           {d, "list", "--threads=257"}, {d, "list", "--threads=-1"}}) {
    const Result r = run(args, d);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("skelvin: the --threads argument: expected a number of threads", 0), 0u) << r.err;
  }
}

}  // namespace
