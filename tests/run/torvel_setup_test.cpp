// The torvel program itself on the bundled villin example, run in a scratch copy: the start-up
// lines in out.d and on standard output, and the one-line error of bad or missing input.
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_text.h"
#include "tests/support/tmpdir.h"
#include "tools/tablegen.h"

namespace {

using testsupport::lines_of;

namespace fs = std::filesystem;

const std::string kBinary = TORVEL_BINARY_DIR "/torvel/torvel";

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// " starting time: " and the 24-character local time, "Wed Dec 16 07:51:39 2026".
bool is_starting_line(const std::string& line) {
  const std::string label = " starting time: ";
  const std::string mask = "Aaa Aaa _d dd:dd:dd dddd";  // A upper, a lower, d digit, _ digit or blank
  if (line.size() != label.size() + mask.size() || line.compare(0, label.size(), label) != 0) return false;
  for (std::size_t k = 0; k < mask.size(); ++k) {
    const auto c = static_cast<unsigned char>(line[label.size() + k]);
    const bool ok = mask[k] == 'A'   ? std::isupper(c)
                    : mask[k] == 'a' ? std::islower(c)
                    : mask[k] == 'd' ? std::isdigit(c)
                    : mask[k] == '_' ? (std::isdigit(c) || c == ' ')
                                     : c == static_cast<unsigned char>(mask[k]);
    if (!ok) return false;
  }
  return true;
}

// A scratch copy of examples/villin, with a run of two short cycles.
void copy_villin(const testsupport::TmpDir& dir) {
  for (const auto& e : fs::directory_iterator(fs::path(TORVEL_SOURCE_DIR) / "examples" / "villin"))
    fs::copy_file(e.path(), fs::path(dir.str()) / e.path().filename(), fs::copy_options::overwrite_existing);
  tablegen::RunParams p = tablegen::villin().params;
  p.ncycle = 2;
  p.N_swap = 1;
  dir.write("in.dd", tablegen::in_dd_text(p));
}

// Line `n` (from 1) of a file replaced by `text`.
void set_line(const testsupport::TmpDir& d, const std::string& name, std::size_t n, const std::string& text) {
  auto l = lines_of(d.read(name));
  l.at(n - 1) = text;
  std::string t;
  for (const auto& x : l) t += x + "\n";
  d.write(name, t);
}

// Columns c1.. of line `n` (both from 1) overwritten by `text`.
void set_columns(const testsupport::TmpDir& d, const std::string& name, std::size_t n, std::size_t c1,
                 const std::string& text) {
  auto l = lines_of(d.read(name));
  l.at(n - 1).replace(c1 - 1, text.size(), text);
  std::string t;
  for (const auto& x : l) t += x + "\n";
  d.write(name, t);
}

// A scratch copy of examples/il2-templates (two templates) with four cycles each.
void copy_il2_templates(const testsupport::TmpDir& dir) {
  for (const auto& e : fs::directory_iterator(fs::path(TORVEL_SOURCE_DIR) / "examples" / "il2-templates"))
    fs::copy_file(e.path(), fs::path(dir.str()) / e.path().filename(), fs::copy_options::overwrite_existing);
  set_line(dir, "in.dd", 2, "7 4 2 6 1");
}

// Every file of the directory with its bytes.
std::map<std::string, std::string> snapshot(const testsupport::TmpDir& d) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(d.str()))
    files[e.path().filename().string()] = d.read(e.path().filename().string());
  return files;
}

// Runs torvel in dir; returns its exit status, standard output in stdout.txt, errors in stderr.txt.
int run_torvel(const testsupport::TmpDir& dir) {
  const std::string cmd = "cd '" + dir.str() + "' && '" + kBinary + "' > stdout.txt 2> stderr.txt < /dev/null";
  const int w = std::system(cmd.c_str());
  return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

}  // namespace

