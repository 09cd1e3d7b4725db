// The Model-level entry points that do more than hand views on: report lines of the set-up and
// the loading of a slot.
#include "torvel/run/views.h"

#include "textio/writer.h"
#include "torvel/core/stop.h"
#include "torvel/lattice/two_bond.h"

namespace torvel {

void prepare_vectors(Lattice& lat, Files& files) {
  const VectorSetSummary v = prepare_vectors(lat);
  out_line(files, textio::FreeLine() << "n1_all=" << v.n << "  <vr>=" << v.mean_length);
}

void prepare_move2(Model& m) {
  TwoBond& t = m.mov2;
  build_two_bond(t, m.lat);
  out_line(m.files, textio::FreeLine() << "maximum of Np2(i,j)=" << t.max_np2 << t.max_w2c);
  out_line(m.files, textio::FreeLine() << "number of possible pair=" << t.n_pairs);
  out_line(m.files, textio::FreeLine() << "sum of Np2(i,j), total memory=" << t.sum_np2);
}

void initial_move(Model& m) {
  get_vvv(m);
  EnergyView ev = energy_view(m);
  commit_whole_chain(ev);
}

void read_quarsi3(Model& m) { read_quarsi3(m.tab, m.files.quasi3, m.files.path(kPairTableFile), m.cfg, m.seq); }

void read_ssdis(Model& m) {
  const int tmpuse = m.cfg.tmpuse;
  size_restraints(m.rst, m.cfg.L);
  const SsdisBlock b = read_ssdis(m.files.ssdis, tmpuse, m.files.quiet);
  m.rst.nsdis = b.n;
  out_line(m.files, textio::FreeLine() << "nsdis=" << b.n);
  if (tmpuse <= 0) return;  // no block in hand: no restraints
  if (b.index != tmpuse) {
    out_and_stdout(m.files, textio::FreeLine() << "Error in reading template ssdis!");
    throw RunStop{1};
  }
  set_partners(m.rst, b, m.files.ssdis, m.cfg.L);
}

}  // namespace torvel
