// term_table: every frame of normal-mode trajectories of a run, term by term. One row per frame:
// the trajectory (as named), the frame number (from 1), the cycle and the energy of the frame
// header, the program's total energy of the frame (`total`), the sum of in.dd weight x column
// (`sum`, equal to the total up to rounding) and the unweighted column of every weighted term
// (`term_table --terms` lists them with their in.dd weight and table). Tab-separated.
#include <cerrno>     // errno
#include <cstdio>     // std::fprintf, std::snprintf
#include <exception>  // std::exception
#include <filesystem> // std::filesystem::rename
#include <fstream>    // std::ofstream
#include <memory>     // std::make_unique
#include <string>     // std::string
#include <vector>     // std::vector

#include "textio/error.h"
#include "tools/run_inputs.h"
#include "tools/term_table.h"
#include "torvel/lattice/chain.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: term_table RUNDIR [--start] [TRAJECTORY...] [-o OUT.tsv]\n"
               "                                                    frames of RUNDIR's trajectories, term by term;\n"
               "                                                    --start first the starting structure of slot 1\n"
               "                                                    as the run places it on the lattice\n"
               "       term_table --terms                           the columns: name, in.dd record and value of\n"
               "                                                    their weight, table, meaning\n");
  return 2;
}

void append(std::string& out, const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  out += buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--terms") {
    for (const auto& t : tablegen::kTermTable)
      std::printf("%s\t%d\t%d\t%s\t%s\n", t.name, t.record, t.value, t.table[0] ? t.table : "-", t.what);
    return 0;
  }
  std::string out_path;
  for (std::size_t k = 0; k < args.size(); ++k)
    if (args[k] == "-o") {
      if (k + 1 >= args.size()) return usage();
      out_path = args[k + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(k), args.begin() + static_cast<std::ptrdiff_t>(k + 2));
      break;
    }
  bool start = false;
  for (std::size_t k = 1; k < args.size(); ++k)
    if (args[k] == "--start") {
      start = true;
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(k));
      break;
    }
  if (args.size() < (start ? 1u : 2u) || args[0].empty() || args[0][0] == '-') return usage();
  try {
    auto m = std::make_unique<torvel::Model>();
    tablegen::load_run(*m, args[0]);
    tablegen::TermEvaluator ev(*m);
    const int L = m->cfg.L;

    std::string text = "traj\tframe\tcycle\tenergy\ttotal\tsum";
    for (const auto& t : tablegen::kTermTable) text += std::string("\t") + t.name;
    text += "\n";
    std::vector<double> col;
    const auto row = [&](const std::string& traj, int frame, int cycle, double energy, float total) {
      double sum = 0.0;
      for (int k = 0; k < tablegen::kTermColumns; ++k) sum += ev.weight(k) * col[static_cast<std::size_t>(k)];
      text += traj + "\t" + std::to_string(frame) + "\t" + std::to_string(cycle);
      append(text, "\t%.1f", energy);
      append(text, "\t%.4f", static_cast<double>(total));
      append(text, "\t%.4f", sum);
      for (double v : col) append(text, "\t%.4f", v);
      text += "\n";
    };
    if (start) {
      // Slot 1's starting structure, loaded as the first cycle loads it; its energy is the total.
      torvel::set_current(*m);
      const float total = ev.evaluate(col);
      row("start", 0, 0, static_cast<double>(total), total);
    }
    for (std::size_t a = 1; a < args.size(); ++a) {
      tablegen::TrajectoryReader in(args[a], L);
      double energy = 0.0;
      int cycle = 0;
      while (in.next(m->chain1.x, m->chain1.y, m->chain1.z, energy, cycle)) {
        torvel::rebuild_bonds(*m);
        for (int i = 1; i < L; ++i)
          if (m->chain1.ivec[static_cast<std::size_t>(i)] == 0)
            throw textio::InputError(args[a], 0,
                                     "frame " + std::to_string(in.frame()) + ": a lattice chain (residues " +
                                         std::to_string(i) + " and " + std::to_string(i + 1) +
                                         " are not one bond vector apart)");
        const float total = ev.evaluate(col);
        row(args[a], in.frame(), cycle, energy, total);
      }
    }
    if (out_path.empty()) {
      if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw textio::WriteError("standard output", "write", errno);
    } else {
      // Written whole under a temporary name, then renamed: a table is never left half-written.
      const std::string tmp = out_path + ".tmp";
      {
        std::ofstream f(tmp, std::ios::binary);
        f << text;
        f.flush();
        if (!f) throw textio::WriteError(tmp, "write", errno);
      }
      std::filesystem::rename(tmp, out_path);
    }
  } catch (const textio::InputError& e) {
    std::fprintf(stderr, "term_table: %s\n", e.what());
    return 2;
  } catch (const textio::WriteError& e) {
    std::fprintf(stderr, "term_table: %s\n", e.what());
    return 4;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "term_table: %s\n", e.what());
    return 1;
  }
  return 0;
}
