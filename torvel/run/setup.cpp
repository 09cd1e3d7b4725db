// The set-up sequence of a run; each step relies on the values of the earlier ones.
#include "torvel/run/setup.h"

#include "textio/writer.h"
#include "torvel/run/model.h"

namespace torvel {

void run_setup(Model& m, const std::string& dir) {
  open_files(m.files, dir);
  read_in_dd(m.files.in_dd, m.cfg);
  adjust_after_in_dd(m.cfg);
  // One blank between the label and the 24-character time.
  out_and_stdout(m.files, textio::FreeLine() << "starting time:" << textio::local_time24());
  set_common(m);
  read_ssdis(m);
  read_seq(m);
  read_centro(m);
  read_profile(m);
  read_e13(m);
  read_e14(m);
  read_e15(m);
  read_quarsi3(m);
  read_concut(m);
  reset_temperature(m);
  set_temperature(m);
  set_ehb(m);
  prepare_vectors(m.lat, m.files);
  prepare_neighbors(m.lat);
  prepare_beta(m);
  prepare_frg(m);
  get_acorder(m);
  set_move_retio(m);
  prepare_move2(m);
}

}  // namespace torvel
