// term_energies: the energy of one conformation of a run directory, term by term. Each term is the
// change of the total energy when its weight alone is set to zero, so the numbers are what the
// run's in.dd weights make of them; the conformation is the first starting structure as the run
// places it on the lattice, or frame N of a trajectory file (positions in Angstrom, put back on the
// lattice by dividing by 0.87).
#include <cmath>       // std::lround
#include <cstdio>      // std::printf, std::fprintf
#include <exception>   // std::exception
#include <fstream>     // std::ifstream
#include <string>      // std::string

#include "tools/run_inputs.h"
#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/terms.h"
#include "torvel/lattice/chain.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/template/initial.h"

namespace {

void load_frame(torvel::Model& m, const std::string& path, int frame) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  const int L = m.cfg.L;
  std::string line;
  for (int f = 0; f <= frame; ++f) {
    if (!std::getline(in, line)) throw std::runtime_error(path + ": no frame " + std::to_string(frame));
    for (int i = 1; i <= L; ++i) {
      if (!std::getline(in, line)) throw std::runtime_error(path + ": frame cut short");
      if (f < frame) continue;
      const auto u = static_cast<std::size_t>(i);
      m.chain1.x[u] = static_cast<int>(std::lround(std::stod(line.substr(0, 10)) / 0.87));
      m.chain1.y[u] = static_cast<int>(std::lround(std::stod(line.substr(11, 10)) / 0.87));
      m.chain1.z[u] = static_cast<int>(std::lround(std::stod(line.substr(22, 10)) / 0.87));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: term_energies RUNDIR [TRAJECTORY FRAME]\n");
    return 2;
  }
  try {
    torvel::Model m;
    tablegen::load_run(m, argv[1]);  // reads the run without touching its out.d
    torvel::set_current(m);
    if (argc == 4) {
      load_frame(m, argv[2], std::stoi(argv[3]));
      torvel::rebuild_bonds(m);
    }
    torvel::initial_move(m);
    auto& c = m.cfg;
    const float total = torvel::energy_tot(m);
    std::printf("%-26s %10.1f\n", "total", total);
    std::printf("%-26s %10d  (target %.1f)\n", "contacts", m.bk.n_cont0, static_cast<double>(c.ncont_ref));
    for (const torvel::WeightedTerm& t : torvel::kWeightedTerms) {
      float& w = t.weight(c);
      const float keep = w;
      w = 0.0f;
      torvel::derive_restraint_weights(c);
      const float without = torvel::energy_tot(m);
      w = keep;
      torvel::derive_restraint_weights(c);
      std::printf("%-26s %10.1f\n", t.name, static_cast<double>(total - without));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "term_energies: %s\n", e.what());
    return 1;
  }
  return 0;
}
