// Mutated inputs through both programs, in the sanitizer build: the bundled examples' files and a
// small decoy set. A case mutates one file (a byte changed, the file cut short, a line deleted or
// doubled, a number made huge, negative or not finite, the file emptied or made binary; up to three
// of these on a file other than in.dd), drawn from a fixed seed within a time budget. A case fails
// when the program crashes, the sanitizers report, it runs past its time limit, or it ends with a
// status the README does not document (or a status 2 without its message). The kept cases in
// tests/fuzz/cases are the ones that found a fault; they run first, every time. Failing cases are
// copied to fuzz-found/ for a closer look.
//
// Usage: fuzz_inputs SOURCE_DIR BINARY_DIR [seconds] [seed]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "skelvin/decoyset.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRunLimitSeconds = 30;  // one run longer than this is a hang

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

struct Outcome {
  bool ok;
  std::string why;
};

// Runs program with args in dir, standard output and errors to files there, under a time limit.
Outcome run_case(const fs::path& dir, const std::string& program, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid < 0) return {false, "fork failed"};
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("ASAN_OPTIONS", "detect_leaks=1:exitcode=86", 1);
    setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:exitcode=87", 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(122);
  }
  const auto start = Clock::now();
  int w = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &w, WNOHANG);
    if (r == pid) break;
    if (Clock::now() - start > std::chrono::seconds(kRunLimitSeconds)) {
      kill(-pid, SIGKILL);
      waitpid(pid, &w, 0);
      return {false, "still running after " + std::to_string(kRunLimitSeconds) + " s"};
    }
    usleep(5000);
  }
  const std::string err = read_file(dir / "stderr.txt");
  for (const char* mark : {"Sanitizer", "runtime error:"})
    if (err.find(mark) != std::string::npos) return {false, "sanitizer report"};
  if (WIFSIGNALED(w)) return {false, "killed by signal " + std::to_string(WTERMSIG(w))};
  const int status = WEXITSTATUS(w);
  if (status < 0 || status > 4) return {false, "exit status " + std::to_string(status)};
  if (status == 2) {
    // Bad input: the last line on stderr is the program's one-line message.
    std::string last = err;
    while (!last.empty() && last.back() == '\n') last.pop_back();
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    const std::string name = fs::path(program).filename().string() + ": ";
    if (last.compare(0, name.size(), name) != 0) return {false, "status 2 without its message"};
  }
  return {true, "status " + std::to_string(status)};
}

// ---- mutations ----

const char* const kNumbers[] = {"0",    "-1",      "2147483647", "-2147483648", "99999999999999999999",
                                "1e38", "-3.4e38", "1e39",       "nan",         "-inf",
                                "1e-45", "-0",     "65536",      "1500",        "4294967296"};

// Positions and lengths of the numbers in text.
std::vector<std::pair<std::size_t, std::size_t>> numbers_in(const std::string& t) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  auto is_num = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'; };
  for (std::size_t i = 0; i < t.size();) {
    const bool starts = (t[i] >= '0' && t[i] <= '9') && (i == 0 || !is_num(t[i - 1]));
    if (!starts) {
      ++i;
      continue;
    }
    std::size_t b = i;
    if (b > 0 && (t[b - 1] == '-' || t[b - 1] == '+')) --b;
    std::size_t e = i;
    while (e < t.size() && is_num(t[e])) ++e;
    out.emplace_back(b, e - b);
    i = e;
  }
  return out;
}

std::vector<std::size_t> line_starts(const std::string& t) {
  std::vector<std::size_t> s{0};
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n' && i + 1 < t.size()) s.push_back(i + 1);
  return s;
}

