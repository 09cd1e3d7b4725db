// The template-mode driver: templates, cycles, slots, sweeps and steps in a fixed order, so that
// the order of random draws, and with it every template's decoys, is fixed by the inputs.
#include "torvel/run/template_driver.h"

#include <algorithm>  // std::max, std::min
#include <cstdio>     // std::fprintf, std::snprintf
#include <string>     // std::string
#include <unistd.h>   // isatty
#include <vector>     // std::vector

#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/centroid_restraint.h"
#include "torvel/energy/restraints.h"
#include "torvel/moves/fragment_moves.h"
#include "torvel/moves/step.h"
#include "torvel/run/checkpoint.h"
#include "torvel/run/clock.h"
#include "torvel/run/config.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/run/template_report.h"
#include "torvel/template/build.h"
#include "torvel/template/decoy_metrics.h"
#include "torvel/template/decoys.h"
#include "torvel/template/info.h"
#include "torvel/template/replicas.h"
#include "torvel/template/selection.h"
#include "torvel/template/template_output.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

// Sweeps between two updates of the centroid restraint: it is updated when the count exceeds this.
constexpr int kSweepsPerUpdate = 9;

}  // namespace

int sweep_count(int icycle, int half, int N_swap, int tmpuse, int n_sweep) {
  if (icycle >= half) return n_sweep;
  if (tmpuse == 1) {
    const float q = static_cast<float>(icycle) / static_cast<float>(half);
    return std::max(1, static_cast<int>(static_cast<float>(N_swap) * (q * q)));
  }
  return std::max(12, (icycle * N_swap) / half);
}

void fragment_cadence(Model& m) {
  const int mode = m.cfg.initialinput;
  if (mode == 3) return;
  DriverState& d = m.drv;
  TemplateRecords& t = m.tpl;
  d.n_local += 1;
  if (d.n_local < t.n_local_per_bulk || t.n_frozen_pieces < 1) return;
  const int p = static_cast<int>(static_cast<float>(t.n_frozen_pieces) * aranzy(m.rng)) + 1;
  t.cur_piece = p;
  d.n_local = 0;
  if (mode >= 6) return;
  // Which end of the chain the piece holds, if any, picks the variant of the move.
  const int where = t.fp_start[at(p)] == 1 ? 0 : t.fp_end[at(p)] == m.cfg.L ? 2 : 1;
  using Move = void (*)(Model&);
  static constexpr Move kTran[3] = {tran_n, tran_m, tran_c};
  static constexpr Move kTrot[3] = {trot_n, trot_m, trot_c};
  static constexpr Move kDefo[3] = {defo_n, defo_m, defo_c};
  if (mode == 2) {
    kTrot[where](m);
  } else if (mode == 4) {
    kTran[where](m);
  } else if (mode == 5) {
    if (aranzy(m.rng) <= 0.5f) {
      t.e_defo = 1;
      kDefo[where](m);
    } else {
      t.e_defo = 3;
      kTrot[where](m);
    }
  }
}

bool sample_slot(Model& m, int itemp, BudgetClock& clock) {
  DriverState& d = m.drv;
  m.lad.itemp = itemp;
  m.lad.t_cur = m.lad.t_rep[at(itemp)];
  m.lad.ats_cur = m.lad.ats_rep[at(itemp)];
  set_current_rs(m);
  initial_move(m);
  const int n_mov = m.start.n_mov;
  for (int sweep = 0; sweep < d.n_sweep; ++sweep) {
    d.n_since_update += 1;
    if (d.n_since_update > kSweepsPerUpdate) {
      disrestr_update(m);
      d.n_since_update = 0;
    }
    for (int step = 0; step < n_mov; ++step) {
      run_template_step(m);
      fragment_cadence(m);
      ++d.moves_made;
      if (clock.after_move(m, d.t0)) return false;
    }
  }
  record_slot_energy(m, itemp);
  store_current_rs(m);
  return true;
}

void collect_cycle_decoys(Model& m, int icycle) {
  const int L = m.cfg.L;
  const TemplateInfo& ti = m.tinfo;
  const HbPairs hb{ti.n_hb, ti.hb_i, ti.hb_j, ti.hb_dist};
  // Positions of the replica examined, lattice units: lattice points of movable residues, the
  // positions off the lattice of frozen ones.
  std::vector<Vec3>& pos = m.dcy.examined;
  pos.assign(at(L) + 1, Vec3{});
  for (int k = 1; k <= m.drv.nrepfile; ++k) {
    for (int i = 1; i <= L; ++i) {
      if (m.chainm.movable[at(i)] < 0)
        pos[at(i)] = m.trep.exr(i, k);
      else
        pos[at(i)] = {static_cast<float>(m.sw2.xr(i, k)), static_cast<float>(m.sw2.yr(i, k)),
                      static_cast<float>(m.sw2.zr(i, k))};
    }
    const float rmsd = ezyrmsd(pos, ti.ref_xyz, ti.rms_first, ti.rms_last, m.dcy.fit);
    collect_decoy(m, Examined{rmsd, pos, m.drv.e_rep[at(k)], icycle}, hb);
  }
}

