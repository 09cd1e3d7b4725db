// Starting conformations: init.dat structures threaded onto the lattice into every replica, their
// reference records, and the movable list with its chain-end counts and window lists.
#include "torvel/template/initial.h"

#include <algorithm>  // std::fill
#include <cassert>    // assert
#include <cmath>      // std::lround
#include <string>     // std::to_string

#include "textio/writer.h"
#include "torvel/energy/tables.h"  // kToLattice
#include "torvel/lattice/growth.h"
#include "torvel/run/model.h"
#include "torvel/core/stop.h"

namespace torvel {

namespace {

using P3 = std::array<float, 3>;

// The structure count on the first line of init.dat.
int read_count(textio::TextReader& in) {
  auto r = in.free();
  const int n = r.integer("record 1: number of structures");
  if (n < 1)
    throw textio::InputError(in.name(), in.line_number(),
                             "a number of structures of at least 1, found " + std::to_string(n));
  return n;
}

// Reads structure `st` (header, coordinate records, terminator) into read_xyz and init_aligned.
// Returns the line number of its header.
int read_structure(Model& m, int st) {
  Start& s = m.start;
  const int L = m.cfg.L;
  textio::TextReader& in = m.files.init;
  const std::string which = " of structure " + std::to_string(st);
  std::fill(s.init_aligned.begin() + 1, s.init_aligned.end(), 0);
  int count = 0;
  {
    auto r = in.free();
    count = r.integer("header" + which + ": number of coordinate records");
  }
  const int header_line = in.line_number();
  for (int c = 1; c <= count; ++c) {
    const textio::Record rec = in.record("coordinate record " + std::to_string(c) + which);
    const int i = rec.integer(23, 26, "residue number" + which);
    if (i < 1 || i > L)
      throw textio::InputError(in.name(), rec.line(),
                               "a residue number in 1.." + std::to_string(L) + which + ", found " + std::to_string(i));
    const float x = rec.real(31, 38, 3, "x" + which);
    const float y = rec.real(39, 46, 3, "y" + which);
    const float z = rec.real(47, 54, 3, "z" + which);
    s.read_xyz[static_cast<std::size_t>(i)] = {x, y, z};
    s.init_aligned[static_cast<std::size_t>(i)] = 1;
  }
  {
    auto r = in.free();
    (void)r.chars(3, "terminator line" + which + " (a word such as TER)");
  }
  return header_line;
}

// Drops aligned segments of min_aligned_seg residues or fewer, then lists the gaps in residue order.
void find_gaps(Start& s, int L, int min_seg) {
  std::vector<int>& al = s.init_aligned;
  al[0] = 0;
  for (int i = 1; i <= L;) {
    if (al[static_cast<std::size_t>(i)] == 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < L && al[static_cast<std::size_t>(j + 1)] == 1) ++j;
    if (j - i + 1 <= min_seg) std::fill(al.begin() + i, al.begin() + j + 1, 0);
    i = j + 1;
  }
  al[0] = 1;
  s.gaps.clear();
  s.gaps.push_back({0, 0});  // entry 0 unused
  for (int i = 1; i <= L;) {
    if (al[static_cast<std::size_t>(i)] == 1) {
      ++i;
      continue;
    }
    int j = i;
    while (j < L && al[static_cast<std::size_t>(j + 1)] == 0) ++j;
    s.gaps.push_back({i, j});
    i = j + 1;
  }
  al[0] = 0;
  s.n_gaps = static_cast<int>(s.gaps.size()) - 1;
}

// Places the structure in hand: attempts of gap repair and growth, with c2 shrinking after the
// free attempts. Stops the run when no attempt succeeds.
void place_structure(Model& m) {
  Start& s = m.start;
  const int L = m.cfg.L;
  float c2 = m.cfg.dmin2();
  int failed_at = 0;
  for (int attempt = 1;; ++attempt) {
    if (attempt > kFreeAttempts) c2 *= kShrink;
    if (attempt > kMaxAttempts) {
      out_and_stdout(m.files, textio::FreeLine() << "unsolvable structure" << failed_at);
      throw RunStop{1};
    }
    int status = 0;
    failed_at = repair_gaps(m, status);
    if (failed_at != 0) continue;
    for (int r = 1; r <= L; ++r) {
      const P3& w = s.work_xyz[static_cast<std::size_t>(r)];
      s.lat_xyz[static_cast<std::size_t>(r)] = {kToLattice * w[0], kToLattice * w[1], kToLattice * w[2]};
    }
    failed_at = grow_chain(m, c2);
    if (failed_at == 0) {
      s.last_attempts = attempt;
      s.last_c2 = c2;
      return;
    }
  }
}

// Stores the grown chain and the reference records as replica r.
void store_replica(Model& m, int r) {
  Start& s = m.start;
  const int L = m.cfg.L;
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    m.sw2.xr(i, r) = m.chain1.x[u];
    m.sw2.yr(i, r) = m.chain1.y[u];
    m.sw2.zr(i, r) = m.chain1.z[u];
    const int al = s.init_aligned[u];
    s.rep_aligned(i, r) = al;
    if (al == 1) {
      const P3& p = s.read_xyz[u];
      s.rep_ref_xyz(i, r) = {kToLattice * p[0], kToLattice * p[1], kToLattice * p[2]};
    }
  }
}

}  // namespace

