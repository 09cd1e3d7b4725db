// Template-mode fixtures for the fragment-move tests: a bundled example's loaded slot with chosen
// stretches frozen into rigid pieces, filled in directly: lattice mask -p, piece table and step
// sizes, off-lattice positions at (or slightly off) the lattice points, and side-chain centre,
// bisector, normal and C-beta point from each residue's own bond frame, as a frozen residue takes
// them from its template neighbours. Also a snapshot of everything a refused move must leave as it
// was, and the driver's way of calling a fragment move.
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/moves/example_model.h"
#include "torvel/energy/bookkeeping.h"
#include "torvel/energy/tables.h"
#include "torvel/moves/fragment_moves.h"
#include "torvel/moves/protocol.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/template/initial.h"

namespace testsupport {

using Piece = std::pair<int, int>;  // first and last residue

// A small, fixed offset of residue i off its lattice point (each component below 0.5, so the
// nearest lattice point stays the residue's own).
inline torvel::Vec3 piece_offset(int i, float size) {
  return {size * std::sin(1.3f * static_cast<float>(i)), size * std::cos(0.7f * static_cast<float>(i)),
          size * std::sin(2.1f * static_cast<float>(i) + 0.5f)};
}

// Freezes `pieces` (in residue order) of the slot loaded in m, sets template mode 5 and the
// bookkeeping of the mixed chain. Every other residue stays movable, with its windows rebuilt.
inline void freeze_pieces(torvel::Model& m, const std::vector<Piece>& pieces, float offset = 0.0f) {
  using namespace torvel;
  const int L = m.cfg.L;
  auto u = [](int k) { return static_cast<std::size_t>(k); };
  m.cfg.initialinput = 5;
  std::vector<int> frozen(u(L + 1), 0);
  for (std::size_t p = 0; p < pieces.size(); ++p)
    for (int i = pieces[p].first; i <= pieces[p].second; ++i) frozen[u(i)] = static_cast<int>(p) + 1;

  Start& st = m.start;
  st.n_mov = 0;
  for (int i = 1; i <= L; ++i)
    if (frozen[u(i)] == 0) st.mov_list[u(++st.n_mov)] = i;
  move_point(m);

  TemplateRecords& t = m.tpl;
  const int n = static_cast<int>(pieces.size());
  t.n_frozen_pieces = n;
  t.fp_start.assign(u(n + 1), 0);
  t.fp_end.assign(u(n + 1), 0);
  t.piece_shift.assign(u(n + 1), 0.0f);
  t.piece_angle.assign(u(n + 1), 0.0f);
  for (int p = 1; p <= n; ++p) {
    const auto [s, e] = pieces[u(p - 1)];
    t.fp_start[u(p)] = s;
    t.fp_end[u(p)] = e;
    const int len = e - s + 1;
    t.piece_shift[u(p)] = 10.0f * m.cfg.shift0 / static_cast<float>(len);
    if (len > 40) t.piece_shift[u(p)] = t.piece_shift[u(p)] * 0.5f;
    t.piece_angle[u(p)] = 10.0f * m.cfg.angle0 / static_cast<float>(len);
  }
  const Chain& c = m.chain1;
  for (int i = 1; i <= L; ++i) {
    t.fr_piece[u(i)] = frozen[u(i)] == 0 ? -1 : frozen[u(i)];
    if (frozen[u(i)] == 0) continue;
    m.chainm.movable[u(i)] = -frozen[u(i)];
    const Vec3 off = piece_offset(i, offset);
    const Vec3 p{static_cast<float>(c.x[u(i)]) + off[0], static_cast<float>(c.y[u(i)]) + off[1],
                 static_cast<float>(c.z[u(i)]) + off[2]};
    m.echain1.ex[u(i)] = p[0];
    m.echain1.ey[u(i)] = p[1];
    m.echain1.ez[u(i)] = p[2];
    const int a = c.ivec[u(i - 1)], b = c.ivec[u(i)], type = m.seq.res_type[u(i)];
    const Vec3 sg = torvel::sg(m.tab, a, b, type), cb = torvel::cb(m.tab, a, b, type);
    t.esg[u(i)] = {p[0] + sg[0], p[1] + sg[1], p[2] + sg[2]};
    t.ecb[u(i)] = {p[0] + cb[0], p[1] + cb[1], p[2] + cb[2]};
    t.ebis[u(i)] = bisec(m.tab, a, b);
    t.enrm[u(i)] = hb(m.tab, a, b);
    t.fr_xyz[u(i)] = p;
  }
  initial_move(m);
}

// Every energy weight 0: every trial that passes the clash test has dE = 0 and is accepted, and
// the acceptance test draws nothing.
inline void weigh_nothing(torvel::Model& m) {
  torvel::RunConfig& c = m.cfg;
  c.energy.fill(0.0f);
  c.pair1.fill(0.0f);
  c.shortcom.fill(0.0f);
  c.distres.fill(0.0f);
  c.hba[1] = 0.0f;
  c.hbb[1] = 0.0f;
  c.w_env = c.w_co = c.w_ncont = 0.0f;
  c.rcn1 = 0.0f;
  c.res.fill(0.0f);
  c.stick1 = torvel::Stick1{};
  m.tpl.expand_pen = 0.0f;
}

// The fragment moves by type, and the types in table order.
using MoveFn = void (*)(torvel::Model&);
inline MoveFn fragment_move_of(int type) {
  using namespace torvel;
  switch (type) {
    case kTranN: return tran_n;
    case kTranM: return tran_m;
    case kTranC: return tran_c;
    case kTrotN: return trot_n;
    case kTrotM: return trot_m;
    case kTrotC: return trot_c;
    case kDefoN: return defo_n;
    case kDefoM: return defo_m;
    default: return defo_c;
  }
}
inline constexpr std::array<int, 9> kFragmentTypes = {torvel::kTranN, torvel::kTranM, torvel::kTranC,
                                                      torvel::kTrotN, torvel::kTrotM, torvel::kTrotC,
                                                      torvel::kDefoN, torvel::kDefoM, torvel::kDefoC};

// Motion of a type: 0 translation, 1 rotation, 2 hinge bend; kind: 0 _n, 1 _m, 2 _c.
inline int motion_of(int type) { return type <= torvel::kTranC ? 0 : type <= torvel::kTrotC ? 1 : 2; }
inline int kind_of(int type) {
  return type == torvel::kTranN || type == torvel::kTrotN || type == torvel::kDefoN   ? 0
         : type == torvel::kTranC || type == torvel::kTrotC || type == torvel::kDefoC ? 2
                                                                                      : 1;
}

// The variant of a piece as the driver picks it: _n at the chain start, _c at its end, else _m.
inline int fragment_type(const torvel::Model& m, int p, int motion) {
  const auto u = static_cast<std::size_t>(p);
  const int kind = m.tpl.fp_start[u] == 1 ? 0 : m.tpl.fp_end[u] == m.cfg.L ? 2 : 1;
  static constexpr int kTypes[3][3] = {{torvel::kTranN, torvel::kTranM, torvel::kTranC},
                                       {torvel::kTrotN, torvel::kTrotM, torvel::kTrotC},
                                       {torvel::kDefoN, torvel::kDefoM, torvel::kDefoC}};
  return kTypes[motion][kind];
}

// Everything a move may change, compared bit for bit. (Burial factors are left out: a trial the
// acceptance test rejects leaves its stretch's factors as the evaluation of the current conformation
// computed them, as every move does.)
struct ModelImage {
  torvel::Chain chain;
  std::vector<float> ex, ey, ez;
  std::vector<torvel::Vec3> esg, ebis, enrm, ecb;
  std::vector<std::array<int, 4>> backup1;
  int n_cont0 = 0, sum_sep0 = 0;
  float e_env0 = 0.0f;
  torvel::Counters cnt;
  std::array<int, 101> n_defo_acc{};
  std::array<float, 101> defo_rmsd_sum{};
};

inline ModelImage image(const torvel::Model& m) {
  return {m.chain1,    m.echain1.ex,  m.echain1.ey,  m.echain1.ez, m.tpl.esg, m.tpl.ebis,       m.tpl.enrm,
          m.tpl.ecb,   m.bk.backup1,  m.bk.n_cont0,  m.bk.sum_sep0, m.bk.e_env0, m.cnt, m.tpl.n_defo_acc,
          m.tpl.defo_rmsd_sum};
}

// The state of the working chain and its records, to start several moves from the same place.
struct Saved {
  torvel::Chain chain;
  torvel::OffLattice off;
  torvel::TemplateRecords tpl;
  torvel::Bookkeeping bk;
  torvel::Counters cnt;
};
inline Saved save(const torvel::Model& m) { return {m.chain1, m.echain1, m.tpl, m.bk, m.cnt}; }
inline void restore(torvel::Model& m, const Saved& s) {
  m.chain1 = s.chain;
  m.echain1 = s.off;
  m.tpl = s.tpl;
  m.bk = s.bk;
  m.cnt = s.cnt;
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Empty when the two images agree bit for bit apart from the attempt counters; else what differs.
inline std::string image_difference(const ModelImage& a, const ModelImage& b) {
  if (a.chain.x != b.chain.x || a.chain.y != b.chain.y || a.chain.z != b.chain.z) return "lattice positions";
  if (a.chain.ivec != b.chain.ivec) return "bonds";
  if (!same_bits(a.ex, b.ex) || !same_bits(a.ey, b.ey) || !same_bits(a.ez, b.ez)) return "off-lattice positions";
  if (!same_bits(a.esg, b.esg)) return "side-chain centres";
  if (!same_bits(a.ebis, b.ebis)) return "bisectors";
  if (!same_bits(a.enrm, b.enrm)) return "normals";
  if (!same_bits(a.ecb, b.ecb)) return "C-beta points";
  if (a.backup1 != b.backup1 || a.n_cont0 != b.n_cont0 || a.sum_sep0 != b.sum_sep0) return "contact counts";
  if (std::memcmp(&a.e_env0, &b.e_env0, sizeof(float)) != 0) return "environment energy";
  if (a.cnt.nacc_type != b.cnt.nacc_type || a.cnt.nacc_rep != b.cnt.nacc_rep) return "acceptance counters";
  if (a.n_defo_acc != b.n_defo_acc || a.defo_rmsd_sum != b.defo_rmsd_sum) return "deformation statistics";
  return {};
}

}  // namespace testsupport