// Applies one mutation drawn from g to text; returns its name.
std::string mutate(std::string& t, std::mt19937& g) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(g() % (n > 0 ? n : 1)); };
  switch (g() % 8) {
    case 0:
      if (!t.empty()) {
        t[pick(t.size())] ^= static_cast<char>(1u << (g() % 8));
        return "bit flipped";
      }
      return "empty";
    case 1:
      if (!t.empty()) {
        t[pick(t.size())] = static_cast<char>(g() % 256);
        return "byte replaced";
      }
      return "empty";
    case 2:
      t.resize(pick(t.size()));
      return "cut short";
    case 3: {
      const auto s = line_starts(t);
      const std::size_t k = pick(s.size());
      const std::size_t e = t.find('\n', s[k]);
      t.erase(s[k], e == std::string::npos ? std::string::npos : e - s[k] + 1);
      return "line deleted";
    }
    case 4: {
      const auto s = line_starts(t);
      const std::size_t k = pick(s.size());
      const std::size_t e = t.find('\n', s[k]);
      const std::string line = t.substr(s[k], e == std::string::npos ? std::string::npos : e - s[k] + 1);
      t.insert(s[k], line.back() == '\n' ? line : line + "\n");
      return "line doubled";
    }
    case 5:
    case 6: {
      const auto nums = numbers_in(t);
      if (nums.empty()) return "no number";
      const auto [at, len] = nums[pick(nums.size())];
      const std::string v = kNumbers[pick(std::size(kNumbers))];
      t.replace(at, len, v);
      return "number " + v;
    }
    default:
      if (g() % 2) {
        t.clear();
        return "emptied";
      }
      t.resize(1 + pick(3000));
      for (char& c : t) c = static_cast<char>(g() % 256);
      return "binary";
  }
}

// ---- the two programs' input sets ----

struct Paths {
  fs::path source, binary, scratch;
  std::string torvel() const { return (binary / "torvel" / "torvel").string(); }
  std::string skelvin() const { return (binary / "skelvin" / "skelvin").string(); }
};

// A copy of a bundled example with a short run: a budget of about one second, three cycles.
void torvel_base(const Paths& p, const std::string& example, const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(p.source / "examples" / example))
    fs::copy_file(e.path(), dir / e.path().filename());
  std::string in = read_file(dir / "in.dd");
  std::size_t l2 = in.find('\n') + 1, l3 = in.find('\n', l2) + 1;
  in.replace(0, l3, "0.0003     hour_max\n7 3 1 4 1  random_seed ncycle N_swap N_rep iter\n");
  write_file(dir / "in.dd", in);
}

const std::vector<std::string> kTorvelFiles = {
    "in.dd",      "in.dd",     "in.dd",     "seq.stru",     "seq.stru",     "init.dat",  "init.dat",
    "rmsinp",     "ssdis.dat", "ssdis.dat", "profile3.comm", "quasi3.comm", "contact.comm", "sidechain.comm",
    "r13.comm",   "r14.comm",  "r14h.comm", "r14e.comm",    "r15.comm",     "r15h.comm", "r15e.comm"};

// Six decoys of twelve residues, some missing a residue, with the list and norm.dat.
void skelvin_base(const fs::path& dir) {
  skelvin::DecoySetShape shape;
  shape.decoys = 6;
  shape.length = 12;
  shape.ragged = true;
  skelvin::write_decoy_set(dir.string(), shape);
}

std::vector<std::string> skelvin_args(std::mt19937& g) {
  const char* const cutoffs[] = {"", "", "3.0", "0", "-2", "nan", "1e39", "x"};
  std::vector<std::string> a = {".", "list"};
  const std::string c = cutoffs[g() % std::size(cutoffs)];
  if (!c.empty()) a.push_back(c);
  return a;
}

struct Tally {
  int passed = 0, failed = 0;
  int by_status[5] = {};  // passing cases by exit status
};

void report(Tally& t, const Paths& p, const fs::path& dir, const std::string& what, const Outcome& o) {
  if (o.ok) {
    ++t.passed;
    ++t.by_status[o.why.back() - '0'];
    return;
  }
  ++t.failed;
  const fs::path keep = p.binary / "fuzz-found" / dir.filename();
  fs::remove_all(keep);
  fs::create_directories(keep.parent_path());
  fs::copy(dir, keep, fs::copy_options::recursive);
  std::printf("FAILED %s: %s (case kept in %s)\n", what.c_str(), o.why.c_str(), keep.c_str());
  const std::string err = read_file(dir / "stderr.txt");
  std::printf("%s\n", err.substr(0, 2000).c_str());
}