int repair_gaps(Model& m, int& status) {
  Start& s = m.start;
  const int L = m.cfg.L;
  for (int r = 1; r <= L; ++r) {
    const auto u = static_cast<std::size_t>(r);
    s.work_xyz[u] = s.init_aligned[u] == 1 ? s.read_xyz[u] : P3{kUnplaced, kUnplaced, kUnplaced};
  }
  status = 1;
  const int g = s.n_gaps;
  for (int k = 2; k <= g + 1; ++k) {
    const std::array<int, 2>& gap = s.gaps[static_cast<std::size_t>(k <= g ? k : 1)];
    connect(m, gap[0], gap[1], status);
    if (status > 2) return k;
  }
  return 0;
}

void size_start_records(Start& s, int L, int n_rep) {
  s.L = L < 0 ? 0 : L;
  s.n_rep = n_rep > 0 ? n_rep : 0;
  const auto n1 = static_cast<std::size_t>(s.L) + 1;
  const std::size_t n = n1 * (static_cast<std::size_t>(s.n_rep) + 1);
  s.aligned_data.assign(n, 0);
  s.ref_data.assign(n, {0.0f, 0.0f, 0.0f});
  s.read_xyz.assign(n1, {0.0f, 0.0f, 0.0f});
  s.init_aligned.assign(n1, 0);
  s.work_xyz.assign(n1, {kUnplaced, kUnplaced, kUnplaced});
  s.lat_xyz.assign(n1, {0.0f, 0.0f, 0.0f});
  s.gaps.clear();
  s.gaps.reserve(n1 / 2 + 2);
  s.n_gaps = 0;
  s.mov_list.assign(n1, 0);
  s.n_mov = 0;
  s.n_end_n = s.n_end_c = 0;
  for (Windows& w : s.gapmove) {
    w.win_start.assign(n1, 0);
    w.n_win = 0;
  }
}

int grow_chain(Model& m, float c2) {
  const int L = m.cfg.L;
  if (L < 1) return 0;
  std::vector<int>& x = m.chain1.x;
  std::vector<int>& y = m.chain1.y;
  std::vector<int>& z = m.chain1.z;
  // Every residue is on the lattice: a candidate clashes with the residues three or more before it.
  return grow_greedy(m.lat, m.start.lat_xyz, L, x, y, z, [&](int i, int cx, int cy, int cz) {
    for (int j = 1; j <= i - 3; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      const int ex = cx - x[uj], ey = cy - y[uj], ez = cz - z[uj];
      if (static_cast<float>(ex * ex + ey * ey + ez * ez) < c2) return false;
    }
    return true;
  });
}

// Reads the structures of init.dat for starting replicas 1..N_rep in turn (cycling through the
// file when it holds fewer), each with its gaps listed; `use` is called for every replica with its
// structure in read_xyz, init_aligned and the gap list.
template <class Use>
void read_starting_structures(Model& m, Use use) {
  Start& s = m.start;
  const int L = m.cfg.L;
  const int n_rep = m.cfg.N_rep;
  textio::TextReader& in = m.files.init;
  in.rewind();
  const int n = read_count(in);
  int structure = 1;
  for (int k = 0; k < n_rep; ++k) {
    if (structure > n) {
      in.rewind();
      (void)read_count(in);
      structure = 1;
    }
    const int header_line = read_structure(m, structure);
    find_gaps(s, L, m.cfg.min_aligned_seg);
    if (s.n_gaps == 1 && s.gaps[1][0] == 1 && s.gaps[1][1] == L)
      throw textio::InputError(in.name(), header_line,
                               "structure " + std::to_string(structure) +
                                   " with at least one aligned residue (segments of min_aligned_seg = " +
                                   std::to_string(m.cfg.min_aligned_seg) + " residues or fewer are dropped)");
    use(k + 1);
    ++structure;
  }
}

void check_starting_structures(Model& m) {
  read_starting_structures(m, [](int) {});
}

void read_initial(Model& m) {
  Start& s = m.start;
  const int L = m.cfg.L;
  read_starting_structures(m, [&](int replica) {
    place_structure(m);
    store_replica(m, replica);
  });
  s.n_mov = L;
  for (int i = 1; i <= L; ++i) s.mov_list[static_cast<std::size_t>(i)] = i;
  move_point(m);
  m.tpl.n_frozen_pieces = 0;
}

void move_point(Model& m) {
  Start& s = m.start;
  const int L = m.cfg.L;
  std::vector<int>& mv = m.chainm.movable;
  for (Windows& w : s.gapmove) w.n_win = 0;
  s.n_end_n = s.n_end_c = 0;
  if (L < 1) return;
  std::fill(mv.begin() + 1, mv.begin() + L + 11, -1);
  for (int k = 1; k <= s.n_mov; ++k) {
    const int i = s.mov_list[static_cast<std::size_t>(k)];
    assert(i >= 1 && i <= L);
    mv[static_cast<std::size_t>(i)] = 1;
  }
  const int end_max = m.cfg.end_max;
  while (s.n_end_n < end_max && s.n_end_n < L && mv[static_cast<std::size_t>(s.n_end_n + 1)] > 0) ++s.n_end_n;
  while (s.n_end_c < end_max && s.n_end_c < L && mv[static_cast<std::size_t>(L - s.n_end_c)] > 0) ++s.n_end_c;
  for (int N = 2; N <= 6; ++N) {
    Windows& w = s.gapmove[static_cast<std::size_t>(N)];
    for (int k = 1; k <= L; ++k) {
      bool all = true;
      for (int t = k; t <= k + N && all; ++t) all = mv[static_cast<std::size_t>(t)] > 0;
      if (all) w.win_start[static_cast<std::size_t>(++w.n_win)] = k;
    }
  }
}

}  // namespace torvel
