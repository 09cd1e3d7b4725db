// The normal-mode replica-exchange driver: runs, cycles, slots, sweeps and steps in a fixed order,
// so that the order of random draws, and with it the whole run, is fixed by the inputs.
#include "torvel/run/driver.h"

#include <algorithm>   // std::min, std::sort
#include <cerrno>      // errno, ENOENT
#include <cmath>       // std::isfinite
#include <cstdio>      // std::fprintf, std::snprintf, std::remove
#include <filesystem>  // std::filesystem::directory_iterator
#include <string>      // std::string, std::to_string
#include <unistd.h>    // isatty

#include "textio/error.h"
#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/restraints.h"
#include "torvel/lattice/chain.h"
#include "torvel/moves/step.h"
#include "torvel/run/acceptance.h"
#include "torvel/run/checkpoint.h"
#include "torvel/run/clock.h"
#include "torvel/run/end_checks.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/run/report.h"
#include "torvel/run/setup.h"
#include "torvel/core/stop.h"
#include "torvel/run/template_driver.h"
#include "torvel/template/initial.h"
#include "torvel/template/template_output.h"

namespace torvel {

void size_driver_state(DriverState& d, int n_rep) {
  const auto n = static_cast<std::size_t>(n_rep > 0 ? n_rep : 0) + 1;
  d.e_rep.assign(n, 0.0f);
  d.trackn.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) d.trackn[i] = static_cast<int>(i);
  d.nswap_acc.assign(n, 0.0);
  d.nswap_try.assign(n, 0.0);
  d.n_sample.assign(n, 0);
  d.e_sum.assign(n, 0.0f);
  d.e_sum2.assign(n, 0.0f);
  d.esh_sum.assign(n, 0.0f);
}

namespace {

struct BudgetSpent {};

// Outputs of torvel that a run in this directory may have left: trajectories by template index
// and by slot, template statistics and the best fit to the reference.
bool is_run_output(const std::string& name) {
  auto digits_after = [&](std::string_view head, std::string_view tail) {
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
      return false;
    for (std::size_t i = head.size(); i < name.size() - tail.size(); ++i)
      if (name[i] < '0' || name[i] > '9') return false;
    return true;
  };
  if (name == "stick.pdb" || digits_after("trajs", "") || digits_after("trajinfo", ".dat")) return true;
  return name.size() == 7 && name.compare(0, 6, "fort.3") == 0 && name[6] >= '1' && name[6] <= '8';
}

// The outputs this run writes: the trajectories by template index; in normal mode the slot files
// after them and stick.pdb when asked for; in template mode the statistics of every template.
std::vector<std::string> own_outputs(const Model& m) {
  const RunConfig& c = m.cfg;
  std::vector<std::string> own;
  const int last = std::max(c.tfirst, c.tlast);
  for (int k = c.tfirst; k <= last && k <= 999; ++k) {
    own.push_back("trajs" + std::to_string(k));
    if (c.initialinput > 1) own.push_back(trajinfo_name(k));
  }
  if (c.initialinput <= 1) {
    for (int j = c.tlast - c.tfirst + 2; j <= m.drv.nrepfile; ++j)
      if (j >= 1) own.push_back("fort." + std::to_string(30 + j));
    if (c.stick1.m3 == 1) own.emplace_back("stick.pdb");
  }
  return own;
}

}  // namespace

void commit_outputs(Model& m) {
  Files& f = m.files;
  if (f.committed) return;
  if (!m.ckpt.resumed) {
    const std::vector<std::string> own = own_outputs(m);
    std::vector<std::string> stale;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(f.dir, ec)) {
      const std::string name = e.path().filename().string();
      if (is_run_output(name) && std::find(own.begin(), own.end(), name) == own.end()) stale.push_back(name);
    }
    std::sort(stale.begin(), stale.end());
    for (const auto& name : stale)
      if (std::remove(f.path(name).c_str()) != 0 && errno != ENOENT)
        throw textio::WriteError(f.path(name), "remove", errno);
  }
  if (!f.out.is_open()) f.out = open_run_output(m, "out.d");
  f.out.write(f.held);
  f.held.clear();
  f.committed = true;
}

