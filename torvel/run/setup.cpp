// The set-up sequence of a run; each step relies on the values of the earlier ones.
#include "torvel/run/setup.h"

#include <algorithm>  // std::max
#include <memory>     // std::make_unique

#include "textio/writer.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/core/stop.h"
#include "torvel/template/build.h"
#include "torvel/template/info.h"
#include "torvel/template/initial.h"

namespace torvel {

void run_setup(Model& m, const std::string& dir) {
  open_files(m.files, dir);
  read_in_dd(m.files.in_dd, m.cfg);
  adjust_after_in_dd(m.cfg);
  // One blank between the label and the 24-character time.
  out_and_stdout(m.files, textio::FreeLine() << "starting time:" << textio::local_time24());
  set_up_run(m);
}

void set_up_run(Model& m) {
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

namespace {

void read_ahead(const Model& m, Model& p) {
  p.files.dir = m.files.dir;
  p.files.quiet = true;
  p.files.seq_stru = m.files.seq_stru;
  p.files.ssdis = m.files.ssdis;
  p.files.rmsinp = m.files.rmsinp;
  p.files.init = m.files.init;
  p.files.in_dd = m.files.in_dd;
  p.cfg = m.cfg;
  p.seq = m.seq;
  p.start = m.start;
  p.rst = m.rst;
  p.tpl = m.tpl;
  if (m.cfg.initialinput <= 1) {
    check_starting_structures(p);
    return;
  }
  // Template mode takes up templates tfirst..tlast in turn (tfirst at least once); the blocks of
  // tfirst were read by the set-up.
  check_template_length(p);
  size_template_mode(p);
  for (int k = m.cfg.tfirst; k <= std::max(m.cfg.tfirst, m.cfg.tlast); ++k) {
    p.cfg.tmpuse = k;
    if (k > m.cfg.tfirst) {
      read_ssdis(p);
      read_seq(p);
    }
    read_template_inputs(p);
  }
}

}  // namespace

void check_later_inputs(Model& m) {
  auto scratch = std::make_unique<Model>();
  try {
    read_ahead(m, *scratch);
  } catch (const RunStop&) {
    // The reason of a stop is the scratch model's last line.
    m.files.last_line = scratch->files.last_line;
    m.files.last_shown = scratch->files.last_shown;
    throw;
  }
}

}  // namespace torvel
