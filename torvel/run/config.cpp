// Reading in.dd, rmsinp and seq.stru, and the values set_common derives from them.
#include "torvel/run/config.h"

#include <cstdio>  // std::fprintf
#include <limits>  // std::numeric_limits

#include "textio/writer.h"
#include "torvel/energy/tables.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/core/stop.h"
#include "torvel/moves/move_mix.h"
#include "torvel/template/decoys.h"

namespace torvel {

namespace {
// Largest chain the program accepts: every per-residue and per-pair table is sized from L, and the
// pair tables grow as L squared.
constexpr int kMaxLength = 5000;
}  // namespace

namespace {

// Values of in.dd that size storage or bound loops, checked against what the program can honour
// so that no arithmetic on them overflows. Values only template mode uses are checked only there.
void check_in_dd_ranges(const std::string& file, const std::array<int, 21>& line, const RunConfig& c) {
  constexpr long long kIntMax = std::numeric_limits<int>::max();
  auto need = [&](int rec, const std::string& what, long long v, long long lo, long long hi) {
    if (v >= lo && v <= hi) return;
    throw textio::InputError(file, line[static_cast<std::size_t>(rec)],
                             "record " + std::to_string(rec) + ": " + what + " in " + std::to_string(lo) + ".." +
                                 std::to_string(hi) + ", found " + std::to_string(v));
  };
  need(2, "N_rep, the number of replicas,", c.N_rep, 1, kIntMax);
  // Cycles over all runs are counted in an int; a run is made even when iter is 0 or less.
  const long long runs = c.iter > 1 ? c.iter : 1;
  const long long cycles = c.ncycle > 0 ? c.ncycle : 0;
  need(2, "ncycle times iter, the cycles of the whole simulation,", runs * cycles, 0, kIntMax);
  need(6, "per_bin (it is doubled)", c.per_bin, -(1LL << 30), (1LL << 30) - 1);
  need(7, "tfirst, the first template index,", c.tfirst, 0, kIntMax);
  if (c.initialinput > 1) {
    const long long sweeps = c.N_swap < 0 ? -static_cast<long long>(c.N_swap) : c.N_swap;
    need(2, "N_swap times ncycle (template mode ramps the sweeps by the cycle)", sweeps * cycles, 0, kIntMax);
    need(6, "n_bins, the number of RMSD bins,", c.n_bins, 0, kMaxBins);
    if (!(c.bin_width > 0.0f))
      throw textio::InputError(file, line[6], "record 6: a bin_width above 0, found " + textio::real_text(c.bin_width));
  }
}

}  // namespace

namespace {

// One-letter codes of residue types 0..19.
constexpr char kOneLetter[] = "GASCVTIPMDNLKEQRHFYW";

bool known_sec_code(int v) { return v == kCoil || v == kHelix || v == kStrand; }

// What a residue record of seq.stru holds that is not read as written: a name outside the twenty
// (glycine instead, or methionine for MSE) and a secondary-structure code without an effect (coil).
// Empty when the record is read as written.
std::string seq_record_note(const std::string* name, int sec) {
  std::string note;
  if (name && *name == "MSE") {
    note = "residue name 'MSE' (selenomethionine) is read as methionine, MET";
  } else if (name && residue_code(*name) == 0 && *name != "GLY") {
    note = "residue name '" + *name + "' in columns 9-11 is not one of the twenty; the residue is treated as glycine";
  }
  if (!known_sec_code(sec)) {
    if (!note.empty()) note += "; ";
    note += "secondary-structure code " + std::to_string(sec) +
            " in columns 12-16 is not 1 (coil), 2 (helix) or 4 (strand); the residue is treated as coil";
  }
  return note;
}

void warn_seq_record(const textio::TextReader& in, int line, const std::string& note) {
  std::fprintf(stderr, "torvel: warning: %s:%d: %s\n", in.name().c_str(), line, note.c_str());
}

}  // namespace

void read_in_dd(textio::TextReader& in, RunConfig& c) {
  in.rewind();
  std::array<int, 21> line{};  // last line of each record, for messages
  {
    auto r = in.free();
    c.hour_max = r.real("record 1: hour_max");
  }
  line[1] = in.line_number();
  {
    auto r = in.free();
    c.random_seed = r.integer("record 2: random_seed");
    c.ncycle = r.integer("record 2: ncycle");
    c.N_swap = r.integer("record 2: N_swap");
    c.N_rep = r.integer("record 2: N_rep");
    c.iter = r.integer("record 2: iter");
  }
  line[2] = in.line_number();
  {
    auto r = in.free();
    for (int k : kMoveWeightMembers)
      c.moveretio1[static_cast<std::size_t>(k)] = r.real_within(kMaxEnergyFactor, "record 3: move weight w" + std::to_string(k));
  }
  line[3] = in.line_number();
  {
    auto r = in.free();
    c.t_max = r.real("record 4: t_max");
    c.t_min = r.real("record 4: t_min");
    for (std::size_t k = 1; k <= 3; ++k) c.looks[k] = r.real("record 4: looks (dmin2)");
    c.end_max = r.integer("record 4: end_max");
    c.defoangle = r.real("record 4: defoangle");
  }
  line[4] = in.line_number();
  {
    auto r = in.free();
    c.shift0 = r.real("record 5: shift0");
    c.angle0 = r.real("record 5: angle0");
    c.min_aligned_seg = r.integer("record 5: min_aligned_seg");
    c.bigbond[2] = r.integer("record 5: bigbond");
  }
  line[5] = in.line_number();
  {
    auto r = in.free();
    c.n_bins = r.integer("record 6: n_bins");
    c.bin_width = r.real("record 6: bin_width");
    c.per_bin = r.integer("record 6: per_bin");
  }
  line[6] = in.line_number();
  {
    auto r = in.free();
    c.initialinput = r.integer("record 7: initialinput");
    c.tfirst = r.integer("record 7: tfirst");
    c.tlast = r.integer("record 7: tlast");
    c.ssp = r.integer("record 7: fourth integer");
  }
  line[7] = in.line_number();
  {
    auto r = in.free();
    c.hba[1] = r.real_within(kMaxEnergyFactor, "record 8: hba, the helix hydrogen-bond weight");
    for (std::size_t k = 2; k <= 6; ++k) c.hba[k] = r.real("record 8: hba");
  }
  line[8] = in.line_number();
  {
    auto r = in.free();
    c.hbb[1] = r.real_within(kMaxEnergyFactor, "record 9: hbb, the strand hydrogen-bond weight");
    for (std::size_t k = 2; k <= 6; ++k) c.hbb[k] = r.real("record 9: hbb");
  }
  line[9] = in.line_number();
  {
    auto r = in.free();
    c.energy[5] = r.real_within(kMaxEnergyFactor, "record 10: weight");
    c.pair1[1] = r.real_within(kMaxEnergyFactor, "record 10: weight");
    c.shortcom[1] = r.real_within(kMaxEnergyFactor, "record 10: weight");
    c.energy[7] = r.real_within(kMaxEnergyFactor, "record 10: weight");
  }
  line[10] = in.line_number();
  {
    auto r = in.free();
    c.energy[6] = r.real_within(kMaxEnergyFactor, "record 11: weight");
    c.pair1[2] = r.real_within(kMaxEnergyFactor, "record 11: weight");
  }
  line[11] = in.line_number();
  {
    auto r = in.free();
    (void)r.real("record 12: weight");
    c.energy[2] = r.real_within(kMaxEnergyFactor, "record 12: weight");
    c.shortcom[2] = r.real_within(kMaxEnergyFactor, "record 12: weight");
    c.shortcom[3] = r.real_within(kMaxEnergyFactor, "record 12: weight");
    c.shortcom[4] = r.real_within(kMaxEnergyFactor, "record 12: weight");
  }
  line[12] = in.line_number();
  {
    auto r = in.free();
    c.energy[3] = r.real_within(kMaxEnergyFactor, "record 13: weight");
    c.energy[4] = r.real_within(kMaxEnergyFactor, "record 13: weight");
    c.distres[2] = r.real_within(kMaxEnergyFactor, "record 13: weight");
  }
  line[13] = in.line_number();
  {
    auto r = in.free();
    c.w_env = r.real_within(kMaxEnergyFactor, "record 14: w_env");
    c.w_co = r.real_within(kMaxEnergyFactor, "record 14: w_co");
    c.w_ncont = r.real_within(kMaxEnergyFactor, "record 14: w_ncont");
  }
  line[14] = in.line_number();
  {
    auto r = in.free();
    c.weight = r.real_within(kMaxEnergyFactor, "record 15: weight");
  }
  line[15] = in.line_number();
  {
    auto r = in.free();
    c.ats_hi = r.real("record 16: ats_hi");
    c.ats_lo = r.real("record 16: ats_lo");
  }
  line[16] = in.line_number();
  {
    auto r = in.free();
    c.atts[1] = r.real("record 17: atts");
    c.atts[0] = r.real("record 17: atts");
  }
  line[17] = in.line_number();
  {
    auto r = in.free();
    c.nana1 = r.integer("record 18: integer");
  }
  line[18] = in.line_number();
  {
    auto r = in.free();
    c.stick1.m1 = r.integer("record 19: reference distance switch");
    c.stick1.m2 = r.real_within(kMaxEnergyFactor, "record 19: reference distance weight");
    c.stick1.m3 = r.integer("record 19: reference fit switch");
    c.stick1.m4 = r.real_within(kMaxEnergyFactor, "record 19: reference fit weight");
  }
  line[19] = in.line_number();
  {
    auto r = in.free();
    c.ltype = r.integer("record 20: ltype");
  }
  line[20] = in.line_number();
  check_in_dd_ranges(in.name(), line, c);
}

void adjust_after_in_dd(RunConfig& c) {
  c.tmpuse = c.tfirst;
  c.per_bin = 2 * c.per_bin <= 9 ? 10 : 2 * c.per_bin;
}

void adjust_to_length(RunConfig& c) {
  const int L = c.L;
  int add = 0;
  auto times = [](float& v, float f, int n) {
    for (int k = 0; k < n; ++k) v *= f;
  };
  if (L <= 54) {
    times(c.t_min, 0.97f, 2);
    times(c.t_max, 0.91f, 2);
  } else if (L <= 79) {
    times(c.t_min, 0.97f, 1);
    times(c.t_max, 0.91f, 1);
  } else if (L <= 130) {
  } else if (L <= 165) {
    times(c.t_min, 1.05f, 1);
    times(c.t_max, 1.1f, 1);
  } else {
    const int n = L <= 200 ? 2 : 3;
    times(c.t_min, 1.05f, n);
    times(c.t_max, 1.1f, n);
    add = L <= 240 ? 10 : L <= 300 ? 20 : L <= 400 ? 30 : 40;
  }
  // Added in a wider type: any count above the cap is cut to it.
  const long long n_rep = static_cast<long long>(c.N_rep) + add;
  c.N_rep = n_rep > kMaxReplicas ? kMaxReplicas : static_cast<int>(n_rep);
}

void set_common(Model& m) {
  RunConfig& c = m.cfg;
  // 1. Seed the stream; a positive seed is negated, so s and -s give one stream.
  if (c.random_seed == 0)
    throw textio::InputError(m.files.in_dd.name(), 2, "a non-zero random_seed (a seed of 0 gives no random stream)");
  m.rng.ranzy = c.random_seed > 0 ? -c.random_seed : c.random_seed;
  (void)aranzy(m.rng);

  // 2. rmsinp: record 1 skipped, L, target name.
  textio::TextReader& rin = m.files.rmsinp;
  rin.rewind();
  rin.skip("record 1");
  {
    auto r = rin.free();
    c.L = r.integer("record 2: chain length L");
  }
  if (c.L < 1 || c.L > kMaxLength)
    throw textio::InputError(rin.name(), rin.line_number(),
                             "a chain length L in 1.." + std::to_string(kMaxLength) + ", found " + std::to_string(c.L));
  {
    auto r = rin.free();
    c.target_name = r.chars(10, "record 3: target name");
  }
  c.lengths = {0, c.L, c.L - 1, c.L - 2};
  c.ncont_ref = 1.5f * static_cast<float>(c.L);

  // 3. Target lines.
  out_line(m.files, textio::FreeLine() << "Target:" << c.target_name);
  out_line(m.files, textio::FreeLine() << "Length:" << c.L);
  out_line(m.files, textio::FreeLine() << "tfirst=" << c.tfirst << "tlast=" << c.tlast);
  out_line(m.files, "");

  // 4. Acceptance toggle and lattice kind.
  m.lad.ichos = 1;
  set_lattice_kind(m.lat, c.ltype);

  // 5. Every pair of residues is tested by the clash test until rigid pieces say otherwise.
  reset_excluded(m.excluded, c.L);
  size_template_records(m.tpl, c.L);

  // 6. Statistics.
  size_bookkeeping(m.bk, c.L);
  size_short_range(m.esh, c.L);
  m.bk.rmsd_min0 = 1000.0f;
  m.rst.countres.fill(0);
  m.rst.countres1.fill(0);

  // 7. Temperatures and replica count by chain length.
  adjust_to_length(c);
  size_chain_records(m, c.L, c.N_rep);
  size_start_records(m.start, c.L, c.N_rep);
  size_driver_state(m.drv, c.N_rep);
  size_stretch_buffer(m.stretch, c.L);

  // 8. Move names, padded to six characters.
  for (std::size_t k = 0; k < c.movename.size(); ++k) c.movename[k] = std::string(6, ' ');
  for (const MoveType& t : kMoveTypes) {
    std::string n = t.name;
    n.resize(6, ' ');
    c.movename[static_cast<std::size_t>(t.type)] = n;
  }

  // 9. The first value of init.dat (its meaning belongs to the starting structures).
  m.files.init.rewind();
  {
    auto r = m.files.init.free();
    (void)r.integer("record 1: number of structures");
  }

  // 10. Restraint-weight set.
  c.bigbond[1] = c.bigbond[2] == 1 ? 1 : 3;
  c.fractpair2 = 0.7f;
  derive_restraint_weights(c);
}

void read_seq(Model& m) {
  RunConfig& c = m.cfg;
  textio::TextReader& in = m.files.seq_stru;
  const int L = c.L;
  Sequence& s = m.seq;
  const auto n = static_cast<std::size_t>(L) + 1;
  if (s.res_type.size() != n) {
    s.res_type.assign(n, 0);
    s.sec_pred.assign(n, 0);
    s.sec_tpl.assign(n, 0);
    s.aminoacid.assign(n, "GLY");
  }
  if (c.tmpuse <= c.tfirst) {
    in.rewind();
    {
      auto r = in.free();
      (void)r.integer("header of block 1");
    }
    bool warned = false;
    for (int i = 1; i <= L; ++i) {
      textio::Record rec = in.record("residue record " + std::to_string(i) + " of block 1");
      std::string name = rec.chars(9, 11);
      int code = residue_code(name);
      s.res_type[static_cast<std::size_t>(i)] = code;
      s.aminoacid[static_cast<std::size_t>(i)] = kResidueNames[static_cast<std::size_t>(code)];
      s.sec_pred[static_cast<std::size_t>(i)] = rec.integer(12, 16, "secondary-structure code");
      const std::string note = seq_record_note(&name, s.sec_pred[static_cast<std::size_t>(i)]);
      if (!note.empty() && !m.files.quiet) {
        warn_seq_record(in, rec.line(), note);
        warned = true;
      }
    }
    // After a warning, the chain being folded as read, so that it can be compared with the one meant.
    if (warned) {
      std::string seq, sec;
      for (int i = 1; i <= L; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        seq += kOneLetter[static_cast<std::size_t>(s.res_type[ui])];
        const int v = s.sec_pred[ui];
        sec += v == kHelix ? 'H' : v == kStrand ? 'E' : 'C';
      }
      std::fprintf(stderr, "torvel: %s: the sequence as read: %s\n", in.name().c_str(), seq.c_str());
      std::fprintf(stderr, "torvel: %s: its secondary structure as read (H helix, E strand, C coil): %s\n",
                   in.name().c_str(), sec.c_str());
    }
  }
  in.rewind();
  int header = 0;
  for (int k = 1; k <= c.tmpuse; ++k) {
    {
      auto r = in.free();
      header = r.integer("header of block " + std::to_string(k));
    }
    for (int i = 1; i <= L; ++i) {
      textio::Record rec = in.record("residue record " + std::to_string(i) + " of block " + std::to_string(k));
      s.sec_tpl[static_cast<std::size_t>(i)] = rec.integer(12, 16, "secondary-structure code");
      // Block 1 was checked as it was read above; a template's own block when it is taken up.
      if (k == c.tmpuse && k != 1) {
        const std::string note = seq_record_note(nullptr, s.sec_tpl[static_cast<std::size_t>(i)]);
        if (!note.empty() && !m.files.quiet) warn_seq_record(in, rec.line(), note);
      }
    }
  }
  if (header != c.tmpuse) {
    out_and_stdout(m.files, textio::FreeLine() << "Err in reading template second structure!");
    throw RunStop{1};
  }
}

}  // namespace torvel
