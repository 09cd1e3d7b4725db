// Chain building from a template: gap repair off the lattice, the movable regions, the frozen
// pieces, the lattice growth around them, the bond check with its restarts, and the hand-over of
// the grown chain to every replica.
#include "torvel/template/build.h"

#include <algorithm>  // std::sort, std::unique, std::max, std::min, std::fill
#include <cmath>      // std::lround
#include <string_view>  // std::string_view
#include <vector>     // std::vector

#include "textio/writer.h"
#include "torvel/lattice/chain.h"
#include "torvel/lattice/growth.h"
#include "torvel/lattice/positions.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/core/stop.h"
#include "torvel/template/frozen.h"
#include "torvel/template/info.h"
#include "torvel/template/initial.h"
#include "torvel/template/replicas.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

using P3 = std::array<float, 3>;

constexpr int kMaxRestarts = 99;     // restarts for over-long bonds; later ones are accepted
constexpr int kLongBond2 = 65;       // squared lattice distance of an over-long bond
constexpr float kBondCheck1 = 4.6f;  // over-long bond between two aligned residues, level 1
constexpr float kBigBond = 5.0f;     // over-long bond, other levels
constexpr float kSpan = 3.498f;      // mean spacing that ends the region around a big bond

float bond(const Start& s, int i, int j) {
  const P3& a = s.work_xyz[at(i)];
  const P3& b = s.work_xyz[at(j)];
  return di(a[0], a[1], a[2], b[0], b[1], b[2]);
}

// The gaps of init_aligned in residue order (runs of 0; a run from residue 1 counts).
void list_gaps(Start& s, int L) {
  const std::vector<int>& al = s.init_aligned;
  s.gaps.clear();
  s.gaps.push_back({0, 0});  // entry 0 unused
  for (int i = 1; i <= L;) {
    if (al[at(i)] == 1) {
      ++i;
      continue;
    }
    int j = i;
    while (j < L && al[at(j + 1)] != 1) ++j;
    s.gaps.push_back({i, j});
    i = j + 1;
  }
  s.n_gaps = static_cast<int>(s.gaps.size()) - 1;
}

// Aligned segments shorter than min_seg residues become gap residues.
void drop_short_segments(Start& s, int L, int min_seg) {
  std::vector<int>& al = s.init_aligned;
  for (int i = 1; i <= L;) {
    if (al[at(i)] != 1) {
      ++i;
      continue;
    }
    int j = i;
    while (j < L && al[at(j + 1)] == 1) ++j;
    if (j - i + 1 < min_seg) std::fill(al.begin() + i, al.begin() + j + 1, 0);
    i = j + 1;
  }
}

// Appends residues a..b to mov_list, which grows if the repeats it holds until sort_ras need room.
void add_range(Start& s, int a, int b) {
  for (int i = a; i <= b; ++i) {
    ++s.n_mov;
    if (at(s.n_mov) >= s.mov_list.size()) s.mov_list.resize(2 * s.mov_list.size() + 1, 0);
    s.mov_list[at(s.n_mov)] = i;
  }
}

// Over-long bonds after the growth: true when the chain must be built again. Positions are rounded
// to lattice points, so frozen residues count at the point nearest their template position.
bool long_bond(const Model& m, int& restarts) {
  const int L = m.cfg.L;
  for (int i = 1; i <= L - 1; ++i) {
    const long dx = std::lround(aax(m, i + 1)) - std::lround(aax(m, i));
    const long dy = std::lround(aay(m, i + 1)) - std::lround(aay(m, i));
    const long dz = std::lround(aaz(m, i + 1)) - std::lround(aaz(m, i));
    if (dx * dx + dy * dy + dz * dz > kLongBond2) {
      ++restarts;
      if (restarts <= kMaxRestarts) return true;
    }
  }
  return false;
}

// Every replica starts from the grown chain; its bond vectors are kept per replica.
void copy_to_replicas(Model& m) {
  const int L = m.cfg.L;
  const Chain& c = m.chain1;
  for (int r = 1; r <= m.cfg.N_rep; ++r) {
    for (int i = 1; i <= L; ++i) {
      m.sw2.xr(i, r) = c.x[at(i)];
      m.sw2.yr(i, r) = c.y[at(i)];
      m.sw2.zr(i, r) = c.z[at(i)];
    }
    for (int i = 1; i <= L - 1; ++i)
      m.trep.ivec_r(i, r) =
          m.lat.vindex(c.x[at(i + 1)] - c.x[at(i)], c.y[at(i + 1)] - c.y[at(i)], c.z[at(i + 1)] - c.z[at(i)]);
    m.trep.ivec_r(L, r) = m.trep.ivec_r(L - 2, r);
  }
}

}  // namespace

