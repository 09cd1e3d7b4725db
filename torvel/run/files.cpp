// Opening the file set and the two report channels (out.d and standard output).
#include "torvel/run/files.h"

namespace torvel {

void open_files(Files& f, const std::string& dir) {
  f.dir = dir;
  f.contact = textio::TextReader(f.path("contact.comm"));
  f.profile3 = textio::TextReader(f.path("profile3.comm"));
  f.quasi3 = textio::TextReader(f.path("quasi3.comm"));
  f.sidechain = textio::TextReader(f.path("sidechain.comm"));
  f.r13 = textio::TextReader(f.path("r13.comm"));
  f.r14 = textio::TextReader(f.path("r14.comm"));
  f.r14h = textio::TextReader(f.path("r14h.comm"));
  f.r14e = textio::TextReader(f.path("r14e.comm"));
  f.r15 = textio::TextReader(f.path("r15.comm"));
  f.r15h = textio::TextReader(f.path("r15h.comm"));
  f.r15e = textio::TextReader(f.path("r15e.comm"));
  f.seq_stru = textio::TextReader(f.path("seq.stru"));
  f.ssdis = textio::TextReader(f.path("ssdis.dat"));
  f.rmsinp = textio::TextReader(f.path("rmsinp"));
  f.init = textio::TextReader(f.path("init.dat"));
  f.in_dd = textio::TextReader(f.path("in.dd"));
  f.out = textio::TextWriter(f.path(f.out_name));
}

void out_line(Files& f, std::string_view text) { f.out.line(text); }

void out_and_stdout(Files& f, std::string_view text) {
  out_line(f, text);
  textio::stdout_line(text);
}

void close_files(Files& f) {
  for (auto& w : f.streams) w.close();
  for (auto& w : f.extra_streams) w.close();
  f.out.close();
}

}  // namespace torvel
