// Reading a run directory as torvel does at start, without its report file.
#include "tools/run_inputs.h"

#include "torvel/run/model.h"
#include "torvel/run/setup.h"

namespace tablegen {

void load_run(torvel::Model& m, const std::string& dir) {
  // torvel's opening of the file set and its set-up after the starting-time line; out.d is left
  // closed, so the set-up's report lines are only held.
  torvel::open_files(m.files, dir);
  torvel::read_in_dd(m.files.in_dd, m.cfg);
  torvel::adjust_after_in_dd(m.cfg);
  torvel::set_up_run(m);

  // The start of the first run: the starting structures in the slots (which also puts every
  // residue on the lattice), each slot tracking its own, slot 1 in hand.
  torvel::read_initial(m);
  for (int i = 1; i <= m.cfg.N_rep; ++i) m.drv.trackn[static_cast<std::size_t>(i)] = i;
  m.lad.itemp = 1;
}

}  // namespace tablegen
