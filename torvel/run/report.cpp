// Trajectory frames, the final report and stick.pdb. Lattice coordinates become Angstrom by one
// single-precision multiplication by 0.87; ratios of counters are single-precision divisions.
#include "torvel/run/report.h"

#include "textio/writer.h"
#include "torvel/run/model.h"

namespace torvel {

namespace {

// Lattice units to Angstrom: a coordinate of 10 becomes 8.7.
constexpr float kToAngstrom = 0.87f;

// Both counters are narrowed to float before dividing, so the quotient is single-precision;
// callers test the divisor first.
float ratio(double a, double b) { return static_cast<float>(a) / static_cast<float>(b); }

}  // namespace

void append_coordinate_record(std::string& f, float x, float y, float z) {
  f += textio::fixed_real(x, 10, 3);
  f += ' ';
  f += textio::fixed_real(y, 10, 3);
  f += ' ';
  f += textio::fixed_real(z, 10, 3);
  f += '\n';
}

std::string move_table_row(const Model& m, int k) {
  const Counters& n = m.cnt;
  const auto uk = static_cast<std::size_t>(k);
  std::string r = textio::fixed_int(k, 4) + textio::fixed_text(m.cfg.movename[uk], 9) +
                  textio::fixed_real(n.nacc_type[uk], 15, 1) + textio::fixed_real(n.ntry_type[uk], 15, 1);
  // The ratio column is added only after more than one attempt, so a type tried 0 or 1 times ends
  // at its counts and never divides by zero.
  if (n.ntry_type[uk] > 1.0) r += textio::fixed_real(ratio(n.nacc_type[uk], n.ntry_type[uk]), 11, 6);
  return r;
}

std::string exchange_table_row(const Model& m, int i, int energy_width) {
  const DriverState& d = m.drv;
  const auto ui = static_cast<std::size_t>(i);
  std::string r = textio::fixed_int(i, 4) + textio::fixed_real(m.lad.t_rep[ui], 7, 2) +
                  textio::fixed_real(d.e_rep[ui], energy_width, 1) + textio::fixed_real(d.nswap_acc[ui], 15, 1) +
                  textio::fixed_real(d.nswap_try[ui], 15, 1);
  if (d.nswap_try[ui] > 1.0) r += textio::fixed_real(ratio(d.nswap_acc[ui], d.nswap_try[ui]), 11, 6);
  return r;
}

std::string trajectory_frame(const Model& m, int j) {
  const int L = m.cfg.L;
  const DriverState& d = m.drv;
  std::string f;
  // Each coordinate record is 33 characters with its newline; this is only reserved capacity, and
  // the string grows if the estimate falls short.
  f.reserve(static_cast<std::size_t>(L + 1) * 34);
  // Header of a frame: chain length, the slot's last recorded energy, completed cycles over all
  // runs and the cycle within the run.
  f += textio::fixed_int(L, 8);
  f += ' ';
  f += textio::fixed_real(d.e_rep[static_cast<std::size_t>(j)], 10, 1);
  f += textio::fixed_int(d.ncycle_real, 8);
  f += textio::fixed_int(d.icycle, 8);
  f += '\n';
  for (int k = 1; k <= L; ++k)
    append_coordinate_record(f, static_cast<float>(m.sw2.xr(k, j)) * kToAngstrom,
                             static_cast<float>(m.sw2.yr(k, j)) * kToAngstrom,
                             static_cast<float>(m.sw2.zr(k, j)) * kToAngstrom);
  return f;
}

void write_stick_pdb(const Model& m) {
  textio::TextWriter w(m.files.path("stick.pdb"));
  for (int i = 1; i <= m.cfg.L; ++i) {
    const auto& p = m.bk.best_xyz[static_cast<std::size_t>(i)];
    std::string r = "ATOM  ";
    // Record layout: "ATOM  ", serial in 5 columns, "  CA  ", residue name, residue number in 6
    // columns, four blanks, then three coordinates of 8 columns and 3 decimals.
    r += textio::fixed_int(i, 5);
    r += "  CA  ";
    r += m.seq.aminoacid[static_cast<std::size_t>(i)];
    r += textio::fixed_int(i, 6);
    r += "    ";
    for (float v : p) r += textio::fixed_real(v * kToAngstrom, 8, 3);
    w.line(r);
  }
  w.line(textio::FreeLine() << "TER");
  w.close();
}

void write_move_rows(Model& m, int last_type) {
  // Starting at 2, type 1 never appears in the table.
  for (int k = 2; k <= last_type; ++k) out_line(m.files, move_table_row(m, k));
}

void write_template_move_table(Model& m) {
  out_line(m.files, "");
  out_line(m.files, textio::FreeLine() << "RS-->i_move   move   Na(i)  Nt(i)   Na(i)/Nt(i)");
  write_move_rows(m, kLastTemplateMove);
}

void write_report(Model& m, float e_final) {
  Files& f = m.files;
  const RunConfig& c = m.cfg;
  const DriverState& d = m.drv;
  const Counters& n = m.cnt;
  auto line = [&](std::string_view s) { out_line(f, s); };
  using textio::FreeLine;

  line(FreeLine() << "E_final=" << e_final);
  line("");

  // Restraint statistics: averages per sampled conformation and satisfied/tried ratios.
  const auto& cr = m.rst.countres;
  const auto& cr1 = m.rst.countres1;
  // Divisor of every average below: countres1 member 5, taken as the count of sampled
  // conformations.
  const float S = static_cast<float>(cr1[5]);
  struct Group {
    const char *s_label, *t_label, *r_label;
    int s, t;
  };
  const Group groups[] = {
      {"<s_comb>=", "<t_comb>=", "s_comb/t_comb=", cr[4], cr[1]},
      {"<s_dist>=", "<t_dist>=", "s_dist/t_dist=", cr[5], cr[2]},
      {"<s_distL>=", "<t_distL>=", "s_distL/t_distL=", cr1[4], cr1[2]},
      {"<s_combCA>=", "<t_combCA>=", "s_combCA/t_combCA=", cr[6], cr[3]},
      {"<s_combCA8>=", "<t_combCA8>=", "s_combCA8/t_combCA8=", cr1[3], cr1[1]},
  };
  for (const Group& g : groups) {
    const float s = static_cast<float>(g.s), t = static_cast<float>(g.t);
    line(FreeLine() << g.s_label << s / S);
    line(FreeLine() << g.t_label << t / S);
    // Adding 0.001 keeps the ratio finite when nothing was tried: s = 0 and t = 0 give 0 rather
    // than a division by zero.
    line(FreeLine() << g.r_label << s / (t + 0.001f));
    line("");
  }

  // Only with stick1 member 3 equal to 1 are the RMSD lines written and stick.pdb created.
  if (c.stick1.m3 == 1) {
    line(FreeLine() << "------- RMSD to templates ------------");
    line(FreeLine() << "rmsd_min0=" << m.bk.rmsd_min0 * kToAngstrom);
    line(FreeLine() << "icycle0=" << m.bk.icycle0);
    line(FreeLine() << "itemp0=" << m.bk.itemp0);
    write_stick_pdb(m);
  }

  line("");
  line(FreeLine() << "i_move    move   Na(i)  Nt(i)   Na(i)/Nt(i)");
  write_move_rows(m, kLastNormalMove);

  line("");
  line(FreeLine() << "-------------- E_final, Na_swap/Nt_swap ---------");
  line(FreeLine() << "i  T(i) final_E(i)  Nsa(i)  Nst(i)  Nsa(i)/Nst(i)");
  for (int i = 1; i <= c.N_rep; ++i) line(exchange_table_row(m, i, 8));

  line("");
  line(FreeLine() << "------------ <energy>, Na(i)/Nt(i) ----------------");
  line(FreeLine() << "i_rep  T   <E>   NNa(i_temp)  NNt(i_temp)  Na/Nt           <ESHORT12>");
  for (int i = 1; i <= c.N_rep; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const float cnt = static_cast<float>(d.n_sample[ui]);
    const float mean = d.e_sum[ui] / cnt;
    const float sq = d.e_sum2[ui] / cnt;
    const float t = m.lad.t_rep[ui];
    // Variance of the slot's energy over T squared: mean 2, mean square 5 and T = 1 give 1.
    const float fluct = (sq - mean * mean) / (t * t);
    std::string r = textio::fixed_int(i, 4) + textio::fixed_real(t, 7, 2) + textio::fixed_real(mean, 8, 1) +
                    textio::fixed_real(fluct, 15, 3) + textio::fixed_real(n.nacc_rep[ui], 12, 1) +
                    textio::fixed_real(n.ntry_rep[ui], 12, 1);
    // Acceptance ratio and the mean reference-distance sum appear only after more than one
    // attempt.
    if (n.ntry_rep[ui] > 1.0) {
      r += textio::fixed_real(ratio(n.nacc_rep[ui], n.ntry_rep[ui]), 11, 6);
      r += textio::fixed_real(d.esh_sum[ui] / cnt, 8, 1);
    }
    line(r);
  }
  line(FreeLine() << "E_min=" << d.e_min);

  // The product is taken in long long so that large iter and ncycle cannot overflow int.
  const long long ncycle_max = static_cast<long long>(c.iter) * static_cast<long long>(c.ncycle);
  const std::string ending = textio::local_time24();
  const std::string closing[] = {
      "",
      (FreeLine() << "ncycle_max=" << ncycle_max).str(),
      (FreeLine() << "ncycle_real=" << d.ncycle_real).str(),
      "",
      (FreeLine() << "hour_max=" << c.hour_max).str(),
      (FreeLine() << "hour_real=" << d.hour_real).str(),
      "",
      (FreeLine() << "ending time:" << ending).str(),
  };
  // Each closing line goes to out.d through out_line, which writes nothing while quiet.
  for (const auto& s : closing) line(s);
  std::string std_out;
  // The same lines are joined and reach standard output in a single write.
  for (const auto& s : closing) (std_out += s) += '\n';
  textio::stdout_write(std_out);
}

}  // namespace torvel
