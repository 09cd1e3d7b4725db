// The run's file set: every input opened by name at start (in a fixed order, so that the first
// missing file is the one reported) and the report file out.d.
#pragma once

#include <string>  // std::string
#include <vector>  // std::vector

#include "textio/reader.h"
#include "textio/writer.h"

namespace torvel {

struct Files {
  std::string dir = ".";  // working directory that holds every file of the run
  std::string out_name = "out.d";  // the report file's name (a run taken up again diverts its set-up)
  textio::TextReader contact, profile3, quasi3, sidechain;
  textio::TextReader r13, r14, r14h, r14e, r15, r15h, r15e;
  textio::TextReader seq_stru, ssdis, rmsinp, init, in_dd;
  textio::TextWriter out;  // out.d
  // Trajectory streams 1..n (index 0 unused): "trajs" + template index for tfirst..tlast; slots
  // beyond them write to "fort." + (30 + slot), created when their first frame is written.
  std::vector<textio::TextWriter> streams;
  std::vector<textio::TextWriter> extra_streams;  // by slot

  // A file of the run by name; in the current directory the bare name, as messages show it.
  std::string path(const std::string& name) const { return dir == "." ? name : dir + "/" + name; }
};

// Opens contact.comm .. in.dd in order, then creates out.d.
void open_files(Files& f, const std::string& dir);

// Writes one line to out.d; it reaches the file at once, so that a stop never loses a written line.
void out_line(Files& f, std::string_view text);

// Writes one line to out.d and to standard output.
void out_and_stdout(Files& f, std::string_view text);

// Closes the trajectories and out.d at the end of a run, checking that the system took them.
void close_files(Files& f);

}  // namespace torvel
