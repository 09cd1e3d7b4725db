// Template information read at the start of every template: the reference structure, the template's
// coordinates from init.dat, the restraint distances it implies, the hydrogen-bond restraints of
// ssdis.dat and the coil loops of its secondary structure.
#include "torvel/template/info.h"

#include <algorithm>  // std::min
#include <cmath>      // std::sqrt
#include <string>     // std::string, std::to_string

#include "textio/reader.h"
#include "textio/writer.h"
#include "torvel/energy/tables.h"  // kToLattice
#include "torvel/run/model.h"
#include "torvel/core/stop.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

using P3 = std::array<float, 3>;

float distance(const P3& a, const P3& b) { return di(a[0], a[1], a[2], b[0], b[1], b[2]); }

// The structure count on the first line of init.dat.
int read_count(textio::TextReader& in) {
  auto r = in.free();
  return r.integer("record 1: number of structures");
}

int record_count(textio::TextReader& in, int count, const std::string& which) {
  if (count < 0)
    throw textio::InputError(in.name(), in.line_number(),
                             "a number of coordinate records of 0 or more in the header" + which + ", found " +
                                 std::to_string(count));
  return count;
}

// One coordinate record: the residue number (1..L) and its position, Angstrom.
int read_atom(textio::TextReader& in, int L, int c, const std::string& which, P3& p) {
  const textio::Record rec = in.record("coordinate record " + std::to_string(c) + which);
  const int i = rec.integer(23, 26, "residue number" + which);
  if (i < 1 || i > L)
    throw textio::InputError(in.name(), rec.line(),
                             "a residue number in 1.." + std::to_string(L) + which + ", found " + std::to_string(i));
  p = {rec.real(31, 38, 3, "x" + which), rec.real(39, 46, 3, "y" + which), rec.real(47, 54, 3, "z" + which)};
  return i;
}

// The reference structure (structure 1): ref_xyz, the RMSD range, its centroid distances and radius.
void read_reference(Model& m) {
  TemplateInfo& t = m.tinfo;
  const int L = m.cfg.L;
  textio::TextReader& in = m.files.init;
  const std::string which = " of structure 1 (the reference)";
  in.rewind();
  (void)read_count(in);
  int count = 0;
  {
    auto r = in.free();
    count = record_count(in, r.integer("header" + which + ": number of coordinate records"), which);
  }
  // A reference that lists some residue twice and another not at all is not full length either:
  // its missing residue would have no position.
  std::vector<char> seen(at(L) + 1, 0);
  int covered = 0;
  for (int c = 1; c <= count; ++c) {
    P3 p{};
    const int i = read_atom(in, L, c, which, p);
    t.ref_xyz[at(i)] = p;
    if (seen[at(i)] == 0) ++covered;
    seen[at(i)] = 1;
  }
  if (count != L || covered != L) {
    out_and_stdout(m.files, textio::FreeLine() << "Native structure is not full length!");
    throw RunStop{1};
  }
  t.rms_first = 1;
  t.rms_last = L;
  P3 g{0.0f, 0.0f, 0.0f};
  for (int i = 1; i <= L; ++i)
    for (std::size_t k = 0; k < 3; ++k) g[k] += kToLattice * t.ref_xyz[at(i)][k];
  for (std::size_t k = 0; k < 3; ++k) g[k] /= static_cast<float>(L);
  t.center = g;
  float sum = 0.0f;
  for (int i = 1; i <= L; ++i) {
    float d2 = 0.0f;
    for (std::size_t k = 0; k < 3; ++k) {
      const float d = kToLattice * t.ref_xyz[at(i)][k] - g[k];
      d2 += d * d;
    }
    m.tpl.ref_cdis2[at(i)] = d2 + 1.0e-6f;
    sum += m.tpl.ref_cdis2[at(i)];
  }
  m.tpl.ref_radius = std::sqrt(sum / static_cast<float>(L));
}

// Structures 1..tmpuse in turn into read_xyz; tpl_aligned describes the last one.
void read_template(Model& m) {
  TemplateInfo& t = m.tinfo;
  Start& s = m.start;
  const int L = m.cfg.L;
  const int tmpuse = m.cfg.tmpuse;
  textio::TextReader& in = m.files.init;
  in.rewind();
  const int n = read_count(in);
  if (tmpuse > n) {
    out_and_stdout(m.files, textio::FreeLine() << "without threading structure at this tmpuse!");
    throw RunStop{1};
  }
  int index = 0;
  for (int st = 1; st <= tmpuse; ++st) {
    const std::string which = " of structure " + std::to_string(st);
    std::fill(t.tpl_aligned.begin() + 1, t.tpl_aligned.end(), 0);
    int count = 0;
    {
      auto r = in.free();
      count = r.integer("header" + which + ": number of coordinate records");
      t.tmp_rmsd = r.real("header" + which + ": template RMSD");
      index = r.integer("header" + which + ": template index");
    }
    count = record_count(in, count, which);
    for (int c = 1; c <= count; ++c) {
      P3 p{};
      const int i = read_atom(in, L, c, which, p);
      s.read_xyz[at(i)] = p;
      t.tpl_aligned[at(i)] = 1;
    }
    auto r = in.free();
    (void)r.chars(3, "terminator line" + which + " (a word such as TER)");
  }
  if (index == tmpuse)
    out_line(m.files, textio::FreeLine() << "tmp_RMSD=" << t.tmp_rmsd);
  else
    out_line(m.files, textio::FreeLine() << "Read wrong template" << index);
}

