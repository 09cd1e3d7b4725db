// torvel's command line: help, version and the progress switch. The run itself takes no arguments.
#include "torvel/run/command_line.h"

#ifndef TORVEL_VERSION
#error "TORVEL_VERSION is set by the build (the project version in the top CMakeLists.txt)"
#endif

namespace torvel {

namespace {

// Written whole to `out` for --help or -h. The exit statuses it lists are text only: this parser
// itself sets only 0 or 2.
constexpr const char* kHelp =
    "usage: torvel [--progress]\n"
    "       torvel --help | --version\n"
    "\n"
    "Folds one protein chain on a cubic lattice by replica-exchange Monte Carlo. Every input is a\n"
    "file with a fixed name in the working directory:\n"
    "  in.dd            run parameters (seed, cycles, replicas, weights, processor-time budget)\n"
    "  rmsinp           chain length and target name\n"
    "  seq.stru         sequence and secondary structure\n"
    "  init.dat         starting structures\n"
    "  ssdis.dat        secondary-structure distance restraints\n"
    "  *.comm, fort.25  potential tables\n"
    "It writes the report out.d, one trajectory per written slot (trajs1 for the coldest slot,\n"
    "fort.32 .. fort.38 for slots 2..8) and, when in.dd asks for it, stick.pdb.\n"
    "\n"
    "At the end of a cycle, every 600 s of processor time (TORVEL_CHECKPOINT_SECONDS sets the\n"
    "interval, 0 every cycle), it writes the checkpoint torvel.ckpt; started in a directory that\n"
    "holds one, it continues that run exactly. A finished run removes its checkpoint.\n"
    "\n"
    "options:\n"
    "  --progress  a progress line on standard error after the first cycle and then every few\n"
    "              seconds of processor time (written anyway when standard error is a terminal)\n"
    "  --help      this text\n"
    "  --version   the version number\n"
    "\n"
    "exit status: 0 normal end or end of the processor-time budget, 1 the program's own stop,\n"
    "2 an input error, a wrong argument or a refused checkpoint, 3 not enough memory, 4 output\n"
    "not written, 5 stopped by SIGTERM or SIGINT after writing torvel.ckpt (run torvel again in\n"
    "the directory to continue).\n";

}  // namespace

// The string comes from the TORVEL_VERSION macro; the #error above stops any build that does not
// define it.
const char* suite_version() { return TORVEL_VERSION; }

CommandLine parse_command_line(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  CommandLine c;
  // Arguments are taken in order, and the first help, version or unknown argument ends the parse
  // unseen beyond it: "--progress --bogus --help" reports --bogus with status 2 and prints no
  // help, while "--help --bogus" prints help with status 0.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, out);
      c.done = true;
      return c;
    }
    if (a == "--version") {
      std::fprintf(out, "torvel %s\n", TORVEL_VERSION);
      c.done = true;
      return c;
    }
    // Only sets the flag and goes on to the next argument, so repeating it changes nothing.
    if (a == "--progress") {
      c.progress = true;
      continue;
    }
    // Anything else, even an empty string or "-", gets one line on `err` and status 2, with done
    // set so that no run follows.
    std::fprintf(err, "torvel: unknown argument '%s' (torvel --help lists the options)\n", a.c_str());
    c.done = true;
    c.status = 2;
    return c;
  }
  // An empty list, or one of --progress only, leaves done false and status 0: the caller goes on
  // to the run.
  return c;
}

}  // namespace torvel