// Kept cases: tests/fuzz/cases/NAME holds the file `case` ("torvel EXAMPLE" or "skelvin ARGS...",
// then optionally "status N" on a second line) and the input files that replace the base ones.
void replay_kept(const Paths& p, Tally& t) {
  const fs::path cases = p.source / "tests" / "fuzz" / "cases";
  if (!fs::exists(cases)) return;
  std::vector<fs::path> dirs;
  for (const auto& e : fs::directory_iterator(cases)) dirs.push_back(e.path());
  std::sort(dirs.begin(), dirs.end());
  for (const auto& src : dirs) {
    std::istringstream recipe(read_file(src / "case"));
    std::string program, word;
    recipe >> program;
    const fs::path dir = p.scratch / ("kept-" + src.filename().string());
    fs::create_directories(dir);
    std::vector<std::string> args;
    std::string line;
    std::getline(recipe, line);
    std::istringstream first(line);
    if (program == "torvel") {
      first >> word;
      torvel_base(p, word, dir);
    } else {
      skelvin_base(dir);
      while (first >> word) args.push_back(word);
    }
    int expect = -1;
    if (recipe >> word && word == "status") recipe >> expect;
    for (const auto& e : fs::directory_iterator(src))
      if (e.path().filename() != "case") fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
    Outcome o = run_case(dir, program == "torvel" ? p.torvel() : p.skelvin(), args);
    if (o.ok && expect >= 0 && o.why != "status " + std::to_string(expect))
      o = {false, o.why + ", expected status " + std::to_string(expect)};
    report(t, p, dir, "kept case " + src.filename().string(), o);
    fs::remove_all(dir);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_inputs SOURCE_DIR BINARY_DIR [seconds] [seed]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 80;
  const unsigned seed = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 19u;
  Paths p{argv[1], argv[2], fs::path(argv[2]) / ("fuzz-scratch-" + std::to_string(seed))};
  fs::remove_all(p.scratch);
  fs::create_directories(p.scratch);

  Tally t;
  const auto start = Clock::now();
  replay_kept(p, t);

  std::mt19937 g(seed);
  int n = 0;
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    ++n;
    const bool torvel = g() % 3 != 0;
    std::string file, what;
    std::vector<std::string> args;
    fs::path dir = p.scratch / ("case-" + std::to_string(n));
    fs::create_directories(dir);
    if (torvel) {
      const std::string example = g() % 5 == 0 ? "il2" : "villin";
      torvel_base(p, example, dir);
      file = kTorvelFiles[g() % kTorvelFiles.size()];
      what = "torvel " + example + " " + file;
    } else {
      skelvin_base(dir);
      const unsigned k = g() % 4;
      file = k == 0 ? "list" : k == 1 ? "norm.dat" : k == 2 ? "native.pdb" : "decoy0000" + std::to_string(1 + g() % 6) + ".pdb";
      args = skelvin_args(g);
      what = "skelvin " + file;
      for (const auto& a : args) what += " " + a;
    }
    std::string text = read_file(dir / file);
    // One to three mutations; in.dd only one, so that a run's budget and its cycle count are never
    // both made large.
    const unsigned times = file == "in.dd" ? 1 : 1 + g() % 3;
    for (unsigned k = 0; k < times; ++k) what += (k ? ", " : ": ") + mutate(text, g);
    write_file(dir / file, text);
    fs::rename(dir, p.scratch / ("case-" + std::to_string(n) + "-" + (torvel ? "torvel" : "skelvin")));
    dir = p.scratch / ("case-" + std::to_string(n) + "-" + (torvel ? "torvel" : "skelvin"));
    report(t, p, dir, "case " + std::to_string(n) + " (" + what + ")", run_case(dir, torvel ? p.torvel() : p.skelvin(), args));
    fs::remove_all(dir);
  }
  fs::remove_all(p.scratch);
  std::printf("fuzz_inputs: seed %u, %d cases in %d s; statuses 0..4: %d %d %d %d %d\n", seed, n, seconds,
              t.by_status[0], t.by_status[1], t.by_status[2], t.by_status[3], t.by_status[4]);
  std::printf("%d passed, %d failed\n", t.passed, t.failed);
  return t.failed == 0 ? 0 : 1;
}
