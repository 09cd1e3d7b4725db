// Checkpoints and exact continuation through the torvel program: runs killed (SIGKILL) or stopped
// (SIGTERM, status 5) at random instants and taken up again until they end give the outputs of
// an uninterrupted run, in normal mode (two runs) and template mode (two templates); checkpoints
// that do not belong to the directory's inputs or outputs, or are damaged, are refused.
#include "torvel/run/checkpoint.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_text.h"
#include "tests/support/tmpdir.h"
#include "tests/template/template_set.h"
#include "tools/tablegen.h"
#include "torvel/run/driver.h"
#include "torvel/run/model.h"
#include "torvel/run/setup.h"

using namespace torvel;

namespace {

using testsupport::lines_of;
using testsupport::masked;

namespace fs = std::filesystem;

const std::string kBinary = TORVEL_BINARY_DIR "/torvel/torvel";

// Every file of a run directory by name (out.d masked), apart from what the test itself writes.
std::map<std::string, std::string> outputs_of(const testsupport::TmpDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir.str())) {
    const std::string name = e.path().filename().string();
    if (name == "stdout.txt" || name == "stderr.txt") continue;
    files[name] = name == "out.d" ? masked(dir.read(name)) : dir.read(name);
  }
  return files;
}

// The normal-mode villin example, two runs of a few cycles.
void write_normal(const testsupport::TmpDir& dir) {
  tablegen::Target t = tablegen::villin();
  t.params.N_rep = 4;
  t.params.ncycle = 6;
  t.params.N_swap = 2;
  t.params.iter = 2;
  t.params.hour_max = 1.0;
  tablegen::write_example(dir.str(), t);
}

// The il2 template set, two templates of a few cycles.
void write_templates(const testsupport::TmpDir& dir) {
  tplset::write_template_set(dir.str(), 1);
  std::vector<std::string> dd = tplset::lines_of(fs::path(dir.str()) / "in.dd");
  dd[1] = "7 8 2 4 1";
  dd[6] = "5 1 2 0";
  tplset::write_file(fs::path(dir.str()) / "in.dd", dd);
}

struct Ended {
  int status = -1;  // exit status, or -1 when killed by a signal
  double seconds = 0.0;
};

// Whether process `pid` catches `sig` (its handler is installed): the SigCgt mask of
// /proc/PID/status, a hexadecimal word with bit sig - 1 for signal sig.
bool catches(pid_t pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);)
    if (l.rfind("SigCgt:", 0) == 0) return (std::stoull(l.substr(7), nullptr, 16) >> (sig - 1)) & 1u;
  return false;
}

