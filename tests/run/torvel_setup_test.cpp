// The torvel program itself on the bundled villin example, run in a scratch copy: the start-up
// lines in out.d and on standard output, and the one-line error of bad or missing input.
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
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
