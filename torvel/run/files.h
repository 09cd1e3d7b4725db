// The run's file set: every input opened by name at start (in a fixed order, so that the first
// missing file is the one reported) and the report file out.d, which is created only once the run
// has read and checked every input: until then its lines are held here.
#pragma once

#include <array>   // std::array
#include <string>  // std::string
#include <vector>  // std::vector

#include "textio/reader.h"
#include "textio/writer.h"

namespace torvel {

struct Files {
  std::string dir = ".";  // working directory that holds every file of the run
  textio::TextReader contact, profile3, quasi3, sidechain;
  textio::TextReader r13, r14, r14h, r14e, r15, r15h, r15e;
  textio::TextReader seq_stru, ssdis, rmsinp, init, in_dd;
  textio::TextWriter out;  // out.d, once the run has committed to its outputs
  // Lines for out.d written before it is open: a run stopped by its inputs leaves the out.d of an
  // earlier run as it was; commit_outputs writes them first.
  std::string held;
  // Set while later inputs are read ahead to check them: nothing goes to out.d, and warnings wait
  // until the run takes those inputs up.
  bool quiet = false;
  // The line written last (also while quiet) and whether it reached standard output too: a stop
  // before out.d is open repeats a reason that would otherwise go nowhere.
  std::string last_line;
  bool last_shown = false;
  // Whether the run has committed to its outputs (out.d open, outputs of an earlier run removed).
  bool committed = false;
  // Trajectory streams 1..n (index 0 unused): "trajs" + template index for tfirst..tlast; slots
  // beyond them write to "fort." + (30 + slot), created when their first frame is written.
  std::vector<textio::TextWriter> streams;
  std::vector<textio::TextWriter> extra_streams;  // by slot

  // A file of the run by name; in the current directory the bare name, as messages show it.
  std::string path(const std::string& name) const { return dir == "." ? name : dir + "/" + name; }
};

// The input files of a run, one list: in the order they are opened (so the first missing one is
// the one reported) and fingerprinted in a checkpoint. `reader`: the member of Files it is opened
// into (null for fort.25, which the pair-table reader opens by name and creates empty when absent).
// `table`: a knowledge-based table, one of the files torvel-kit copies into a new run directory
// (kit/torvel_kit/writer.py TABLE_FILES, held to this list by a test).
struct InputFile {
  const char* name;
  textio::TextReader Files::*reader;
  bool table;
};
inline constexpr std::array<InputFile, 17> kInputFiles = {{
    {"contact.comm", &Files::contact, true},    {"profile3.comm", &Files::profile3, true},
    {"quasi3.comm", &Files::quasi3, true},      {"sidechain.comm", &Files::sidechain, true},
    {"r13.comm", &Files::r13, true},            {"r14.comm", &Files::r14, true},
    {"r14h.comm", &Files::r14h, true},          {"r14e.comm", &Files::r14e, true},
    {"r15.comm", &Files::r15, true},            {"r15h.comm", &Files::r15h, true},
    {"r15e.comm", &Files::r15e, true},          {"seq.stru", &Files::seq_stru, false},
    {"ssdis.dat", &Files::ssdis, false},        {"rmsinp", &Files::rmsinp, false},
    {"init.dat", &Files::init, false},          {"in.dd", &Files::in_dd, false},
    {"fort.25", nullptr, false},
}};
// The per-target pair-table file, the one input that may be missing.
inline constexpr const char* kPairTableFile = "fort.25";

// Opens the inputs of kInputFiles that have a reader, in order. out.d is not touched (see commit_outputs). A directory
// holding none of the input files is reported as such, pointing to the kit that writes one.
void open_files(Files& f, const std::string& dir);

// Writes one line to out.d (held until out.d is open); once open, the line reaches the file at
// once, so that a stop never loses a written line. Nothing while `quiet`.
void out_line(Files& f, std::string_view text);

// Writes one line to out.d and to standard output (standard output only while `quiet`).
void out_and_stdout(Files& f, std::string_view text);

// Closes the trajectories and out.d at the end of a run, checking that the system took them.
void close_files(Files& f);

}  // namespace torvel