// Starts torvel in dir with checkpoints after every cycle; after `delay` (if any; a negative one:
// once the first checkpoint is on the disk) sends `sig`. A signal torvel stops on is sent only once
// torvel has its handler: before that (while the program is still being loaded) it would end the
// process like any other, which is not what these tests look at.
Ended run_torvel(const testsupport::TmpDir& dir, int sig = 0, std::chrono::microseconds delay = {}) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    if (chdir(dir.str().c_str()) != 0) _exit(127);
    if (!freopen("stdout.txt", "a", stdout) || !freopen("stderr.txt", "w", stderr)) _exit(127);
    setenv("TORVEL_CHECKPOINT_SECONDS", "0", 1);
    execl(kBinary.c_str(), kBinary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (sig != 0) {
    if (sig != SIGKILL)
      for (int k = 0; k < 10000 && !catches(pid, sig); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (delay.count() >= 0) {
      std::this_thread::sleep_for(delay);
    } else {
      for (int k = 0; k < 60000 && !fs::exists(dir.file(kCheckpointName)); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, sig);
  }
  int w = 0;
  waitpid(pid, &w, 0);
  Ended e;
  e.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return e;
}

using Writer = void (*)(const testsupport::TmpDir&);

struct ResumeCase {
  const char* name;
  Writer write;
  int sig;
};

}  // namespace

// A run interrupted at random instants (with a checkpoint after every cycle, so that kills land
// during checkpoint writes too) and started again until it ends gives the uninterrupted run's
// files, byte for byte apart from the clock lines, and leaves no checkpoint behind. A SIGTERM
// stops the run with status 5 and one line that says how to continue.
TEST(Checkpoint, InterruptedRunsEndWithTheOutputsOfAnUninterruptedOne) {
  const ResumeCase cases[] = {
      {"normal mode, SIGKILL", write_normal, SIGKILL},
      {"normal mode, SIGTERM", write_normal, SIGTERM},
      {"template mode, SIGKILL", write_templates, SIGKILL},
      {"template mode, SIGTERM", write_templates, SIGTERM},
  };
  std::mt19937 rng(2026);
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> reference;
    double whole = 0.0;
    {
      testsupport::TmpDir dir;
      c.write(dir);
      const Ended e = run_torvel(dir);
      ASSERT_EQ(e.status, 0) << dir.read("stderr.txt");
      whole = e.seconds;
      reference = outputs_of(dir);
      EXPECT_EQ(reference.count(kCheckpointName), 0u);
    }
    testsupport::TmpDir dir;
    c.write(dir);
    std::uniform_real_distribution<double> at(0.1 * whole, 0.35 * whole);
    int interrupted = 0, attempts = 0;
    for (;;) {
      ASSERT_LT(++attempts, 60) << "the run does not get to its end";
      const bool last = attempts > 8;
      // The first interruption comes once the first checkpoint is written; the second during the
      // set-up of the continuation, so that it stops again before writing a frame; the later ones
      // at random.
      const double seconds = attempts == 1 ? -1e-6 : attempts == 2 ? 0.05 * whole : at(rng);
      const auto delay = std::chrono::microseconds(static_cast<long>(seconds * 1e6));
      const Ended e = last ? run_torvel(dir) : run_torvel(dir, c.sig, delay);
      if (e.status == 0) break;
      ++interrupted;
      if (c.sig == SIGTERM) {
        ASSERT_EQ(e.status, kStoppedResumable) << dir.read("stderr.txt");
        const auto err = lines_of(dir.read("stderr.txt"));
        ASSERT_FALSE(err.empty());
        EXPECT_NE(err.back().find("stopped on a signal"), std::string::npos) << err.back();
        EXPECT_NE(err.back().find("torvel.ckpt"), std::string::npos) << err.back();
        EXPECT_TRUE(fs::exists(dir.file(kCheckpointName)));
      } else {
        ASSERT_EQ(e.status, -1) << dir.read("stderr.txt");
      }
    }
    EXPECT_GE(interrupted, 1);
    const auto resumed = outputs_of(dir);
    EXPECT_EQ(resumed.count(kCheckpointName), 0u);
    EXPECT_EQ(resumed.count(kCheckpointTemp), 0u);
    ASSERT_EQ(resumed.size(), reference.size());
    for (const auto& [name, text] : reference) {
      ASSERT_EQ(resumed.count(name), 1u) << name;
      EXPECT_TRUE(resumed.at(name) == text) << name << " differs from the uninterrupted run's";
    }
  }
}

namespace {

// Cuts a file to `size` bytes.
void cut(const testsupport::TmpDir& dir, const std::string& name, std::size_t size) {
  fs::resize_file(dir.file(name), size);
}

void flip_middle_byte(const testsupport::TmpDir& dir, const std::string& name) {
  std::string text = dir.read(name);
  text[text.size() / 2] = static_cast<char>(text[text.size() / 2] ^ 0x10);
  dir.write(name, text);
}

struct RefusalCase {
  const char* name;
  void (*edit)(const testsupport::TmpDir&);
  const char* says;
  bool same_inputs;  // whether the run started afresh gives the reference outputs
};

}  // namespace

