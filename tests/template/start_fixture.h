// Small models for the starting-conformation tests: the lattice vector tables (no two-bond tables),
// init.dat text built from alpha-carbon positions, and a check that a slot holds a lattice chain.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "textio/reader.h"
#include "textio/writer.h"
#include "torvel/lattice/chain.h"
#include "torvel/lattice/lattice.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/core/rng.h"
#include "torvel/template/initial.h"
#include "torvel/energy/template_records.h"

namespace startfx {

using P3 = std::array<float, 3>;

inline torvel::Lattice build_lattice(int ltype) {
  torvel::Lattice lat;
  torvel::set_lattice_kind(lat, ltype);
  torvel::Files files;  // out.d not open: the report line goes nowhere
  torvel::prepare_vectors(lat, files);
  torvel::prepare_neighbors(lat);
  return lat;
}

// ltype 1: the 312-vector set; any other value: the 416-vector set.
inline const torvel::Lattice& lattice(int ltype) {
  static const torvel::Lattice l312 = build_lattice(1);
  static const torvel::Lattice l416 = build_lattice(2);
  return ltype == 1 ? l312 : l416;
}

// Alpha carbons of an ideal helix (3.83 Angstrom apart, residues i and i+3 about 5 apart).
inline P3 helix(int i) {
  const double a = 100.0 * 3.14159265358979 / 180.0 * i;
  return {static_cast<float>(2.3 * std::cos(a)), static_cast<float>(2.3 * std::sin(a)), static_cast<float>(1.5 * i)};
}

// One coordinate record in the columns init.dat uses.
inline std::string atom_line(int res, const P3& p) {
  return "ATOM      1  CA  ALA A" + textio::fixed_int(res, 4) + "    " + textio::fixed_real(p[0], 8, 3) +
         textio::fixed_real(p[1], 8, 3) + textio::fixed_real(p[2], 8, 3) + "  1.00  0.00\n";
}

// A structure: its residues with positions, in the order listed.
using Structure = std::vector<std::pair<int, P3>>;

inline Structure helix_residues(const std::vector<int>& residues) {
  Structure s;
  for (int i : residues) s.push_back({i, helix(i)});
  return s;
}

inline std::vector<int> range(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}

inline std::string init_text(const std::vector<Structure>& structures) {
  std::string t = std::to_string(structures.size()) + "\n";
  for (const Structure& s : structures) {
    t += std::to_string(s.size()) + "\n";
    for (const auto& [i, p] : s) t += atom_line(i, p);
    t += "TER\n";
  }
  return t;
}

struct Options {
  float dmin2 = 12.0f;
  int min_seg = 0;
  int ltype = 2;
  int seed = 4321;
};

inline std::unique_ptr<torvel::Model> make_model(int L, int n_rep, const std::string& init, Options o = {}) {
  auto m = std::make_unique<torvel::Model>();
  m->cfg.L = L;
  m->cfg.N_rep = n_rep;
  m->cfg.looks[1] = o.dmin2;
  m->cfg.min_aligned_seg = o.min_seg;
  m->cfg.end_max = 5;
  m->lat = lattice(o.ltype);
  torvel::size_chain_records(*m, L, n_rep);
  torvel::size_start_records(m->start, L, n_rep);
  torvel::size_template_records(m->tpl, L);
  m->rng.ranzy = -o.seed;
  (void)torvel::aranzy(m->rng);
  m->files.init = textio::TextReader::from_text("init.dat", init);
  return m;
}

inline bool same_stream(const torvel::Rng& a, const torvel::Rng& b) {
  return a.ranzy == b.ranzy && a.ix1 == b.ix1 && a.ix2 == b.ix2 && a.ix3 == b.ix3 && a.table == b.table;
}

// Slot r holds a lattice chain: every bond a table vector, consecutive bonds an allowed pair, and
// no residue closer than c2 (squared) to residues three or more before it.
inline void expect_lattice_chain(const torvel::Model& m, int r, float c2) {
  const int L = m.cfg.L;
  const torvel::SlotStore& s = m.sw2;
  int prev = 0;
  for (int i = 1; i < L; ++i) {
    const int v = m.lat.vindex(s.xr(i + 1, r) - s.xr(i, r), s.yr(i + 1, r) - s.yr(i, r), s.zr(i + 1, r) - s.zr(i, r));
    ASSERT_GT(v, 0) << "slot " << r << " bond " << i << " is not a bond vector";
    if (i >= 2) {
      EXPECT_EQ(m.lat.logica(prev, v), 1) << "slot " << r << " bonds " << i - 1 << ", " << i;
    }
    prev = v;
  }
  for (int i = 4; i <= L; ++i)
    for (int j = 1; j <= i - 3; ++j) {
      const int dx = s.xr(i, r) - s.xr(j, r), dy = s.yr(i, r) - s.yr(j, r), dz = s.zr(i, r) - s.zr(j, r);
      EXPECT_GE(static_cast<float>(dx * dx + dy * dy + dz * dz), c2) << "slot " << r << " residues " << j << ", " << i;
    }
}

inline float dist(const P3& a, const P3& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

}  // namespace startfx
