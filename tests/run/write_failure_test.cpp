// Output that cannot be written: out.d, a trajectory or standard output on a full device end the
// program with one line naming the file and the system's reason and status 4, and a trajectory
// cut short by a full disk ends on its last whole frame.
#include <sys/wait.h>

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

const std::string kTorvel = TORVEL_BINARY_DIR "/torvel/torvel";
const std::string kSkelvin = TORVEL_BINARY_DIR "/skelvin/skelvin";

// A scratch copy of examples/villin with a run of `ncycle` cycles of one sweep and four slots.
void copy_villin(const testsupport::TmpDir& dir, int ncycle) {
  for (const auto& e : fs::directory_iterator(fs::path(TORVEL_SOURCE_DIR) / "examples" / "villin"))
    fs::copy_file(e.path(), fs::path(dir.str()) / e.path().filename(), fs::copy_options::overwrite_existing);
  tablegen::RunParams p = tablegen::villin().params;
  p.ncycle = ncycle;
  p.N_swap = 1;
  p.N_rep = 4;
  dir.write("in.dd", tablegen::in_dd_text(p));
}

int status_of(const std::string& cmd) {
  const int w = std::system(cmd.c_str());
  return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

// Runs `program` in dir with standard output to `std_out`; errors go to stderr.txt.
int run_in(const testsupport::TmpDir& dir, const std::string& program, const std::string& std_out) {
  return status_of("cd '" + dir.str() + "' && '" + program + "' > " + std_out + " 2> stderr.txt < /dev/null");
}

// Every frame of a villin trajectory: a header line of 35 columns and 35 coordinate lines of 32.
void expect_whole_frames(const std::string& text, std::size_t frames) {
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), frames * 36);
  ASSERT_EQ(text.empty() || text.back() == '\n', true);
  for (std::size_t f = 0; f < frames; ++f) {
    EXPECT_EQ(lines[f * 36].size(), 35u) << "header of frame " << f + 1;
    EXPECT_EQ(lines[f * 36].substr(0, 8), "      35");
    for (std::size_t k = 1; k <= 35; ++k) EXPECT_EQ(lines[f * 36 + k].size(), 32u);
  }
}

}  // namespace

TEST(WriteFailure, FullDeviceEndsWithOneLineNamingTheFileAndStatus4) {
  ASSERT_TRUE(fs::exists(kTorvel)) << "build the torvel program first";
  ASSERT_TRUE(fs::exists("/dev/full"));
  const struct {
    const char* full;     // file of the run that points at the full device, or "" for stdout
    const char* named;    // how the message names it
  } cases[] = {
      {"out.d", "cannot write out.d: "},
      {"trajs1", "cannot write trajs1: "},
      {"fort.33", "cannot write fort.33: "},
      {"", "cannot write standard output: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    testsupport::TmpDir dir;
    copy_villin(dir, 2);
    std::string std_out = "stdout.txt";
    if (*c.full)
      fs::create_symlink("/dev/full", dir.file(c.full));
    else
      std_out = "/dev/full";
    EXPECT_EQ(run_in(dir, kTorvel, std_out), 4);
    const auto err = lines_of(dir.read("stderr.txt"));
    ASSERT_EQ(err.size(), 1u) << dir.read("stderr.txt");
    EXPECT_EQ(err[0], std::string("torvel: ") + c.named + "No space left on device");
  }
}

TEST(WriteFailure, SkelvinReportToAFullDeviceIsStatus4) {
  ASSERT_TRUE(fs::exists(kSkelvin)) << "build the skelvin program first";
  testsupport::TmpDir dir;
  EXPECT_EQ(run_in(dir, kSkelvin, "/dev/full"), 4);  // the usage text, to a full device
  EXPECT_EQ(dir.read("stderr.txt"), "skelvin: cannot write standard output: No space left on device\n");
  EXPECT_EQ(run_in(dir, kSkelvin, "stdout.txt"), 0);
  EXPECT_EQ(dir.read("stderr.txt"), "");
}

// A disk that fills during the run: trajs1 lies on a 16 KiB file system that holds 13 villin frames
// of 1191 bytes and part of the fourteenth. Needs the right to mount; skipped where it is missing.
TEST(WriteFailure, TrajectoryOnAFillingDiskEndsOnItsLastWholeFrame) {
  ASSERT_TRUE(fs::exists(kTorvel)) << "build the torvel program first";
  testsupport::TmpDir dir;
  const std::string small = dir.file("small");
  fs::create_directory(small);
  struct Mount {
    std::string at;
    bool on = false;
    ~Mount() {
      if (on) status_of("umount '" + at + "' 2> /dev/null");
    }
  } mount{small};
  mount.on = status_of("mount -t tmpfs -o size=16k tmpfs '" + small + "' 2> /dev/null") == 0;
  if (!mount.on) GTEST_SKIP() << "no right to mount a small file system here";

  copy_villin(dir, 30);
  fs::create_symlink(small + "/trajs1", dir.file("trajs1"));
  EXPECT_EQ(run_in(dir, kTorvel, "stdout.txt"), 4);
  EXPECT_EQ(dir.read("stderr.txt"), "torvel: cannot write trajs1: No space left on device\n");
  const std::string traj = dir.read("small/trajs1");
  EXPECT_EQ(traj.size(), 13u * 1191u);
  expect_whole_frames(traj, 13);
  // The other slots' files are complete up to the cycle that failed.
  expect_whole_frames(dir.read("fort.32"), 13);
}

// The same without mounting: a limit of 16 KiB on the size of any file the run writes. Writes past
// it fail with "File too large"; out.d and standard output stay far below it.
TEST(WriteFailure, TrajectoryPastAFileSizeLimitEndsOnItsLastWholeFrame) {
  ASSERT_TRUE(fs::exists(kTorvel)) << "build the torvel program first";
  testsupport::TmpDir dir;
  copy_villin(dir, 30);
  const int status = status_of("cd '" + dir.str() + "' && trap '' XFSZ && ulimit -f 32 && '" + kTorvel +
                               "' > stdout.txt 2> stderr.txt < /dev/null");
  EXPECT_EQ(status, 4);
  EXPECT_EQ(dir.read("stderr.txt"), "torvel: cannot write trajs1: File too large\n");
  EXPECT_EQ(dir.read("trajs1").size(), 13u * 1191u);
  expect_whole_frames(dir.read("trajs1"), 13);
  expect_whole_frames(dir.read("fort.32"), 13);
}