// Template distances of the restraint partners, lattice units.
void partner_distances(Model& m) {
  Restraints& rs = m.rst;
  const std::vector<P3>& xyz = m.start.read_xyz;
  for (int i = 1; i <= m.cfg.L; ++i)
    for (int p = 1; p <= rs.n_ss_partner[at(i)]; ++p)
      rs.ss_dist(i, p) = kToLattice * distance(xyz[at(i)], xyz[at(rs.ss_partner(i, p))]);
}

struct BlockHeader {
  int pairs;  // kept, at most kMaxBlockPairs
  int given;  // as the file says
  int index;
};

BlockHeader read_block_header(textio::TextReader& in, int k) {
  BlockHeader h{};
  {
    auto r = in.free();
    h.given = r.integer("header of block " + std::to_string(k) + ": number of pairs");
    h.index = r.integer("header of block " + std::to_string(k) + ": template index");
  }
  if (h.given < 0)
    throw textio::InputError(in.name(), in.line_number(),
                             "a number of pairs of 0 or more in the header of block " + std::to_string(k) +
                                 ", found " + std::to_string(h.given));
  h.pairs = std::min(h.given, kMaxBlockPairs);
  return h;
}

// One pair record; with `check`, both residue numbers must lie in 1..L.
void read_hb_pair(textio::TextReader& in, int k, int p, int L, bool check, int& a, int& b) {
  const std::string what = "block " + std::to_string(k) + ", pair " + std::to_string(p) + ": residue number";
  {
    auto r = in.free();
    a = r.integer(what);
    b = r.integer(what);
  }
  if (check && (a < 1 || a > L || b < 1 || b > L))
    throw textio::InputError(in.name(), in.line_number(),
                             "residue numbers of a restraint pair in 1.." + std::to_string(L) + ", found " +
                                 std::to_string(a) + " " + std::to_string(b));
}

// Records past the kept count of a block are read past, so the next header comes from its own line.
void skip_surplus(textio::TextReader& in, int k, const BlockHeader& h) {
  int a = 0, b = 0;
  for (int p = h.pairs + 1; p <= h.given; ++p) read_hb_pair(in, k, p, 0, false, a, b);
}

// The hydrogen-bond restraints: block 1 with reference distances, then the pairs of block tmpuse
// with template distances, either replacing the distance of the same block-1 pair or appended.
void read_hbonds(Model& m) {
  TemplateInfo& t = m.tinfo;
  const int L = m.cfg.L;
  const int tmpuse = m.cfg.tmpuse;
  const std::vector<P3>& xyz = m.start.read_xyz;
  textio::TextReader& in = m.files.ssdis;
  in.rewind();
  BlockHeader h = read_block_header(in, 1);
  t.hb_i.assign(at(h.pairs) + 1, 0);
  t.hb_j.assign(at(h.pairs) + 1, 0);
  t.hb_dist.assign(at(h.pairs) + 1, 0.0f);
  for (int p = 1; p <= h.pairs; ++p) {
    int a = 0, b = 0;
    read_hb_pair(in, 1, p, L, true, a, b);
    t.hb_i[at(p)] = a;
    t.hb_j[at(p)] = b;
    t.hb_dist[at(p)] = kToLattice * distance(t.ref_xyz[at(a)], t.ref_xyz[at(b)]);
  }
  skip_surplus(in, 1, h);
  t.n_hb_ref = h.pairs;
  t.n_hb = t.n_hb_ref;
  for (int k = 2; k <= tmpuse; ++k) {
    h = read_block_header(in, k);
    t.n_hb = t.n_hb_ref;
    const bool current = k == tmpuse;
    if (current) {
      // Room for every pair of the block beside those of block 1.
      const std::size_t cap = at(t.n_hb_ref + h.pairs) + 1;
      t.hb_i.resize(cap, 0);
      t.hb_j.resize(cap, 0);
      t.hb_dist.resize(cap, 0.0f);
    }
    for (int p = 1; p <= h.pairs; ++p) {
      int a = 0, b = 0;
      read_hb_pair(in, k, p, L, current, a, b);
      if (!current) continue;
      const float d = kToLattice * distance(xyz[at(a)], xyz[at(b)]);
      int match = 0;
      for (int q = 1; q <= t.n_hb_ref && match == 0; ++q)
        if ((t.hb_i[at(q)] == a && t.hb_j[at(q)] == b) || (t.hb_i[at(q)] == b && t.hb_j[at(q)] == a)) match = q;
      if (match != 0) {
        t.hb_dist[at(match)] = d;
      } else {
        ++t.n_hb;
        t.hb_i[at(t.n_hb)] = a;
        t.hb_j[at(t.n_hb)] = b;
        t.hb_dist[at(t.n_hb)] = d;
      }
    }
    skip_surplus(in, k, h);
  }
  out_line(m.files, textio::FreeLine() << "Total Hbond restraints=" << t.n_hb);
  if (h.index != tmpuse) {
    out_and_stdout(m.files, textio::FreeLine() << "Error in reading template ssdis!");
    throw RunStop{1};
  }
}