TEST(TorvelSetup, VillinExampleWritesTheStartingAndTargetLines) {
  ASSERT_TRUE(fs::exists(kBinary)) << "build the torvel program first";
  testsupport::TmpDir dir;
  copy_villin(dir);
  ASSERT_EQ(run_torvel(dir), 0) << dir.read("stderr.txt");
  EXPECT_EQ(dir.read("stderr.txt"), "");

  const auto out = lines_of(dir.read("out.d"));
  ASSERT_GE(out.size(), 5u);
  EXPECT_TRUE(is_starting_line(out[0])) << out[0];
  const auto std_out = lines_of(dir.read("stdout.txt"));
  ASSERT_FALSE(std_out.empty());
  EXPECT_TRUE(is_starting_line(std_out[0])) << std_out[0];

  // The target lines follow in this order, the last one followed by an empty line.
  const std::vector<std::string> want = {" Target: villin", " Length: 35", " tfirst= 1 tlast= 1"};
  std::size_t at = 1;
  for (const auto& w : want) {
    while (at < out.size() && rtrim(out[at]) != w) ++at;
    ASSERT_LT(at, out.size()) << "out.d lacks, in order, the line '" << w << "'";
    ++at;
  }
  ASSERT_LT(at, out.size());
  EXPECT_EQ(out[at], "");
}