// A checkpoint written for other inputs, damaged, or whose outputs were cut or removed is refused
// with one line naming it and what is wrong, status 2, and no output touched; once it is removed
// the run starts afresh.
TEST(Checkpoint, RefusedWhenItDoesNotBelongToTheDirectory) {
  const RefusalCase cases[] = {
      {"in.dd changed",
       [](const testsupport::TmpDir& d) {
         auto dd = tplset::lines_of(d.file("in.dd"));
         dd[1] = "8" + dd[1].substr(dd[1].find(' '));
         tplset::write_file(d.file("in.dd"), dd);
       },
       "in.dd differs", false},
      {"a table changed", [](const testsupport::TmpDir& d) { d.write("r13.comm", d.read("r13.comm") + "\n"); },
       "r13.comm differs", false},
      {"checkpoint truncated", [](const testsupport::TmpDir& d) { cut(d, kCheckpointName, 100); }, "truncated",
       true},
      {"checkpoint cut inside its header", [](const testsupport::TmpDir& d) { cut(d, kCheckpointName, 10); },
       "not a torvel checkpoint", true},
      {"checkpoint corrupted", [](const testsupport::TmpDir& d) { flip_middle_byte(d, kCheckpointName); },
       "checksum", true},
      {"checkpoint of another version",
       [](const testsupport::TmpDir& d) {
         std::string t = d.read(kCheckpointName);
         t[24] = '9';  // first character of the version text after magic, format, byte order, length
         d.write(kCheckpointName, t);
       },
       "written by torvel 9", true},
      {"out.d cut", [](const testsupport::TmpDir& d) { cut(d, "out.d", 40); }, "out.d, which now holds 40", true},
      {"trajectory removed", [](const testsupport::TmpDir& d) { fs::remove(d.file("trajs1")); },
       "trajs1, which is missing", true},
  };
  std::map<std::string, std::string> reference;
  {
    testsupport::TmpDir dir;
    write_normal(dir);
    ASSERT_EQ(run_torvel(dir).status, 0) << dir.read("stderr.txt");
    reference = outputs_of(dir);
  }
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TmpDir dir;
    write_normal(dir);
    // Stopped once its first checkpoint is written (the next one, at the stop, is the one refused).
    ASSERT_EQ(run_torvel(dir, SIGTERM, std::chrono::microseconds(-1)).status, kStoppedResumable)
        << dir.read("stderr.txt");
    c.edit(dir);
    const auto before = outputs_of(dir);
    ASSERT_EQ(run_torvel(dir).status, 2) << dir.read("stderr.txt");
    const auto err = lines_of(dir.read("stderr.txt"));
    ASSERT_EQ(err.size(), 1u) << dir.read("stderr.txt");
    EXPECT_EQ(err[0].rfind("torvel: torvel.ckpt: ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
    EXPECT_NE(err[0].find("removing torvel.ckpt starts the run afresh"), std::string::npos) << err[0];
    EXPECT_TRUE(outputs_of(dir) == before) << "a refused checkpoint changed the directory";

    fs::remove(dir.file(kCheckpointName));
    ASSERT_EQ(run_torvel(dir).status, 0) << dir.read("stderr.txt");
    if (c.same_inputs) {
      EXPECT_TRUE(outputs_of(dir) == reference) << "the fresh run differs from the reference";
    }
  }
}

// The interval between checkpoints from the environment: unset is 600 s, 0 is every cycle, and
// anything but a number of 0 or more is refused.
TEST(Checkpoint, IntervalFromTheEnvironment) {
  struct Case {
    const char* text;
    bool ok;
    double seconds;
  };
  const Case cases[] = {{nullptr, true, 600.0}, {"0", true, 0.0},     {"2.5", true, 2.5}, {"-1", false, 0.0},
                        {"ten", false, 0.0},    {"", false, 0.0},     {"1e400", false, 0.0}};
  for (const Case& c : cases) {
    double s = -7.0;
    EXPECT_EQ(parse_checkpoint_interval(c.text, s), c.ok) << (c.text ? c.text : "unset");
    if (c.ok) {
      EXPECT_EQ(s, c.seconds) << (c.text ? c.text : "unset");
    }
  }
}

// The records read back into a model set up from the same inputs write the same checkpoint again,
// and the processor time used so far is carried into the budget of the continuation.
TEST(Checkpoint, RecordsReadBackWriteTheSameCheckpoint) {
  testsupport::TmpDir dir;
  write_templates(dir);
  auto first = std::make_unique<Model>();
  auto second = std::make_unique<Model>();
  testing::internal::CaptureStdout();
  run_setup(*first, dir.str());
  run_setup(*second, dir.str());
  (void)testing::internal::GetCapturedStdout();
  first->ckpt.inputs = input_fingerprints(dir.str());
  second->ckpt.inputs = first->ckpt.inputs;
  // Records that differ from a fresh set-up in every kind of field.
  first->rng.ix1 += 11;
  first->drv.icycle = 3;
  first->drv.next_slot = 2;
  first->drv.seconds_before = 5000.0;
  first->sw2.xr(1, 2) += 4;
  first->dcy.ndord0.assign(3, {4, 5});
  first->seq.aminoacid[1] = "TRP";
  first->cnt.ntry_rep[2] = 17.0;

  std::vector<unsigned char> bytes;
  encode_checkpoint(*first, bytes);
  check_checkpoint(bytes);
  decode_checkpoint(*second, bytes);
  EXPECT_GE(second->drv.seconds_before, 5000.0);
  EXPECT_EQ(second->rng.ix1, first->rng.ix1);
  EXPECT_EQ(second->dcy.ndord0, first->dcy.ndord0);
  second->drv.seconds_before = first->drv.seconds_before;  // the processor time is read anew
  std::vector<unsigned char> again;
  encode_checkpoint(*second, again);
  // The processor time used (a double after the input fingerprints) is the one field read anew.
  ASSERT_EQ(again.size(), bytes.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) differing += bytes[i] != again[i];
  EXPECT_LE(differing, 8u + 16u) << "beyond the time used (and the checksum), the records differ";
}
