// Potential tables: environment profile, pair energies and contact distances, per-target constants.
#include <cmath>       // std::exp, std::log
#include <cstdio>      // std::fputs
#include <filesystem>  // std::filesystem::exists
#include <string>      // std::string, std::to_string

#include "textio/reader.h"
#include "textio/writer.h"
#include "torvel/energy/tables.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

// Code of residue i for the hydrogen-bond strengths: the prediction, or the template's code where
// the prediction says nothing (1 or less).
int hb_code(const Sequence& s, int i) {
  int a = s.sec_pred[at(i)];
  return a <= 1 ? s.sec_tpl[at(i)] : a;
}

// One 20-row table of quasi3.comm: two skipped records, then per row type a 3-column label, one
// skipped column and twenty 5-wide fields with one implied decimal.
void read_quasi_table(textio::TextReader& in, std::array<float, 3 * 400>& dest, int cls, const std::string& what) {
  in.skip(what + ": first title record");
  in.skip(what + ": second title record");
  for (int r = 0; r < kResidueTypes; ++r) {
    textio::Record rec = in.record(what + ": row " + std::to_string(r));
    for (int c = 0; c < kResidueTypes; ++c) {
      const int c1 = 5 + 5 * c;
      dest[Tables::type_index(r, c, cls)] =
          rec.real_within(c1, c1 + 4, 1, kMaxEnergyFactor, what + ": column " + std::to_string(c));
    }
  }
}

bool symmetric(const std::array<float, 3 * 400>& t) {
  for (int cls = 1; cls <= 3; ++cls)
    for (int r = 0; r < kResidueTypes; ++r)
      for (int c = 0; c < r; ++c)
        if (t[Tables::type_index(r, c, cls)] != t[Tables::type_index(c, r, cls)]) return false;
  return true;
}

// fort.25: three L x L matrices (antiparallel, perpendicular, parallel), each row one skipped
// record, the values in records of 25, one skipped record. The values go straight into the
// matching class slot of pair_e, which the mix then rewrites in place.
void read_fort25(textio::TextReader& in, Tables& tab) {
  const int L = tab.L;
  const int order[3] = {kAntiparallel, kPerpendicular, kParallel};
  const char* names[3] = {"apba", "apbm", "apbp"};
  for (int k = 0; k < 3; ++k) {
    const std::string mat = names[k];
    for (int i = 1; i <= L; ++i) {
      const std::string row = mat + " row " + std::to_string(i);
      in.skip(row + ": leading record");
      for (int j0 = 1; j0 <= L; j0 += 25) {
        auto r = in.free();
        const int j1 = j0 + 24 < L ? j0 + 24 : L;
        for (int j = j0; j <= j1; ++j)
          tab.pair_data[tab.pair_index(i, j) * 3 + at(order[k] - 1)] =
              r.real_within(kMaxEnergyFactor, row + ": column " + std::to_string(j));
      }
      in.skip(row + ": trailing record");
    }
  }
}

}  // namespace

void read_centro(Tables& tab, int L_int) {
  const float L = static_cast<float>(L_int);
  tab.r_ref = std::exp(0.38f * std::log(L)) * 2.5287356f;
}

void read_profile(Tables& tab, textio::TextReader& in) {
  const int n = Tables::kEnvCounts;
  tab.env_data.assign(static_cast<std::size_t>(kResidueTypes * n * n * n), Tables::kEnvDefault);
  for (int t = 0; t < kResidueTypes; ++t) {
    const std::string type = "type " + std::to_string(t);
    in.skip(type + ": title record");
    for (int nm = 0; nm <= 8; ++nm) {
      for (int na = 0; na <= 8; ++na) {
        auto r = in.free();
        for (int np = 0; np <= 8; ++np) {
          const std::string what = type + ", counts " + std::to_string(np) + " " + std::to_string(nm) + " " +
                                   std::to_string(na) + ": environment energy";
          tab.env_data[static_cast<std::size_t>(((t * n + np) * n + nm) * n + na)] = r.real_within(kMaxEnergyFactor, what);
        }
      }
      in.skip(type + ": separator record");
    }
    in.skip(type + ": closing record");
  }
}

