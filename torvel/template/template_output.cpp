// Trajectory frames and the statistics file of a template, in fixed columns.
#include "torvel/template/template_output.h"

#include "textio/writer.h"
#include "torvel/run/model.h"
#include "torvel/run/report.h"
#include "torvel/template/decoys.h"
#include "torvel/core/index.h"

namespace torvel {

std::string trajinfo_name(int tmpuse) { return "trajinfo" + std::to_string(tmpuse) + ".dat"; }

// The reserve is only a capacity hint and the string still grows if the records are longer; the
// header fields are L (width 8), a space, energy (10.1), RMSD (8.3), then bin, i_tr and cycle
// (width 8 each).
std::string decoy_frame(const DecoyStore& s, int b, const KeptDecoy& k) {
  const auto ud = at(k.d);
  std::string f;
  f.reserve(at(s.L + 1) * 34);
  f += textio::fixed_int(s.L, 8);
  f += ' ';
  f += textio::fixed_real(s.energ[ud], 10, 1);
  f += textio::fixed_real(s.dcyrmsd[ud], 8, 3);
  f += textio::fixed_int(b, 8);
  f += textio::fixed_int(k.i_tr, 8);
  f += textio::fixed_int(s.ncycl[ud], 8);
  f += '\n';
  for (const Vec3& p : s.xyz(k.d)) append_coordinate_record(f, p[0], p[1], p[2]);
  return f;
}

std::string decoy_frames(const DecoyStore& s) {
  std::string f;
  for (int b = 0; b < s.n_bins; ++b)
    for (const KeptDecoy& k : s.ndord[at(b)]) f += decoy_frame(s, b, k);
  return f;
}

// The n_dcy and n_all rows run to index n_bins, one column past the bin-number row, and that last
// unlabelled column is the total.
std::string trajinfo_text(const DecoyStore& s, int n_hb) {
  std::string t = "Bin   ";
  for (int b = 0; b < s.n_bins; ++b) t += textio::fixed_int(b, 7);
  t += "\nn_dcy ";
  for (int b = 0; b <= s.n_bins; ++b) t += textio::fixed_int(s.n_dcy[at(b)], 7);
  t += "\nn_all ";
  for (int b = 0; b <= s.n_bins; ++b) t += textio::fixed_int(s.n_all[at(b)], 7);
  t += "\n\n";
  t += (textio::FreeLine() << "No.   i_tr0   i_tr   RMSD   NHBPCT NHOND  SECPCT Alpha Beta").str();
  t += '\n';
  const float hb_den = static_cast<float>(n_hb) + 0.00001f;
  for (int b = 0; b < s.n_bins; ++b) {
    const int kept = s.n_dcy[at(b)];
    // Bins that kept nothing get neither a line nor a row.
    if (kept < 1) continue;
    t += "bin:";
    t += textio::fixed_int(b, 3);
    t += textio::fixed_int(kept, 5);
    t += textio::fixed_real(s.bin_edge[at(b)], 8, 2);
    // With one decoy kept, bin_rmsd_sum was never turned into a mean, so 0 is printed in its
    // place.
    t += textio::fixed_real(kept >= 2 ? s.bin_rmsd_sum[at(b)] : 0.0f, 8, 2);
    t += '\n';
    int j = 0;
    for (const KeptDecoy& k : s.ndord[at(b)]) {
      const auto ud = at(k.d);
      // The first column counts kept decoys within the bin from 1; k.d fills the i_tr0 column and
      // k.i_tr fills the running-number column.
      t += textio::fixed_int(++j, 6);
      t += textio::fixed_int(k.d, 6);
      t += textio::fixed_int(k.i_tr, 6);
      t += textio::fixed_real(s.dcyrmsd[ud], 8, 3);
      // Hydrogen bonds as a percentage of n_hb, using the same small denominator term as the
      // score; for example 25 of 50 prints 50.00.
      t += textio::fixed_real(100.0f * static_cast<float>(s.nhbond[ud]) / hb_den, 8, 2);
      t += textio::fixed_int(s.nhbond[ud], 6);
      t += textio::fixed_real(s.dsec[ud], 8, 2);
      t += textio::fixed_int(s.secdcy[ud][0], 5);
      t += textio::fixed_int(s.secdcy[ud][1], 5);
      t += '\n';
    }
  }
  return t;
}

void write_template_decoys(Model& m, int n_hb) {
  // Template tmpuse maps to stream tmpuse − tfirst + 1; for example tfirst = 3 and tmpuse = 5 use
  // stream 3.
  textio::TextWriter& w = m.files.streams.at(at(m.cfg.tmpuse - m.cfg.tfirst + 1));
  w.write(decoy_frames(m.dcy));
  // Flushed here so the frames reach the trajectory file before the statistics file is written.
  w.flush();
  textio::TextWriter info(m.files.path(trajinfo_name(m.cfg.tmpuse)));
  info.write(trajinfo_text(m.dcy, n_hb));
  info.close();
}

}  // namespace torvel