void size_template_mode(Model& m) {
  const int L = m.cfg.L;
  const auto n = at(L) + 1;
  size_template_info(m.tinfo, L);
  size_template_replicas(m.trep, L, m.cfg.N_rep);
  m.tpl.fp_start.assign(n, 0);
  m.tpl.fp_end.assign(n, 0);
  m.tpl.piece_shift.assign(n, 0.0f);
  m.tpl.piece_angle.assign(n, 0.0f);
  // read_xyz also holds the extensions 0 and L+1 of the completed template.
  m.start.read_xyz.resize(n + 1, P3{0.0f, 0.0f, 0.0f});
}

void sort_ras(Model& m) {
  Start& s = m.start;
  const auto first = s.mov_list.begin() + 1;
  std::sort(first, first + s.n_mov);
  s.n_mov = static_cast<int>(std::unique(first, first + s.n_mov) - first);
}

void select_movable(Model& m, int& pass, float& bond_max) {
  Start& s = m.start;
  const TemplateInfo& t = m.tinfo;
  const int L = m.cfg.L;
  const int min_seg = m.cfg.min_aligned_seg;

  // 4. Short aligned segments join the gaps; the gaps found here are the ones later attempts repair.
  drop_short_segments(s, L, min_seg);
  list_gaps(s, L);
  s.n_mov = 0;

  // 5. Gaps, those of one or two residues widened to three towards the N-terminus when possible.
  for (int g = 1; g <= s.n_gaps; ++g) {
    const int a = s.gaps[at(g)][0], e = s.gaps[at(g)][1];
    const int n = e - a + 1;
    if (n >= 3)
      add_range(s, a, e);
    else if (n == 2 && a >= 2)
      add_range(s, a - 1, e);
    else if (n == 2 && e < L)
      add_range(s, a, e + 1);
    else if (n == 1 && a >= 3)
      add_range(s, a - 2, a);
    else if (n == 1 && a < L - 1)
      add_range(s, a, a + 2);
  }
  if (s.n_mov >= 1) sort_ras(m);

  // 6. Around over-long bonds of the completed template.
  const int before = s.n_mov;
  if (m.cfg.bigbond[1] == 1) {
    for (int i = 2; i <= L; ++i)
      if (s.init_aligned[at(i - 1)] == 1 && s.init_aligned[at(i)] == 1 && bond(s, i - 1, i) > kBondCheck1)
        add_range(s, std::max(i - 2, 1), std::min(i + 1, L));
  } else {
    ++pass;
    bond_max = 0.0f;
    for (int i = 2; i <= L; ++i) bond_max = std::max(bond_max, bond(s, i - 1, i));
    for (int i = 2; i <= L; ++i) {
      if (!(bond(s, i - 1, i) > kBigBond)) continue;
      if (pass == 1) out_line(m.files, textio::FreeLine() << "big-bonds:" << i << i - 1);
      // The region runs on until the mean spacing from residue i-1 is normal again.
      int j = i + 1;
      while (j <= L && !(bond(s, i - 1, j) / static_cast<float>(j - i + 1) < kSpan)) ++j;
      add_range(s, std::max(i - 2, 1), std::min(j + 1, L));
    }
  }
  if (s.n_mov > before) sort_ras(m);

  // 7. Few gaps and most of the chain frozen: the loops become movable too.
  if (s.n_gaps <= 4 && static_cast<float>(s.n_mov) / static_cast<float>(L) <= 0.5f) {
    out_line(m.files, textio::FreeLine() << "Use defined movable region.");
    const int before7 = s.n_mov;
    for (int k = 1; k <= t.n_loop; ++k) {
      const int a = t.loop_start[at(k)], e = t.loop_end[at(k)];
      const int n = e - a + 1;
      if (n >= 10)
        add_range(s, a + 2, e - 2);
      else if (n >= 6)
        add_range(s, a + 1, e - 1);
      else if (n >= 3)
        add_range(s, a, e);
      else if (n == 2 && a >= 2)
        add_range(s, a - 1, e);
      else if (n == 2 && e < L)
        add_range(s, a, e + 1);
      else if (n == 1 && a >= 3)
        add_range(s, a - 2, e);
      else if (n == 1 && e < L - 1)
        add_range(s, a, e + 2);
      else if (n == 1)
        add_range(s, 1, L);
    }
    if (s.n_mov > before7) sort_ras(m);
  }

  // 8. Frozen stretches shorter than min_aligned_seg become movable. mov_list is sorted: each
  // frozen stretch ends just before the next movable residue (or at the chain end).
  const int before8 = s.n_mov;
  int k = 1;
  for (int i = 1; i <= L;) {
    const int next = k <= before8 ? s.mov_list[at(k)] : L + 1;
    if (next == i) {
      ++k;
      ++i;
      continue;
    }
    if (next - i < min_seg) add_range(s, i, next - 1);
    i = next;
  }
  if (s.n_mov > before8) sort_ras(m);
  if (s.n_mov == 0)
    out_and_stdout(m.files, textio::FreeLine() << "without moveable points in this template!");
}

