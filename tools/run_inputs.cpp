// Reading a run directory as torvel does at start, without its report file.
#include "tools/run_inputs.h"

#include "torvel/run/model.h"

namespace tablegen {

void load_run(torvel::Model& m, const std::string& dir) {
  using textio::TextReader;
  torvel::Files& f = m.files;
  f.dir = dir;
  // The order of torvel's open_files; out.d is left closed, so the set-up's report lines go nowhere.
  f.contact = TextReader(f.path("contact.comm"));
  f.profile3 = TextReader(f.path("profile3.comm"));
  f.quasi3 = TextReader(f.path("quasi3.comm"));
  f.sidechain = TextReader(f.path("sidechain.comm"));
  f.r13 = TextReader(f.path("r13.comm"));
  f.r14 = TextReader(f.path("r14.comm"));
  f.r14h = TextReader(f.path("r14h.comm"));
  f.r14e = TextReader(f.path("r14e.comm"));
  f.r15 = TextReader(f.path("r15.comm"));
  f.r15h = TextReader(f.path("r15h.comm"));
  f.r15e = TextReader(f.path("r15e.comm"));
  f.seq_stru = TextReader(f.path("seq.stru"));
  f.ssdis = TextReader(f.path("ssdis.dat"));
  f.rmsinp = TextReader(f.path("rmsinp"));
  f.init = TextReader(f.path("init.dat"));
  f.in_dd = TextReader(f.path("in.dd"));

  // The steps of run_setup after its starting-time line, in its order.
  torvel::read_in_dd(f.in_dd, m.cfg);
  torvel::adjust_after_in_dd(m.cfg);
  torvel::set_common(m);
  torvel::read_ssdis(m);
  torvel::read_seq(m);
  torvel::read_centro(m);
  torvel::read_profile(m);
  torvel::read_e13(m);
  torvel::read_e14(m);
  torvel::read_e15(m);
  torvel::read_quarsi3(m);
  torvel::read_concut(m);
  torvel::reset_temperature(m);
  torvel::set_temperature(m);
  torvel::set_ehb(m);
  torvel::prepare_vectors(m.lat, m.files);
  torvel::prepare_neighbors(m.lat);
  torvel::prepare_beta(m);
  torvel::prepare_frg(m);
  torvel::get_acorder(m);
  torvel::set_move_retio(m);
  torvel::prepare_move2(m);

  // The start of the first run: the starting structures in the slots (which also puts every
  // residue on the lattice), each slot tracking its own, slot 1 in hand.
  torvel::read_initial(m);
  for (int i = 1; i <= m.cfg.N_rep; ++i) m.drv.trackn[static_cast<std::size_t>(i)] = i;
  m.lad.itemp = 1;
}

}  // namespace tablegen