void read_quarsi3(Tables& tab, textio::TextReader& in, const std::string& fort25_path, const RunConfig& cfg,
                  const Sequence& seq) {
  const char* cls_name[4] = {"", "parallel", "perpendicular", "antiparallel"};
  for (int cls = 1; cls <= 3; ++cls)
    read_quasi_table(in, tab.pmf_data, cls, std::string(cls_name[cls]) + " pair energies");
  for (int cls = 1; cls <= 3; ++cls) {
    read_quasi_table(in, tab.dhi2_data, cls, std::string(cls_name[cls]) + " contact distances");
    for (int r = 0; r < kResidueTypes; ++r)
      for (int c = 0; c < kResidueTypes; ++c) {
        const std::size_t k = Tables::type_index(r, c, cls);
        const float d = tab.dhi2_data[k];
        const float hi = d * 1.3448275f;  // 1.17 d in lattice units
        const float lo = d * 0.95402294f;  // 0.83 d in lattice units
        tab.dhi2_data[k] = hi * hi;
        tab.dlo2_data[k] = lo * lo;
      }
  }
  // A move counts the contacts of its stretch with the partner as table row, a whole-chain count
  // with the earlier residue as row; only symmetric bounds make the two agree.
  if (!symmetric(tab.dhi2_data) || !symmetric(tab.dlo2_data))
    std::fputs(
        "torvel: warning: the contact distances of quasi3.comm are not symmetric; the contact bookkeeping "
        "is then approximate (the contact counts of a move may differ from a whole-chain count)\n",
        stderr);

  // Per-target pair matrices, when fort.25 has content; an absent file is created empty.
  const int L = cfg.L;
  tab.L = L;
  tab.pair_data.assign(static_cast<std::size_t>(L + 1) * static_cast<std::size_t>(L + 1) * 3, 0.0f);
  const std::string& path = fort25_path;
  if (!std::filesystem::exists(path)) {
    textio::TextWriter(path).close();
  }
  textio::TextReader fort25(path);
  const bool per_target = !fort25.at_end();
  if (per_target) read_fort25(fort25, tab);

  const float w = cfg.fractpair2;
  const float rest = 1.0f - w;
  const std::vector<int>& type = seq.res_type;
  for (int i = 1; i <= L; ++i)
    for (int j = 1; j <= L; ++j) {
      const int sep = i > j ? i - j : j - i;
      const float b = sep > 4 ? 0.25f : 0.0f;
      float* e = &tab.pair_data[tab.pair_index(i, j) * 3];
      for (int cls = 1; cls <= 3; ++cls) {
        const float p = tab.pmf(type[at(i)], type[at(j)], cls);
        e[cls - 1] = per_target ? w * e[cls - 1] + rest * p - b : p - b;
      }
    }
}

void read_concut(textio::TextReader& in) {
  in.rewind();
  const char* part[2] = {"mean contact distance", "standard deviation"};
  for (int k = 0; k < 2; ++k) {
    in.skip(std::string(part[k]) + ": title record");
    for (int r = 0; r < kResidueTypes; ++r) {
      auto rd = in.free();
      const std::string row = std::string(part[k]) + " row " + std::to_string(r);
      (void)rd.chars(3, row + ": label");
      for (int c = 0; c < kResidueTypes; ++c) (void)rd.real(row + ": column " + std::to_string(c));
    }
  }
}

void set_ehb(Tables& tab, const Sequence& seq, int L) {
  tab.L = L;
  tab.hb_w_data.assign(static_cast<std::size_t>(L + 1) * static_cast<std::size_t>(L + 1), 0.0f);
  for (int i = 1; i <= L; ++i) {
    const int a = hb_code(seq, i);
    for (int j = 1; j <= L; ++j) {
      const int f = hb_code(seq, j);
      const int sep = i > j ? i - j : j - i;
      float w = 1.8f;
      if (sep == 3 && a == kHelix && f == kHelix)
        w = 5.4f;
      else if ((a == kStrand || f == kStrand) && a * f != 8 && sep > 4)
        w = 1.8f + 7.2f;
      tab.hb_w_data[tab.pair_index(i, j)] = w;
    }
  }
}

void prepare_frg(Tables& tab, const Sequence& seq, int L) {
  const std::vector<int>& s = seq.sec_pred;
  tab.fr_helix.assign(at(L + 1), 0.0f);
  tab.fr_strand.assign(at(L + 1), 0.0f);
  for (int i = 1; i <= L - 7; ++i) {
    bool helix = true;
    for (int k = i; k <= i + 7; ++k) helix = helix && s[at(k)] == kHelix;
    if (helix) tab.fr_helix[at(i)] = 12.068966f;  // 10.5 Angstrom
  }
  for (int i = 1; i <= L - 6; ++i) {
    bool strand = s[at(i)] != kHelix && s[at(i + 6)] != kHelix;
    for (int k = i + 1; k <= i + 5; ++k) strand = strand && s[at(k)] == kStrand;
    if (strand) tab.fr_strand[at(i)] = 21.954023f;  // 19.1 Angstrom
  }
}

void get_acorder(Tables& tab, const Sequence& seq, int L) {
  int nh = 0, ne = 0;
  for (int i = 1; i <= L; ++i) {
    if (seq.sec_pred[at(i)] == kHelix) ++nh;
    if (seq.sec_pred[at(i)] == kStrand) ++ne;
  }
  // Rows by chain length: up to 49, 50..69, ..., 170..189, 190 and more.
  static constexpr float A[9] = {0.324f, 0.357f, 0.28f, 0.259f, 0.269f, 0.272f, 0.186f, 0.197f, 0.184f};
  static constexpr float B[9] = {0.116f, 0.119f, 0.115f, 0.105f, 0.132f, 0.105f, 0.114f, 0.116f, 0.107f};
  static constexpr float C[9] = {0.252f, 0.23f, 0.212f, 0.198f, 0.168f, 0.176f, 0.183f, 0.16f, 0.134f};
  const int row = L < 50 ? 0 : L >= 190 ? 8 : (L - 30) / 20;
  float a;
  if (nh + ne >= 2) {
    const float n = static_cast<float>(nh + ne);
    const float fh = static_cast<float>(nh) / n;
    const float fe = static_cast<float>(ne) / n;
    a = A[row] * fe + B[row] * fh;
  } else {
    a = C[row];
  }
  tab.co_ref = a * static_cast<float>(L);
}

}  // namespace torvel