int grow_template_chain(Model& m, float c2) {
  const int L = m.cfg.L;
  Start& s = m.start;
  const std::vector<int>& mv = m.chainm.movable;
  const OffLattice& e = m.echain1;
  std::vector<int>& x = m.chain1.x;
  std::vector<int>& y = m.chain1.y;
  std::vector<int>& z = m.chain1.z;
  std::vector<P3>& w = s.lat_xyz;
  for (int r = 1; r <= L; ++r)
    for (std::size_t k = 0; k < 3; ++k) w[at(r)][k] = kToLattice * s.work_xyz[at(r)][k];
  // A movable residue clashes with the movable residues three or more before it and with every
  // frozen residue more than two away; a frozen residue's point is not tested.
  return grow_greedy(m.lat, w, L, x, y, z, [&](int i, int cx, int cy, int cz) {
    if (!(mv[at(i)] > 0)) return true;
    const float fx = static_cast<float>(cx), fy = static_cast<float>(cy), fz = static_cast<float>(cz);
    bool clear = true;
    for (int j = 1; j <= L && clear; ++j) {
      const auto uj = at(j);
      if (mv[uj] > 0) {
        if (j > i - 3) continue;
        const int ex = cx - x[uj], ey = cy - y[uj], ez = cz - z[uj];
        clear = !(static_cast<float>(ex * ex + ey * ey + ez * ez) < c2);
      } else {
        if (j >= i - 2 && j <= i + 2) continue;
        const float ex = fx - e.ex[uj], ey = fy - e.ey[uj], ez = fz - e.ez[uj];
        clear = !(ex * ex + ey * ey + ez * ez < c2);
      }
    }
    return clear;
  });
}

void template_initial(Model& m) {
  Start& s = m.start;
  const int L = m.cfg.L;
  check_template_length(m);

  // 1.
  for (int i = 1; i <= L; ++i) s.init_aligned[at(i)] = m.tinfo.tpl_aligned[at(i)];
  float c2 = m.cfg.dmin2();
  int attempts = 0, restarts = 0, pass = 0;
  int status = 0;  // of the last gap repair; 0 when none was made
  float bond_max = 0.0f;

  // 2. The reference structure lists every residue: nothing to repair on the first pass.
  bool repair = true;
  if (m.cfg.tmpuse == 1) {
    for (int i = 1; i <= L; ++i) s.work_xyz[at(i)] = s.read_xyz[at(i)];
    textio::stdout_line(textio::FreeLine() << "void loop filling.");
    repair = false;
  } else {
    list_gaps(s, L);
  }

  for (;;) {
    // 3. Attempts of gap repair, with c2 shrinking after the free ones.
    while (repair) {
      ++attempts;
      if (attempts > kFreeAttempts) c2 *= kShrink;
      if (attempts > kMaxAttempts) {
        out_and_stdout(m.files, textio::FreeLine() << "unsolvable structure" << status << attempts << c2);
        throw RunStop{1};
      }
      repair_gaps(m, status);
      repair = status > 2;
    }
    repair = true;  // every later pass starts with a new attempt

    // 4 to 8. Movable residues.
    select_movable(m, pass, bond_max);

    // 9. Windows of the local moves, then the frozen pieces.
    move_point(m);
    set_frozen_pieces(m);

    // 10. Lattice growth around the frozen residues.
    if (grow_template_chain(m, c2) != 0) continue;

    // 11. Over-long bonds start again, with the attempt count reset and c2 as it is.
    if (long_bond(m, restarts)) {
      attempts = 0;
      continue;
    }
    break;
  }

  // 12, 13.
  copy_to_replicas(m);
  get_vvv(m);

  // 14.
  int n_frozen = 0;
  for (int i = 1; i <= L; ++i) n_frozen += m.chainm.movable[at(i)] < 0 ? 1 : 0;
  m.tpl.n_local_per_bulk = local_per_bulk(L, n_frozen, m.tpl.n_frozen_pieces);
  write_template_summary(m, bond_max);
  set_frozen_reference(m);
}

}  // namespace torvel
