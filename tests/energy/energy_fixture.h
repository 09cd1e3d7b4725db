// Models for the energy tests and benchmarks: a bare model whose residues are placed off the
// lattice by hand (side-chain centre, normal and bisector given directly), and a compact lattice
// chain with plausible hand-made tables, grown greedily around the origin.
#pragma once

#include <cmath>    // std::sqrt
#include <cstdint>  // std::uint32_t
#include <memory>   // std::unique_ptr
#include <vector>   // std::vector

#include "tests/energy/table_text.h"
#include "tests/lattice/tables_fixture.h"
#include "torvel/energy/tables.h"
#include "torvel/lattice/chain.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "tests/support/compact_walk.h"
#include "torvel/core/index.h"

namespace energytest {

using torvel::at;
using torvel::Model;
using torvel::Vec3;

// Every record an energy evaluation reads, sized for L residues: glycine coil residues all off the
// lattice at the origin, empty contact bounds (no pair is ever in contact), zero tables and weights.
inline std::unique_ptr<Model> bare_model(int L) {
  auto m = std::make_unique<Model>();
  tabletest::size_chain(*m, L);
  torvel::size_chain_records(*m, L, 1);
  torvel::reset_excluded(m->excluded, L);
  torvel::size_template_records(m->tpl, L);
  torvel::size_bookkeeping(m->bk, L);
  torvel::size_short_range(m->esh, L);
  torvel::size_start_records(m->start, L, 1);
  torvel::size_driver_state(m->drv, 1);
  m->lad.itemp = 1;
  m->cfg.looks[1] = 12.0f;
  m->rst.n_ss_partner.assign(at(L + 1), 0);
  m->rst.partner_data.assign(at(L + 1) * torvel::Restraints::kMaxPartners, 0);
  m->rst.dist_data.assign(at(L + 1) * torvel::Restraints::kMaxPartners, 0.0f);

  torvel::Tables& t = m->tab;
  t.L = L;
  t.env_data.assign(20 * 16 * 16 * 16, 0.0f);
  t.pair_data.assign(at(L + 1) * at(L + 1) * 3, 0.0f);
  t.hb_w_data.assign(at(L + 1) * at(L + 1), 0.0f);
  t.e13_near.assign(at(L + 1), 0.0f);
  t.e13_far.assign(at(L + 1), 0.0f);
  t.e14_data.assign(at(L + 1) * torvel::Tables::kE14Bins, 0.0f);
  t.e15_data.assign(at(L + 1) * torvel::Tables::kE15Bins, 0.0f);
  t.e15_att_data.assign(at(L + 1) * torvel::Tables::kE15Bins, 0.0f);
  t.fr_helix.assign(at(L + 1), 0.0f);
  t.fr_strand.assign(at(L + 1), 0.0f);
  t.r_ref = 1.0f;
  for (int k = 0; k <= 500; ++k) {
    const int b = static_cast<int>(0.87f * std::sqrt(static_cast<float>(k))) + 1;
    t.r15_bins[at(k)] = b < 16 ? b : 16;
  }
  for (int k = 1; k <= 300; ++k) {
    const int b = static_cast<int>(0.87f * std::sqrt(static_cast<float>(k))) + 1;
    t.r14_bins[at(300 + k)] = b < 12 ? b : 12;
    t.r14_bins[at(300 - k)] = -t.r14_bins[at(300 + k)];
  }
  t.r14_bins[300] = 1;
  return m;
}

// Puts residue i off the lattice at p with side-chain centre s (absolute), normal n, bisector b.
inline void put(Model& m, int i, const Vec3& p, const Vec3& s, const Vec3& n = {0.0f, 0.0f, 1.0f},
                const Vec3& b = {1.0f, 0.0f, 0.0f}) {
  const auto u = at(i);
  m.chainm.movable[u] = 0;
  m.echain1.ex[u] = p[0], m.echain1.ey[u] = p[1], m.echain1.ez[u] = p[2];
  m.tpl.esg[u] = s, m.tpl.enrm[u] = n, m.tpl.ebis[u] = b;
}

// Residues 40 lattice units apart along x, side chains at the alpha carbons: no pair within the cut.
inline void spread(Model& m) {
  for (int i = 1; i <= m.cfg.L; ++i) {
    const Vec3 p{40.0f * static_cast<float>(i), 0.0f, 0.0f};
    put(m, i, p, p);
  }
}

// Sets one contact bound table entry for every class.
inline void set_bounds(torvel::Tables& t, int r, int c, float lo2, float hi2) {
  for (int cls = 1; cls <= 3; ++cls) {
    t.dlo2_data[torvel::Tables::type_index(r, c, cls)] = lo2;
    t.dhi2_data[torvel::Tables::type_index(r, c, cls)] = hi2;
  }
}
inline void set_all_bounds(torvel::Tables& t, float lo2, float hi2) {
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) set_bounds(t, r, c, lo2, hi2);
}
inline void set_pair_e(Model& m, int i, int j, float v) {
  for (int cls = 1; cls <= 3; ++cls) m.tab.pair_data[m.tab.pair_index(i, j) * 3 + at(cls - 1)] = v;
}

// ---- A compact lattice chain with plausible tables.

// Contact distance of types r, c in Angstrom; `symmetric` false makes it depend on the row type
// only, so a pair's bounds differ with the order of its two residues.
inline float contact_distance(int r, int c, bool symmetric) {
  return symmetric ? 4.6f + 0.08f * static_cast<float>(r + c) : 3.0f + 0.3f * static_cast<float>(r);
}