namespace {

// Processor seconds left, estimated from the sweeps: a template's sweeps per cycle ramp up over
// its first half, so what is left is the sweeps of the cycles left in this template and of the
// templates after it, at the rate this template's sweeps took, each template capped by its budget.
double template_time_left(const Model& m, int icycle, double seconds) {
  const RunConfig& c = m.cfg;
  const int half = c.ncycle / 2;
  const double spent = seconds - static_cast<double>(m.drv.t0) * 3600.0;
  const double budget = static_cast<double>(c.hour_max) * 3600.0;
  double done = 0.0, rest = 0.0;
  // This template's plan from its first cycle: the count carried in from the template before is
  // kept only when half is 1 or less, and then it is the current count.
  int n = m.drv.n_sweep;
  for (int cyc = 1; cyc <= c.ncycle; ++cyc) {
    n = sweep_count(cyc, half, c.N_swap, c.tmpuse, n);
    (cyc <= icycle ? done : rest) += n;
  }
  if (!(done > 0.0) || !(spent > 0.0)) return -1.0;
  const double per_sweep = spent / done;
  double left = std::min(rest * per_sweep, std::max(budget - spent, 0.0));
  for (int t = c.tmpuse + 1; t <= c.tlast; ++t) {
    double sweeps = 0.0;
    for (int cyc = 1; cyc <= c.ncycle; ++cyc) {
      n = sweep_count(cyc, half, c.N_swap, t, n);
      sweeps += n;
    }
    left += std::min(sweeps * per_sweep, budget);
  }
  return left;
}

std::string template_progress_line(const Model& m, int icycle, double seconds) {
  const RunConfig& c = m.cfg;
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "torvel: template %d (%d of %d), cycle %d of %d, processor time %.1f s (%.1f s of %.1f s for "
                "this template), %s, lowest energy %.1f, decoys %d",
                c.tmpuse, c.tmpuse - c.tfirst + 1, c.tlast - c.tfirst + 1, icycle, c.ncycle, seconds,
                seconds - static_cast<double>(m.drv.t0) * 3600.0, static_cast<double>(c.hour_max) * 3600.0,
                time_left_text(template_time_left(m, icycle, seconds)).c_str(), static_cast<double>(m.drv.e_min),
                m.dcy.ndcy);
  return buf;
}

std::string template_budget_line(const Model& m) {
  char buf[320];
  std::snprintf(buf, sizeof buf,
                "torvel: the processor-time budget (%.4g h per template) ended template %d after %d of %d "
                "cycles; its decoys come from the completed cycles",
                static_cast<double>(m.cfg.hour_max), m.cfg.tmpuse, m.drv.ncycle_real, m.cfg.ncycle);
  return buf;
}

// One template from its set-up to its report; a resumed run takes the template up where drv says
// it stood (its cycle and next slot), with its set-up and records restored.
void run_template(Model& m, BudgetClock& clock, Progress& progress, bool resumed) {
  RunConfig& c = m.cfg;
  DriverState& d = m.drv;
  if (!resumed) {
    read_struc_info(m);
    reset_decoys(m.dcy, c.L, c.n_bins, c.bin_width);
    template_initial(m);

    reset_slot_statistics(m);
    m.tpl.n_defo_acc.fill(0);
    m.tpl.defo_rmsd_sum.fill(0.0f);
    d.n_local = 0;
    d.n_since_update = 0;
    d.clock_read = false;
  }

  const int half = c.ncycle / 2;
  for (int icycle = resumed ? d.icycle : 1; icycle <= c.ncycle; ++icycle) {
    const bool taken_up = resumed && icycle == d.icycle;
    if (taken_up && d.cycle_done) continue;
    d.icycle = icycle;
    if (!taken_up) {
      d.n_sweep = sweep_count(icycle, half, c.N_swap, c.tmpuse, d.n_sweep);
      d.next_slot = 1;
      d.cycle_done = false;
    }
    bool spent = false;
    for (int it = d.next_slot; it <= c.N_rep && !spent; ++it) {
      spent = !sample_slot(m, it, clock);
      if (!spent) {
        d.next_slot = it + 1;
        stop_after_slot(m);
      }
    }
    if (spent) {
      d.budget_spent = true;
      std::fprintf(stderr, "%s\n", template_budget_line(m).c_str());
      break;
    }
    record_energy_statistics(m);
    collect_cycle_decoys(m, icycle);
    exchange_neighbours(m, icycle, swap_rs);
    d.ncycle_real += 1;
    double now = 0.0;
    if (progress.due(now)) {
      std::fprintf(stderr, "%s\n", template_progress_line(m, icycle, now).c_str());
      std::fflush(stderr);
    }
    d.cycle_done = true;
    checkpoint_after_cycle(m);
  }

  const int n_hb = m.tinfo.n_hb;
  select_decoys(m, n_hb);
  write_template_decoys(m, n_hb);
  const float e_final = energy_tot(m);
  const float hour_real = (d.clock_read ? d.hour_real : run_hours(m)) - d.t0;
  std::vector<float> defo_count(m.tpl.n_defo_acc.size());
  for (std::size_t i = 0; i < defo_count.size(); ++i) defo_count[i] = static_cast<float>(m.tpl.n_defo_acc[i]);
  write_template_report(m, e_final, DefoSamples{m.tpl.defo_rmsd_sum, defo_count}, hour_real);
}

}  // namespace

void template_simulation(Model& m) {
  RunConfig& c = m.cfg;
  DriverState& d = m.drv;
  check_template_length(m);
  bool resumed = m.ckpt.resumed;
  if (!resumed) {
    size_template_mode(m);
    set_bin_edges(m.dcy, c.L, c.bin_width);
    d.n_sweep = 0;
    d.t0 = 0.0f;
  }
  if (c.ncycle <= 3 && !resumed)
    std::fprintf(stderr,
                 "torvel: ncycle %d (in.dd) is 3 or less: template mode then sets no sweep count, so the first "
                 "template makes no moves and every template keeps its starting chain\n",
                 c.ncycle);

  BudgetClock clock;
  Progress progress(d.progress || isatty(2));
  for (;;) {
    run_template(m, clock, progress, resumed);
    resumed = false;
    if (c.tmpuse >= c.tlast) break;
    c.tmpuse += 1;
    d.t0 = run_hours(m);
    read_ssdis(m);
    read_seq(m);
  }
  write_ending_time(m);
}

}  // namespace torvel
