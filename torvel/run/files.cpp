// Opening the file set and the two report channels (out.d and standard output).
#include "torvel/run/files.h"

#include <sys/stat.h>  // stat

namespace torvel {

void open_files(Files& f, const std::string& dir) {
  f.dir = dir;
  // A directory with none of the run's files is not a run directory at all: say that, rather than
  // naming the first table that is missing.
  bool any = false;
  for (const InputFile& in : kInputFiles) {
    if (!in.reader) continue;
    struct stat sb {};
    any = any || ::stat(f.path(in.name).c_str(), &sb) == 0;
  }
  if (!any)
    throw textio::InputError(dir == "." ? "the working directory" : dir, 0,
                             "a run directory: in.dd, rmsinp, seq.stru, init.dat, ssdis.dat and the eleven "
                             "tables (torvel-kit prepare writes one), found none of them");
  for (const InputFile& in : kInputFiles)
    if (in.reader) f.*in.reader = textio::TextReader(f.path(in.name));
}

void out_line(Files& f, std::string_view text) {
  f.last_line = text;
  f.last_shown = false;
  if (f.quiet) return;
  if (f.out.is_open()) {
    f.out.line(text);
    return;
  }
  f.held.append(text);
  f.held.push_back('\n');
}

void out_and_stdout(Files& f, std::string_view text) {
  out_line(f, text);
  textio::stdout_line(text);
  f.last_shown = true;
}

void close_files(Files& f) {
  for (auto& w : f.streams) w.close();
  for (auto& w : f.extra_streams) w.close();
  f.out.close();
}

}  // namespace torvel