// Fills the tables the long-range and total energies read, and sets their weights.
inline void plausible_tables(Model& m, bool symmetric) {
  torvel::Tables& t = m.tab;
  const int L = m.cfg.L;
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c)
      for (int cls = 1; cls <= 3; ++cls) {
        const auto k = torvel::Tables::type_index(r, c, cls);
        const float d = contact_distance(r, c, symmetric);
        t.dhi2_data[k] = (d * 1.3448275f) * (d * 1.3448275f);
        t.dlo2_data[k] = (d * 0.95402294f) * (d * 0.95402294f);
        t.pmf_data[k] = -0.6f + 0.07f * static_cast<float>((r * c + cls) % 13);
      }
  for (int i = 1; i <= L; ++i)
    for (int j = 1; j <= L; ++j) {
      const int sep = i > j ? i - j : j - i;
      for (int cls = 1; cls <= 3; ++cls)
        t.pair_data[t.pair_index(i, j) * 3 + at(cls - 1)] =
            t.pmf(m.seq.res_type[at(i)], m.seq.res_type[at(j)], cls) - (sep > 4 ? 0.25f : 0.0f);
    }
  torvel::set_ehb(m);
  t.env_data.assign(20 * 16 * 16 * 16, 2.0f);
  for (int ty = 0; ty < 20; ++ty)
    for (int p = 0; p <= 8; ++p)
      for (int q = 0; q <= 8; ++q)
        for (int a = 0; a <= 8; ++a)
          t.env_data[at(((ty * 16 + p) * 16 + q) * 16 + a)] =
              -1.0f + 0.11f * static_cast<float>(p) + 0.07f * static_cast<float>(q) + 0.05f * static_cast<float>(a) -
              0.01f * static_cast<float>(ty);
  for (int i = 1; i + 4 <= L; ++i)
    for (int b = 1; b <= 16; ++b)
      t.e15_att_data[at(i * 16 + b - 1)] = -0.05f * static_cast<float>((i + b) % 7);
  t.co_ref = 0.2f * static_cast<float>(L);

  torvel::RunConfig& c = m.cfg;
  c.energy[5] = 1.0f, c.energy[6] = 0.5f, c.energy[7] = 0.4f;
  c.pair1[1] = 1.0f, c.pair1[2] = 2.0f;
  c.shortcom[1] = 0.8f;
  c.hba = {0.0f, 1.0f, 80.0f, 0.5f, 0.3f, 0.4f, 6.0f};
  c.hbb = {0.0f, 1.2f, 80.0f, 0.5f, 0.3f, 0.3f, 6.0f};
  c.w_env = 0.5f, c.w_co = 0.1f, c.w_ncont = 0.05f;
  c.ncont_ref = 1.5f * static_cast<float>(L);
}

// Side-chain offsets in Angstrom: small for glycine, growing with the type number.
inline void plausible_side_chains(Model& m) {
  const std::string text = tabletest::sidechain_text([](int part, int t, int k) {
    const float size = t == 0 ? 0.2f : 1.2f + 0.12f * static_cast<float>(t);
    const float o[6] = {0.3f, 0.4f, size, 0.5f, -0.3f, 0.9f * size};
    return part == 0 ? o[k] : 0.5f * o[k];
  });
  m.files.sidechain = textio::TextReader::from_text("sidechain.comm", text);
  torvel::prepare_beta(m);
}

// A compact chain (see tests/support/compact_walk.h) with residues `spacing2` apart as the
// working chain, with its bonds and end copies. A spacing of 27 (4.5 Angstrom) packs about as
// densely as a folded protein; dmin2 (12) packs far denser.
inline void grow_compact(Model& m, std::uint32_t seed, float spacing2) {
  const int L = m.cfg.L;
  const testsupport::CompactWalk w = testsupport::compact_walk(m.lat, L, spacing2, seed);
  for (int i = 1; i <= L; ++i) {
    m.chain1.x[at(i)] = w.x[at(i - 1)], m.chain1.y[at(i)] = w.y[at(i - 1)], m.chain1.z[at(i)] = w.z[at(i - 1)];
    m.chainm.movable[at(i)] = 1;
    if (i < L) m.chain1.ivec[at(i)] = w.v[at(i)];
  }
  m.chain1.ivec[0] = m.chain1.ivec[2];
  m.chain1.ivec[at(L)] = m.chain1.ivec[at(L - 2)];
}

// A compact lattice chain of L residues on the 416-vector set with plausible tables and weights;
// residue types cycle through all twenty, the secondary structure runs in blocks of helix, strand
// and coil.
inline std::unique_ptr<Model> compact_model(int L, bool symmetric = true, std::uint32_t seed = 12345u,
                                            float spacing2 = 27.0f) {
  std::vector<int> type, pred;
  for (int i = 1; i <= L; ++i) {
    type.push_back((i * 7 + i / 3) % 20);
    const int block = (i / 7) % 3;
    pred.push_back(block == 0 ? torvel::kHelix : block == 1 ? torvel::kStrand : torvel::kCoil);
  }
  auto m = bare_model(L);
  tabletest::size_chain(*m, L, type, pred);
  const testsupport::BuiltTables& built = testsupport::tables(2);
  m->lat = built.lat;
  m->mov2 = built.mov2;
  m->cfg.ltype = 2;
  m->cfg.initialinput = 1;
  plausible_side_chains(*m);
  plausible_tables(*m, symmetric);
  grow_compact(*m, seed, spacing2);
  return m;
}

}  // namespace energytest