namespace {

void prepare(Model& m) {
  RunConfig& c = m.cfg;
  DriverState& d = m.drv;
  // Template index differences in a wider type: tlast is any integer.
  const long long span = static_cast<long long>(c.tlast) - c.tfirst;
  c.hour_max = c.hour_max / (static_cast<float>(span) + 1.0f);
  d.nrepfile = c.N_rep <= 7 ? c.N_rep : 8;
  if (span + 1 > 99) {
    out_line(m.files, textio::FreeLine() << "Warning: Too many template on the single run.");
    throw RunStop{1};
  }
  if (c.tfirst < 0)
    throw textio::InputError(m.files.in_dd.name(), 7, "template indices tfirst, tlast of 0 or more (record 7)");
  // Inputs read later (starting structures, every template's blocks) are read and checked now, so
  // that bad input stops the run before it cuts any output of an earlier run.
  if (!m.ckpt.resumed) check_later_inputs(m);
  commit_outputs(m);
  m.files.streams.clear();
  m.files.streams.emplace_back();  // stream 0 is not used
  for (int k = c.tfirst; k <= c.tlast; ++k) {
    if (k > 999) {
      out_line(m.files, textio::FreeLine() << "Warning: No.of templates is more than 1000.");
      throw RunStop{1};
    }
    m.files.streams.push_back(open_run_output(m, "trajs" + std::to_string(k)));
  }
}

textio::TextWriter& stream_of_slot(Model& m, int j) {
  Files& f = m.files;
  const auto uj = static_cast<std::size_t>(j);
  if (uj < f.streams.size()) return f.streams[uj];
  if (f.extra_streams.size() <= uj) f.extra_streams.resize(uj + 1);
  textio::TextWriter& w = f.extra_streams[uj];
  if (!w.is_open()) w = open_run_output(m, "fort." + std::to_string(30 + j));
  return w;
}

// One cycle over every slot, coldest first, from slot next_slot on (a resumed run may have done
// the first ones); throws BudgetSpent when the budget check fires. A stop request is taken between
// slots, and a checkpoint may follow the cycle.
void run_cycle(Model& m, BudgetClock& clock, Progress& progress) {
  RunConfig& c = m.cfg;
  DriverState& d = m.drv;
  const int L = c.L;
  for (int it = d.next_slot; it <= c.N_rep; ++it) {
    const auto ui = static_cast<std::size_t>(it);
    m.lad.itemp = it;
    m.lad.t_cur = m.lad.t_rep[ui];
    m.lad.ats_cur = m.lad.ats_rep[ui];
    set_current(m);
    initial_move(m);
    for (int sweep = 0; sweep < c.N_swap; ++sweep)
      for (int step = 0; step < L; ++step) {
        run_step(m);
        ++d.moves_made;
        if (clock.after_move(m)) throw BudgetSpent{};
      }
    record_slot_energy(m, it);
    for (int k = 1; k <= L; ++k) {
      const auto uk = static_cast<std::size_t>(k);
      m.sw2.xr(k, it) = m.chain1.x[uk];
      m.sw2.yr(k, it) = m.chain1.y[uk];
      m.sw2.zr(k, it) = m.chain1.z[uk];
    }
    d.esh_sum[ui] += m.bk.eshortenergy4;
    d.next_slot = it + 1;
    stop_after_slot(m);
  }
  record_energy_statistics(m);
  d.ncycle_real += 1;
  for (int j = 1; j <= d.nrepfile; ++j) {
    textio::TextWriter& w = stream_of_slot(m, j);
    w.write(trajectory_frame(m, j));
  }
  // A cycle's frames reach their files whole before the next cycle starts.
  for (auto& w : m.files.streams) w.flush();
  for (auto& w : m.files.extra_streams) w.flush();
  count_restrains(m);
  exchange_neighbours(m, d.icycle, swap);
  double now = 0.0;
  if (progress.due(now)) {
    std::fprintf(stderr, "%s\n", progress_line(m, now).c_str());
    std::fflush(stderr);
  }
  d.cycle_done = true;
  checkpoint_after_cycle(m);
}

void normal_mode(Model& m) {
  RunConfig& c = m.cfg;
  DriverState& d = m.drv;
  // A resumed run goes on from where drv says it stood: its run, cycle and next slot.
  bool resumed = m.ckpt.resumed;
  if (!resumed) {
    reset_slot_statistics(m);
    d.loaded = false;  // whether a slot was ever loaded into the working chain
    d.run = 0;
  }

  BudgetClock clock;
  Progress progress(d.progress || isatty(2));
  try {
    do {
      if (!resumed) {
        read_initial(m);
        for (int i = 1; i <= c.N_rep; ++i) d.trackn[static_cast<std::size_t>(i)] = i;
        d.icycle = 1;
        d.next_slot = 1;
        d.cycle_done = false;
      }
      if (c.ncycle >= 1) {
        for (;;) {
          if (!(resumed && d.cycle_done)) {
            d.loaded = d.loaded || c.N_rep >= 1;
            run_cycle(m, clock, progress);
          }
          resumed = false;
          if (d.icycle == c.ncycle) break;
          d.icycle += 1;
          d.next_slot = 1;
          d.cycle_done = false;
        }
      }
      resumed = false;
      ++d.run;
    } while (d.run < c.iter);
  } catch (const BudgetSpent&) {
    d.budget_spent = true;
    std::fprintf(stderr, "%s\n", budget_line(m).c_str());
  }

  // End: the working chain in its final state. Without any slot loaded it holds the last grown
  // starting conformation, whose bonds are rebuilt from its positions before the checks.
  if (!d.loaded) rebuild_bonds(m);
  test_neighbor(m);
  test_overlap(m);
  const float e_final = energy_tot(m);
  if (!d.clock_read) d.hour_real = run_hours(m);
  write_report(m, e_final);
  close_files(m.files);
}

}  // namespace