void remove_loop(TemplateInfo& t, int k) {
  for (int q = k; q < t.n_loop; ++q) {
    t.loop_start[at(q)] = t.loop_start[at(q + 1)];
    t.loop_end[at(q)] = t.loop_end[at(q + 1)];
  }
  --t.n_loop;
}

// One pass over the loops, removing those of at most `max_span` + 1 residues while more than four
// remain; the loops after a removed one move up and are examined in turn.
void thin_loops(TemplateInfo& t, int max_span) {
  int k = 1;
  while (k <= t.n_loop) {
    if (t.n_loop > 4 && t.loop_end[at(k)] - t.loop_start[at(k)] <= max_span)
      remove_loop(t, k);
    else
      ++k;
  }
}

}  // namespace

void size_template_info(TemplateInfo& t, int L) {
  const auto n = at(L < 0 ? 0 : L) + 1;
  t.ref_xyz.assign(n, Vec3{});
  t.tpl_aligned.assign(n, 0);
  t.rms_first = t.rms_last = 0;
  t.center = Vec3{};
  t.tmp_rmsd = 0.0f;
  t.n_hb_ref = t.n_hb = 0;
  t.hb_i.assign(1, 0);
  t.hb_j.assign(1, 0);
  t.hb_dist.assign(1, 0.0f);
  t.n_loop = 0;
  // A residue opens at most one coil loop, and the random loops only top up to four.
  t.loop_start.assign(n + 4, 0);
  t.loop_end.assign(n + 4, 0);
}

void check_template_length(const Model& m) {
  const textio::TextReader& rin = m.files.rmsinp;
  if (m.cfg.L < kMinTemplateLength)
    throw textio::InputError(rin.name(), 2,
                             "a chain length L of at least " + std::to_string(kMinTemplateLength) +
                                 " residues in template mode (initialinput above 1), found " + std::to_string(m.cfg.L));
  if (m.cfg.tfirst < 1)
    throw textio::InputError(m.files.in_dd.name(), 7,
                             "template indices tfirst, tlast of 1 or more in template mode (record 7), found tfirst " +
                                 std::to_string(m.cfg.tfirst));
}

void read_template_inputs(Model& m) {
  check_template_length(m);
  if (m.cfg.tmpuse <= m.cfg.tfirst) read_reference(m);
  read_template(m);
  partner_distances(m);
  read_hbonds(m);
}

void read_struc_info(Model& m) {
  read_template_inputs(m);
  find_loops(m);
}

void find_loops(Model& m) {
  TemplateInfo& t = m.tinfo;
  const int L = m.cfg.L;
  const std::vector<int>& sec = m.seq.sec_tpl;
  t.n_loop = 0;
  for (int i = 1; i <= L; ++i) {
    if (sec[at(i)] != kCoil) continue;
    if (i >= 2 && sec[at(i - 1)] == kCoil) {
      t.loop_end[at(t.n_loop)] = i;
    } else {
      ++t.n_loop;
      t.loop_start[at(t.n_loop)] = i;
      t.loop_end[at(t.n_loop)] = i;
    }
  }
  if (t.n_loop > 12) {
    thin_loops(t, 1);
  } else if (t.n_loop > 8) {
    thin_loops(t, 0);
  } else if (t.n_loop <= 3) {
    // Random three-residue loops, centres more than four residues from every loop, until there
    // are four; at most 2000 draws are evaluated.
    constexpr int kMaxDraws = 2000;
    int draws = 0;
    while (t.n_loop < 4) {
      const float u = aranzy(m.rng);
      if (++draws > kMaxDraws) break;
      int x = static_cast<int>(static_cast<float>(L) * u) + 1;
      if (x == 1) x = 2;
      if (x == L) x = L - 1;
      bool clear = true;
      for (int k = 1; k <= t.n_loop && clear; ++k)
        clear = !(t.loop_start[at(k)] - 4 <= x && x <= t.loop_end[at(k)] + 4);
      if (!clear) continue;
      ++t.n_loop;
      t.loop_start[at(t.n_loop)] = x - 1;
      t.loop_end[at(t.n_loop)] = x + 1;
    }
  }
}

}  // namespace torvel
