// The per-template report in out.d, sharing the rows of the normal-mode move and exchange tables.
#include "torvel/run/template_report.h"

#include "textio/writer.h"
#include "torvel/run/model.h"
#include "torvel/run/report.h"

namespace torvel {

void write_template_report(Model& m, float e_final, const DefoSamples& defo, float hour_real) {
  const RunConfig& c = m.cfg;
  DriverState& d = m.drv;
  const Counters& n = m.cnt;
  auto line = [&](std::string_view s) { out_line(m.files, s); };
  using textio::FreeLine;

  write_template_move_table(m);

  line("");
  line(FreeLine() << "RS-->------------ E_final, Na_swap/Nt_swap ---------");
  line(FreeLine() << "i  T(i) final_E(i)  Nsa(i)  Nst(i)  Nsa(i)/Nst(i)");
  for (int i = 1; i <= c.N_rep; ++i) line(exchange_table_row(m, i, 10));
  line(FreeLine() << "E_final=" << e_final);

  line("");
  line(FreeLine() << "RS---------- <energy>, Na(i)/Nt(i) ----------------");
  line(FreeLine() << "i_rep   T    <E>   <RMSD>   c   Na   Nt   Na/Nt");
  for (int i = 1; i <= c.N_rep; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const float cnt = static_cast<float>(d.n_sample[ui]);
    // In place: from here on, e_sum and e_sum2 hold slot i's mean energy and mean square over its
    // n_sample samples.
    d.e_sum[ui] = d.e_sum[ui] / cnt;
    d.e_sum2[ui] = d.e_sum2[ui] / cnt;
    const float mean = d.e_sum[ui], sq = d.e_sum2[ui];
    const float t = m.lad.t_rep[ui];
    // The small addend keeps a slot with no deformation samples from dividing by zero: a sum of 0
    // over a count of 0 gives a mean of 0.
    const float defo_mean = defo.sum[ui] / (defo.count[ui] + 0.00001f);
    // Variance of the energy over T squared; e.g. mean -100, mean square 10100 and T 2 give (10100
    // - 10000) / 4 = 25.
    const float fluct = (sq - mean * mean) / (t * t);
    // Accepted over tried moves with the same guard, so a slot never tried shows 0 rather than a
    // division by zero.
    const float acc = static_cast<float>(n.nacc_rep[ui]) / (static_cast<float>(n.ntry_rep[ui]) + 0.00001f);
    line(textio::fixed_int(i, 4) + textio::fixed_real(t, 7, 2) + textio::fixed_real(mean, 10, 1) +
         textio::fixed_real(defo_mean, 8, 3) + textio::fixed_real(fluct, 8, 1) +
         textio::fixed_real(n.nacc_rep[ui], 12, 1) + textio::fixed_real(n.ntry_rep[ui], 12, 1) +
         textio::fixed_real(acc, 11, 6));
  }
  line(FreeLine() << "E_min=" << d.e_min);

  line("");
  line(FreeLine() << "ncycle_max=" << c.ncycle);
  // ncycle_real counts the cycles the driver completed; a budget stop leaves the cycle loop before
  // that count is raised.
  line(FreeLine() << "ncycle_real=" << d.ncycle_real);
  line("");
  line(FreeLine() << "hour_max=" << c.hour_max);
  line(FreeLine() << "hour_real=" << hour_real);
  line("");
}

void write_ending_time(Model& m) {
  out_and_stdout(m.files, textio::FreeLine() << "ending time:" << textio::local_time24());
}

}  // namespace torvel