TEST(TorvelSetup, BadOrMissingInputEndsWithOneLineNamingFileLineAndWhatWasExpected) {
  ASSERT_TRUE(fs::exists(kBinary)) << "build the torvel program first";
  const struct {
    const char* what;
    void (*spoil)(const testsupport::TmpDir&);
    std::vector<std::string> named;  // pieces the message must hold
  } cases[] = {
      {"a real where N_rep is",
       [](const testsupport::TmpDir& d) {
         std::string t = d.read("in.dd");
         const auto nl = t.find('\n');
         t.replace(nl + 1, t.find('\n', nl + 1) - nl - 1, "7 200 2 12.5 1");
         d.write("in.dd", t);
       },
       {"in.dd:2:", "N_rep"}},
      {"in.dd cut after ten records",
       [](const testsupport::TmpDir& d) {
         const auto l = lines_of(d.read("in.dd"));
         std::string t;
         for (std::size_t k = 0; k < 10; ++k) t += l[k] + "\n";
         d.write("in.dd", t);
       },
       {"in.dd", "record 11", "end of the file"}},
      {"no replicas",
       [](const testsupport::TmpDir& d) {
         std::string t = d.read("in.dd");
         const auto nl = t.find('\n');
         t.replace(nl + 1, t.find('\n', nl + 1) - nl - 1, "7 2 1 0 1");
         d.write("in.dd", t);
       },
       {"in.dd:2:", "record 2", "N_rep", "found 0"}},
      {"a per_bin whose double overflows",
       [](const testsupport::TmpDir& d) {
         std::string t = d.read("in.dd");
         std::size_t at = 0;
         for (int l = 1; l < 6; ++l) at = t.find('\n', at) + 1;
         t.replace(at, t.find('\n', at) - at, "20 0.5 2147483647");
         d.write("in.dd", t);
       },
       {"in.dd:6:", "record 6", "per_bin"}},
      {"a weight of 1e38 (a typo away from 1e3)", [](const testsupport::TmpDir& d) { set_line(d, "in.dd", 14, "1.0 0.5 1e38"); },
       {"in.dd:14:", "w_ncont", "at most 10000", "1e38"}},
      {"a pair energy of 1e38", [](const testsupport::TmpDir& d) { set_columns(d, "quasi3.comm", 5, 5, " 1e38"); },
       {"quasi3.comm:5:", "at most 10000", "1e38"}},
      {"a side-chain offset that is not a number",
       [](const testsupport::TmpDir& d) { set_line(d, "sidechain.comm", 2, "nan 0 0 0 0 0"); },
       {"sidechain.comm:2:"}},
      {"a directory without run files",
       [](const testsupport::TmpDir& d) {
         for (const auto& e : fs::directory_iterator(d.str())) fs::remove(e.path());
       },
       {"run directory", "torvel-kit prepare", "none of them"}},
      {"a missing table file", [](const testsupport::TmpDir& d) { fs::remove(d.file("r14h.comm")); },
       {"r14h.comm"}},
      {"a missing sequence file", [](const testsupport::TmpDir& d) { fs::remove(d.file("seq.stru")); }, {"seq.stru"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TmpDir dir;
    copy_villin(dir);
    c.spoil(dir);
    EXPECT_EQ(run_torvel(dir), 2);
    const auto err = lines_of(dir.read("stderr.txt"));
    ASSERT_EQ(err.size(), 1u) << dir.read("stderr.txt");
    for (const auto& piece : c.named) EXPECT_NE(err[0].find(piece), std::string::npos) << err[0] << " lacks " << piece;
  }
}

// A run that stops on its inputs, at set-up or when it would take up a later template, leaves the
// files of the run that finished before it in the directory byte for byte as they were.
TEST(TorvelSetup, AFailedRerunLeavesTheEarlierRunsFilesAsTheyWere) {
  ASSERT_TRUE(fs::exists(kBinary)) << "build the torvel program first";
  const struct {
    const char* what;
    void (*copy)(const testsupport::TmpDir&);
    void (*spoil)(const testsupport::TmpDir&);
    int status;
  } cases[] = {
      {"init.dat cut short", copy_villin,
       [](const testsupport::TmpDir& d) { d.write("init.dat", d.read("init.dat").substr(0, 300)); }, 2},
      {"a table value of 1e38", copy_villin,
       [](const testsupport::TmpDir& d) { set_columns(d, "quasi3.comm", 5, 5, " 1e38"); }, 2},
      {"template 2's block of seq.stru numbered 3", copy_il2_templates,
       [](const testsupport::TmpDir& d) { set_line(d, "seq.stru", 132, "    3"); }, 1},
      {"template 2's structure naming residue 999", copy_il2_templates,
       [](const testsupport::TmpDir& d) { set_columns(d, "init.dat", 135, 23, " 999"); }, 2},
      {"template 2's restraint block cut short", copy_il2_templates,
       [](const testsupport::TmpDir& d) {
         const std::string t = d.read("ssdis.dat");
         d.write("ssdis.dat", t.substr(0, t.size() - 40));
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TmpDir dir;
    c.copy(dir);
    ASSERT_EQ(run_torvel(dir), 0) << dir.read("stderr.txt");
    c.spoil(dir);
    const auto before = snapshot(dir);
    EXPECT_EQ(run_torvel(dir), c.status);
    auto after = snapshot(dir);
    const auto err = lines_of(after["stderr.txt"]);
    ASSERT_FALSE(err.empty());
    for (const char* name : {"stdout.txt", "stderr.txt"}) after[name] = before.at(name);
    EXPECT_EQ(after, before) << "the failed run changed, added or removed a file";
  }
}

// A run that gets past its set-up owns the directory's outputs: those of an earlier run that it
// does not write itself are removed; inputs and other files stay.
TEST(TorvelSetup, ARunRemovesTheOutputsOfAnEarlierRunItDoesNotWrite) {
  ASSERT_TRUE(fs::exists(kBinary)) << "build the torvel program first";
  testsupport::TmpDir dir;
  copy_villin(dir);
  ASSERT_EQ(run_torvel(dir), 0) << dir.read("stderr.txt");
  ASSERT_TRUE(fs::exists(dir.file("fort.38")));
  for (const char* name : {"trajs4", "trajinfo2.dat", "stick.pdb", "notes.txt", "fort.39"}) dir.write(name, "x\n");
  std::string in_dd = dir.read("in.dd");
  set_line(dir, "in.dd", 2, "7 2 1 4 1");  // four slots: trajs1, fort.32 .. fort.34
  const auto inputs = snapshot(dir);
  ASSERT_EQ(run_torvel(dir), 0) << dir.read("stderr.txt");
  for (const char* gone : {"fort.35", "fort.36", "fort.37", "fort.38", "trajs4", "trajinfo2.dat", "stick.pdb"})
    EXPECT_FALSE(fs::exists(dir.file(gone))) << gone;
  for (const char* kept : {"trajs1", "fort.32", "fort.34", "notes.txt", "fort.39", "fort.25"})
    EXPECT_TRUE(fs::exists(dir.file(kept))) << kept;
  for (const char* input : {"in.dd", "init.dat", "seq.stru", "ssdis.dat", "rmsinp", "quasi3.comm"})
    EXPECT_EQ(dir.read(input), inputs.at(input)) << input;
}