void reset_slot_statistics(Model& m) {
  DriverState& d = m.drv;
  for (auto& v : d.nswap_acc) v = 0.0;
  for (auto& v : d.nswap_try) v = 0.0;
  m.cnt.reset();
  for (auto& v : d.n_sample) v = 0;
  for (auto& v : d.e_sum) v = 0.0f;
  for (auto& v : d.e_sum2) v = 0.0f;
  for (auto& v : d.esh_sum) v = 0.0f;
  d.e_min = 10000.0f;
  d.ncycle_real = 0;
}

void record_slot_energy(Model& m, int it) {
  DriverState& d = m.drv;
  const float e = energy_tot(m);
  // An energy that is no longer a finite number makes every later acceptance, exchange and
  // statistic meaningless: stop rather than write frames and a report of such values.
  if (!std::isfinite(e)) {
    std::fprintf(stderr,
                 "torvel: the energy of slot %d became %s after %d completed cycles; the weights of in.dd or the "
                 "tables give values this run cannot sum in single precision; stopping\n",
                 it, textio::real_text(e).c_str(), d.ncycle_real);
    throw RunStop{1};
  }
  d.e_rep[static_cast<std::size_t>(it)] = e;
  if (e < d.e_min) d.e_min = e;
}

void record_energy_statistics(Model& m) {
  DriverState& d = m.drv;
  for (int i = 1; i <= m.cfg.N_rep; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    d.n_sample[ui] += 1;
    d.e_sum[ui] += d.e_rep[ui];
    d.e_sum2[ui] += d.e_rep[ui] * d.e_rep[ui];
  }
}

void exchange_neighbours(Model& m, int icycle, void (*swap_slots)(Model&, int, int)) {
  const int first = icycle % 2 == 1 ? 2 : 1;
  for (int i = first; i + 1 <= m.cfg.N_rep; i += 2) swap_slots(m, i, i + 1);
}

std::string time_left_text(double seconds) {
  char buf[64];
  if (!(seconds >= 0.0)) return "time left unknown";
  if (seconds < 90.0)
    std::snprintf(buf, sizeof buf, "about %.0f s left", seconds);
  else if (seconds < 5400.0)
    std::snprintf(buf, sizeof buf, "about %.0f min left", seconds / 60.0);
  else
    std::snprintf(buf, sizeof buf, "about %.1f h left", seconds / 3600.0);
  return buf;
}

std::string progress_line(const Model& m, double seconds) {
  const DriverState& d = m.drv;
  const long long total = static_cast<long long>(m.cfg.iter > 1 ? m.cfg.iter : 1) *
                          static_cast<long long>(m.cfg.ncycle > 0 ? m.cfg.ncycle : 0);
  const double budget = static_cast<double>(m.cfg.hour_max) * 3600.0;
  const double tried = m.cnt.ntry_rep[1], accepted = m.cnt.nacc_rep[1];
  // Every cycle costs the same sweeps, so the cycles left take what the cycles done took each,
  // unless the budget ends the run first.
  double left = -1.0;
  if (d.ncycle_real > 0)
    left = std::min(seconds / d.ncycle_real * static_cast<double>(total - d.ncycle_real),
                    std::max(budget - seconds, 0.0));
  char buf[320];
  std::snprintf(buf, sizeof buf,
                "torvel: cycle %d of %lld, processor time %.1f s of %.1f s, %s, lowest energy %.1f, "
                "slot 1 acceptance %.3f",
                d.ncycle_real, total, seconds, budget, time_left_text(left).c_str(), static_cast<double>(d.e_min),
                tried > 0.0 ? accepted / tried : 0.0);
  return buf;
}

std::string budget_line(const Model& m) {
  const long long total = static_cast<long long>(m.cfg.iter) * static_cast<long long>(m.cfg.ncycle);
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "torvel: the processor-time budget (%.4g h) ended the run after %d of %lld cycles; "
                "the report covers the completed cycles",
                static_cast<double>(m.cfg.hour_max), m.drv.ncycle_real, total);
  return buf;
}

void run_simulation(Model& m) {
  prepare(m);
  if (m.cfg.initialinput > 1) {
    template_simulation(m);
    return;
  }
  normal_mode(m);
}

}  // namespace torvel
