// Potential tables from structure statistics (see structures.h and the README's section on the
// tables): reading a structure set, holding chains out, threading the rest onto the lattice, and
// counting every table on the lattice chains.
#include "tools/structures.h"

#include <algorithm>  // std::min, std::max, std::sort
#include <cmath>      // std::log, std::sqrt, std::lround
#include <cstdint>    // std::uint64_t
#include <cstdio>     // popen, pclose
#include <cstdlib>    // std::strtof
#include <fstream>    // std::ifstream
#include <sstream>    // std::istringstream
#include <stdexcept>  // std::invalid_argument, std::runtime_error

#include "tools/tablegen.h"
#include "torvel/core/index.h"
#include "torvel/energy/tables.h"
#include "torvel/lattice/lattice.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/template/initial.h"

namespace tablegen {

using torvel::at;

namespace {

using P3 = std::array<double, 3>;
using F3 = std::array<float, 3>;

[[noreturn]] void bad(const std::string& name, int line, const std::string& what) {
  throw std::invalid_argument(name + ":" + std::to_string(line) + ": " + what);
}

int type_of(const std::string& name) {
  for (int t = 0; t < 20; ++t)
    if (name == kTypes[at(t)]) return t;
  return -1;
}

// ---- Reading ----

std::vector<SetChain> parse(std::istream& in, const std::string& name) {
  std::vector<SetChain> chains;
  std::string text;
  int line = 0;
  int expected = 0;
  const auto close_chain = [&]() {
    if (!chains.empty() && static_cast<int>(chains.back().res.size()) != expected)
      bad(name, line, "chain " + chains.back().id + " has " + std::to_string(chains.back().res.size()) +
                          " residue lines, its header says " + std::to_string(expected));
  };
  while (std::getline(in, text)) {
    ++line;
    if (text.empty()) continue;
    std::istringstream ls(text);
    if (text[0] == '#') {
      std::string hash, pdb, chain;
      int count = 0;
      if (!(ls >> hash >> pdb >> chain >> count) || count < 1) bad(name, line, "header '# <pdb id> <chain id> <residues>'");
      close_chain();
      expected = count;
      chains.push_back({pdb + "_" + chain, {}});
      chains.back().res.reserve(at(expected));
      continue;
    }
    if (chains.empty()) bad(name, line, "a chain header before the first residue");
    int index = 0, brk = 0;
    std::string number, resname, dssp;
    if (!(ls >> index >> number >> resname >> dssp >> brk) || dssp.size() != 1 || (brk != 0 && brk != 1))
      bad(name, line, "index, residue number, residue name, DSSP code and break flag");
    SetResidue r;
    r.type = type_of(resname);
    if (r.type < 0) bad(name, line, "one of the 20 standard residue names, not " + resname);
    r.dssp = dssp[0];
    r.brk = brk == 1;
    const auto read3 = [&](P3& p, bool optional) {
      std::string w[3];
      if (!(ls >> w[0] >> w[1] >> w[2])) bad(name, line, "three coordinates per atom");
      if (optional && w[0] == ".") return false;
      for (std::size_t k = 0; k < 3; ++k) {
        char* end = nullptr;
        p[k] = std::strtod(w[k].c_str(), &end);
        if (end == w[k].c_str() || *end != '\0') bad(name, line, "a coordinate, not " + w[k]);
      }
      return true;
    };
    read3(r.n, false);
    read3(r.ca, false);
    read3(r.c, false);
    read3(r.o, false);
    r.has_cb = read3(r.cb, true);
    r.has_sc = read3(r.sc, true);
    chains.back().res.push_back(r);
  }
  close_chain();
  return chains;
}

// ---- Lattice chains ----

// A chain threaded onto the lattice: residues of segments that could be placed have a lattice
// position and the two bond vectors that meet there (the end copies at segment ends).
struct Placed {
  std::vector<int> seg;                  // segment number, 0 when not placed
  std::vector<std::array<int, 3>> p;     // lattice position
  std::vector<int> vin, vout;            // incoming and outgoing bond vector numbers
  std::vector<F3> sc;                    // side-chain centre, lattice units (after the fit)
  std::vector<F3> bis;                   // unit bisector
};

struct Lab {
  torvel::Model m;  // lattice, and the records the chain growth works in
  torvel::Tables tab;
  Lab() {
    torvel::set_lattice_kind(m.lat, 2);  // the 416-vector lattice of the bundled examples
    torvel::prepare_vectors(m.lat, m.files);  // out.d is not open: the report line goes nowhere
    torvel::prepare_neighbors(m.lat);
    torvel::prepare_frames(tab, m.lat);
  }
};

// Clash bound of the growth, squared lattice units: the dmin2 of the bundled examples' in.dd. A
// segment that cannot be grown with it is tried again with the bound shrunk by a fifth, four times.
constexpr float kGrowC2 = 12.0f;
constexpr int kShortestSegment = 5;

Placed place(Lab& lab, const SetChain& ch, BuildStats& st, double& sq_dev, long& n_dev) {
  const int n = static_cast<int>(ch.res.size());
  Placed pl;
  pl.seg.assign(at(n), 0);
  pl.p.assign(at(n), {0, 0, 0});
  pl.vin.assign(at(n), 0);
  pl.vout.assign(at(n), 0);
  pl.sc.assign(at(n), {0.0f, 0.0f, 0.0f});
  pl.bis.assign(at(n), {0.0f, 0.0f, 0.0f});
  int seg_no = 0;
  for (int a = 0; a < n;) {
    int b = a + 1;
    while (b < n && !ch.res[at(b)].brk) ++b;
    const int len = b - a;
    if (len < kShortestSegment) {
      ++st.dropped_segments;
      a = b;
      continue;
    }
    torvel::Model& m = lab.m;
    m.cfg.L = len;
    m.start.lat_xyz.assign(at(len) + 1, {0.0f, 0.0f, 0.0f});
    m.chain1.x.assign(at(len) + 1, 0);
    m.chain1.y.assign(at(len) + 1, 0);
    m.chain1.z.assign(at(len) + 1, 0);
    for (int i = 1; i <= len; ++i) {
      const P3& ca = ch.res[at(a + i - 1)].ca;
      for (std::size_t k = 0; k < 3; ++k)
        m.start.lat_xyz[at(i)][k] = torvel::kToLattice * static_cast<float>(ca[k]);
    }
    float c2 = kGrowC2;
    int failed = torvel::grow_chain(m, c2);
    for (int tries = 0; failed != 0 && tries < 4; ++tries) {
      c2 *= 0.8f;
      failed = torvel::grow_chain(m, c2);
    }
    if (failed != 0) {
      ++st.dropped_segments;
      a = b;
      continue;
    }
    ++seg_no;
    std::vector<int> ivec(at(len) + 1, 0);
    for (int i = 1; i < len; ++i)
      ivec[at(i)] = m.lat.vindex(m.chain1.x[at(i + 1)] - m.chain1.x[at(i)], m.chain1.y[at(i + 1)] - m.chain1.y[at(i)],
                                 m.chain1.z[at(i + 1)] - m.chain1.z[at(i)]);
    ivec[0] = ivec[2];  // the end copies a loaded slot gets
    ivec[at(len)] = ivec[at(len - 2)];
    for (int i = 1; i <= len; ++i) {
      const int r = a + i - 1;
      pl.seg[at(r)] = seg_no;
      pl.p[at(r)] = {m.chain1.x[at(i)], m.chain1.y[at(i)], m.chain1.z[at(i)]};
      pl.vin[at(r)] = ivec[at(i - 1)];
      pl.vout[at(r)] = ivec[at(i)];
      for (std::size_t k = 0; k < 3; ++k) {
        const double d = 0.87 * pl.p[at(r)][k] - ch.res[at(r)].ca[k];
        sq_dev += d * d;
      }
      ++n_dev;
    }
    st.placed += len;
    a = b;
  }
  return pl;
}

// ---- Reference state of the local tables: random lattice walks ----

// A small deterministic generator (splitmix64): the reference walks must be the same on every
// machine, which the standard library's distributions do not promise.
struct Mix {
  std::uint64_t s = 0x2545F4914F6CDD1Dull;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

int sq(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  const int dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Signed i,i+3 bin of four lattice points, as the short-range energy takes it.
int bin14(const std::array<int, 3>* q) {
  const int k = std::min(300, sq(q[0], q[3]));
  std::array<int, 3> u1, u2, u3;
  for (std::size_t c = 0; c < 3; ++c) {
    u1[c] = q[1][c] - q[0][c];
    u2[c] = q[2][c] - q[1][c];
    u3[c] = q[3][c] - q[2][c];
  }
  const long t = static_cast<long>(u1[1] * u2[2] - u1[2] * u2[1]) * u3[0] +
                 static_cast<long>(u1[2] * u2[0] - u1[0] * u2[2]) * u3[1] +
                 static_cast<long>(u1[0] * u2[1] - u1[1] * u2[0]) * u3[2];
  const int b = std::min(12, torvel::distance_bin(k));
  return t < 0 ? -b : b;
}
int bin15(const std::array<int, 3>& a, const std::array<int, 3>& b) { return std::min(16, torvel::distance_bin(std::min(500, sq(a, b)))); }
// The i,i+2 split of the short-range energy: close below 48 squared lattice units.
constexpr int kNear13 = 48;

struct Reference {
  double near13 = 0.0;                 // probability of the close i,i+2 triple
  std::array<double, 25> p14{};        // signed bins -12..12 at index bin + 12
  std::array<double, 17> p15{};        // bins 1..16
};

// Walks of four bonds, each bond uniform among those the lattice allows after the previous one,
// residues three or more apart at least kGrowC2 apart: the distribution a chain without any local
// preference would show.
constexpr int kWalks = 400000;

Reference walk_reference(const torvel::Lattice& lat) {
  std::vector<std::vector<int>> next(at(lat.nwmax1) + 1);
  for (int a = 1; a <= lat.nwmax1; ++a)
    for (int b = 1; b <= lat.nwmax1; ++b)
      if (lat.logica(a, b)) next[at(a)].push_back(b);
  Mix g;
  Reference ref;
  long near = 0;
  std::array<long, 25> c14{};
  std::array<long, 17> c15{};
  for (int w = 0; w < kWalks;) {
    std::array<std::array<int, 3>, 5> q{};
    int v = 1 + g.below(lat.nwmax1);
    bool ok = true;
    for (int i = 1; i <= 4 && ok; ++i) {
      if (i > 1) {
        const auto& nx = next[at(v)];
        v = nx[at(g.below(static_cast<int>(nx.size())))];
      }
      q[at(i)] = {q[at(i - 1)][0] + lat.vx[at(v)], q[at(i - 1)][1] + lat.vy[at(v)], q[at(i - 1)][2] + lat.vz[at(v)]};
      for (int j = 0; j + 3 <= i; ++j)
        if (static_cast<float>(sq(q[at(i)], q[at(j)])) < kGrowC2) ok = false;
    }
    if (!ok) continue;
    ++w;
    if (sq(q[0], q[2]) < kNear13) ++near;
    ++c14[at(bin14(q.data()) + 12)];
    ++c15[at(bin15(q[0], q[4]))];
  }
  ref.near13 = static_cast<double>(near) / kWalks;
  for (std::size_t b = 0; b < 25; ++b) ref.p14[b] = static_cast<double>(c14[b]) / kWalks;
  for (std::size_t b = 0; b < 17; ++b) ref.p15[b] = static_cast<double>(c15[b]) / kWalks;
  return ref;
}

// ---- Writing ----

void line(std::string& out, const std::string& text) {
  out += text;
  out += '\n';
}

// The value a reader gets from v written with `decimals`.
float as_read(double v, int decimals) {
  const std::string s = fixed_number(v, 1, decimals);
  return std::strtof(s.c_str(), nullptr);
}

double clamp(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }

// Energies are kept within what the five-column fields of quasi3.comm hold, and within +-5 (150
// times the Boltzmann factor) elsewhere: beyond that a cell says "never seen", not how rare.
constexpr double kEnergyCap = 5.0;

}  // namespace

int ss_code(char dssp) {
  if (dssp == 'H' || dssp == 'I') return 2;
  if (dssp == 'E') return 4;
  return 1;
}

double inverted(double observed, double expected) { return -std::log((observed + kPseudoCount) / (expected + kPseudoCount)); }

std::vector<SetChain> read_set(std::istream& in, const std::string& name) { return parse(in, name); }

std::vector<SetChain> read_set_file(const std::string& path) {
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".xz") == 0) {
    if (path.find('\'') != std::string::npos) throw std::runtime_error("cannot quote the path " + path);
    FILE* p = popen(("xz -dc '" + path + "'").c_str(), "r");
    if (p == nullptr) throw std::runtime_error("cannot run xz -dc on " + path);
    std::string text;
    char buf[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, got);
    if (pclose(p) != 0) throw std::runtime_error("xz -dc " + path + " failed");
    std::istringstream in(text);
    return parse(in, path);
  }
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  return parse(in, path);
}

std::set<std::string> read_hold_out(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::set<std::string> ids;
  std::string text;
  while (std::getline(in, text)) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream ls(text);
    std::string id;
    if (ls >> id) ids.insert(id);
  }
  return ids;
}

const std::array<const char*, 11> kScaledTables = {
    "quasi3.comm:parallel", "quasi3.comm:perpendicular", "quasi3.comm:antiparallel", "profile3.comm", "r13.comm",
    "r14.comm", "r14h.comm", "r14e.comm", "r15.comm", "r15h.comm", "r15e.comm"};

TableScales read_scales(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  TableScales s;
  std::string text;
  int n = 0;
  while (std::getline(in, text)) {
    ++n;
    if (text.empty() || text[0] == '#') continue;
    std::istringstream ls(text);
    std::string name, value, rest;
    if (!(ls >> name)) continue;
    if (!(ls >> value) || (ls >> rest)) bad(path, n, "a table name and its scale");
    bool known = false;
    for (const char* t : kScaledTables) known = known || name == t;
    if (!known) bad(path, n, "the name of a scaled table (quasi3.comm:parallel, r14h.comm, ...), not " + name);
    if (s.scale.count(name)) bad(path, n, "each table once; " + name + " is named again");
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0' || !(v > 0.0) || !std::isfinite(v))
      bad(path, n, "a positive scale, not " + value);
    s.scale[name] = v;
  }
  return s;
}

std::set<std::string> held_out(const std::vector<SetChain>& chains, const std::set<std::string>& named) {
  const auto kmers = [](const SetChain& c) {
    std::set<int> k;
    for (std::size_t i = 0; i + 2 < c.res.size(); ++i) k.insert((c.res[i].type * 20 + c.res[i + 1].type) * 20 + c.res[i + 2].type);
    return k;
  };
  std::vector<std::set<int>> held;
  std::set<std::string> out;
  for (const SetChain& c : chains)
    if (named.count(c.id)) {
      held.push_back(kmers(c));
      out.insert(c.id);
    }
  for (const SetChain& c : chains) {
    if (out.count(c.id)) continue;
    const std::set<int> k = kmers(c);
    for (const auto& h : held) {
      std::size_t shared = 0;
      for (int x : h) shared += k.count(x);
      if (!h.empty() && static_cast<double>(shared) >= kSharedFraction * static_cast<double>(h.size())) {
        out.insert(c.id);
        break;
      }
    }
  }
  return out;
}

Counts count_tables(const std::vector<SetChain>& chains, BuildStats* stats_out) {
  BuildStats st;
  Counts cn;
  Lab lab;
  const torvel::Tables& tab = lab.tab;

  // 1. Thread every chain onto the lattice.
  std::vector<Placed> placed;
  placed.reserve(chains.size());
  double sq_dev = 0.0;
  long n_dev = 0;
  for (const SetChain& c : chains) {
    placed.push_back(place(lab, c, st, sq_dev, n_dev));
    ++st.chains;
    st.residues += static_cast<int>(c.res.size());
  }
  st.lattice_rmsd = n_dev > 0 ? std::sqrt(sq_dev / static_cast<double>(n_dev)) : 0.0;

  // 2. Side-chain centre and C-beta offsets: least squares in the lattice frame of each residue.
  // The frame is orthonormal, so the fit of each component is the mean of the displacement
  // projected on that axis. Only residues inside a segment have a frame of their own.
  std::array<std::array<std::array<double, 3>, 2>, 20> sum_sg{}, sum_cb{};
  std::array<std::array<double, 2>, 20> n_sg{}, n_cb{};
  for (std::size_t c = 0; c < chains.size(); ++c) {
    const SetChain& ch = chains[c];
    const Placed& pl = placed[c];
    for (std::size_t r = 1; r + 1 < ch.res.size(); ++r) {
      if (pl.seg[r] == 0 || pl.seg[r - 1] != pl.seg[r] || pl.seg[r + 1] != pl.seg[r]) continue;
      const SetResidue& res = ch.res[r];
      const torvel::SideFrame f = tab.frame(pl.vin[r], pl.vout[r]);
      const auto w = static_cast<std::size_t>(f.wide);
      const auto t = static_cast<std::size_t>(res.type);
      const auto project = [&](const P3& atom, std::array<double, 3>& sum, double& n) {
        const P3 d = {atom[0] - res.ca[0], atom[1] - res.ca[1], atom[2] - res.ca[2]};
        const std::array<const F3*, 3> axes = {&f.s, &f.h, &f.d};
        for (std::size_t k = 0; k < 3; ++k) sum[k] += d[0] * (*axes[k])[0] + d[1] * (*axes[k])[1] + d[2] * (*axes[k])[2];
        n += 1.0;
      };
      if (res.type == 0) continue;  // glycine keeps its centre and C-beta on the alpha carbon
      if (res.has_sc) project(res.sc, sum_sg[t][w], n_sg[t][w]);
      if (res.has_cb) project(res.cb, sum_cb[t][w], n_cb[t][w]);
    }
  }
  // Offsets as the reader will have them (three decimals); a class without data takes the other's.
  std::array<torvel::SideRows, 20> beta{};
  std::array<std::array<std::array<double, 3>, 2>, 20> sg_fit{}, cb_fit{};
  for (std::size_t t = 0; t < 20; ++t)
    for (std::size_t w = 0; w < 2; ++w) {
      const std::size_t o = n_sg[t][w] > 0 ? w : 1 - w;
      const std::size_t ob = n_cb[t][w] > 0 ? w : 1 - w;
      for (std::size_t k = 0; k < 3; ++k) {
        sg_fit[t][w][k] = n_sg[t][o] > 0 ? sum_sg[t][o][k] / n_sg[t][o] : 0.0;
        cb_fit[t][w][k] = n_cb[t][ob] > 0 ? sum_cb[t][ob][k] / n_cb[t][ob] : 0.0;
        beta[t].sg[w][k] = as_read(sg_fit[t][w][k], 3);
        beta[t].cb[w][k] = as_read(cb_fit[t][w][k], 3);
      }
    }
  st.sg = sg_fit;
  cn.sg = sg_fit;
  cn.cb = cb_fit;

  // Side-chain centres and bisectors on the lattice chains, as the energy terms compute them.
  for (std::size_t c = 0; c < chains.size(); ++c) {
    Placed& pl = placed[c];
    for (std::size_t r = 0; r < chains[c].res.size(); ++r) {
      if (pl.seg[r] == 0) continue;
      const torvel::SideFrame f = tab.frame(pl.vin[r], pl.vout[r]);
      const F3 off = torvel::place(f, beta[static_cast<std::size_t>(chains[c].res[r].type)].sg[static_cast<std::size_t>(f.wide)]);
      for (std::size_t k = 0; k < 3; ++k) pl.sc[r][k] = static_cast<float>(pl.p[r][k]) + off[k];
      pl.bis[r] = f.d;
    }
  }

  // 3. Local distance tables, by the rules that choose the general, helix or strand table of a
  // window (0 general, 1 helix, 2 strand).
  const Reference ref = walk_reference(lab.m.lat);
  cn.near13 = ref.near13;
  cn.p14 = ref.p14;
  cn.p15 = ref.p15;
  for (std::size_t c = 0; c < chains.size(); ++c) {
    const SetChain& ch = chains[c];
    const Placed& pl = placed[c];
    const int n = static_cast<int>(ch.res.size());
    const auto same_seg = [&](int a, int b) {
      return pl.seg[at(a)] != 0 && pl.seg[at(a)] == pl.seg[at(b)];
    };
    const auto s = [&](int i) { return ss_code(ch.res[at(i)].dssp); };
    const auto t = [&](int i) { return ch.res[at(i)].type; };
    for (int i = 0; i + 2 < n; ++i) {
      if (!same_seg(i, i + 2)) continue;
      cn.c13[at(t(i) * 20 + t(i + 2)) * 2 + (sq(pl.p[at(i)], pl.p[at(i + 2)]) < kNear13 ? 0 : 1)] += 1.0;
      if (i + 3 < n && same_seg(i, i + 3)) {
        int kind = 0;
        if (s(i + 1) == 2 && s(i) == 2 && s(i + 2) == 2 && s(i + 3) == 2) kind = 1;
        if (s(i + 1) == 4 && s(i) == 4 && s(i + 2) == 4 && s(i + 3) == 4) kind = 2;
        cn.c14[Counts::i14(kind, t(i + 1), t(i + 2), bin14(&pl.p[at(i)]))] += 1.0;
      }
      if (i + 4 < n && same_seg(i, i + 4)) {
        int kind = 0;
        if (s(i + 1) == 2 && s(i + 2) == 2 && s(i + 3) == 2) kind = 1;
        if (s(i + 1) == 4 && s(i + 2) == 4 && s(i + 3) == 4) kind = 2;
        cn.c15[Counts::i15(kind, t(i + 1), t(i + 3), bin15(pl.p[at(i)], pl.p[at(i + 4)]))] += 1.0;
      }
    }
  }

  // 4. Contact distances. Pairs that the long-range energy examines (two or more apart, alpha
  // carbons closer than 120 squared lattice units) give, per type pair and class, the distribution
  // of their side-chain centre distances; its median, made robust for rare pairs by 20
  // pseudo-observations from the class's distribution over all types, times one scale for all
  // pairs, is the contact distance. The scale is set so that the set's chains have 1.5 contacts
  // per residue on average: the contact number the energy holds a chain to (1.5 L).
  constexpr double kBinA = 0.05;   // histogram resolution, Angstrom
  constexpr int kBins = 300;       // up to 15 A
  constexpr double kPriorPairs = 20.0;
  const auto cls_of = [](const F3& a, const F3& b) {
    const float g = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    if (g > 0.5f) return torvel::kParallel;
    return g >= -0.5f ? torvel::kPerpendicular : torvel::kAntiparallel;
  };
  const auto s2_of = [](const F3& a, const F3& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
  };
  const auto for_pairs = [&](auto&& visit) {
    for (std::size_t c = 0; c < chains.size(); ++c) {
      const Placed& pl = placed[c];
      const int n = static_cast<int>(chains[c].res.size());
      for (int i = 0; i < n; ++i) {
        if (pl.seg[at(i)] == 0) continue;
        for (int j = 0; j + 1 < i; ++j) {
          if (pl.seg[at(j)] == 0) continue;
          const float r2 = static_cast<float>(sq(pl.p[at(i)], pl.p[at(j)])) + 0.000001f;
          if (!(r2 < 120.0f)) continue;
          visit(c, i, j, cls_of(pl.bis[at(i)], pl.bis[at(j)]), s2_of(pl.sc[at(i)], pl.sc[at(j)]));
        }
      }
    }
  };
  std::vector<double> hist(3 * 400 * kBins, 0.0);
  const auto hidx = [&](int cls, int r, int q, int b) { return at(((cls - 1) * 400 + r * 20 + q) * kBins + b); };
  for_pairs([&](std::size_t c, int i, int j, int cls, float s2) {
    const int b = std::min(kBins - 1, static_cast<int>(std::sqrt(static_cast<double>(s2)) * 0.87 / kBinA));
    const int ti = chains[c].res[at(i)].type, tj = chains[c].res[at(j)].type;
    hist[hidx(cls, tj, ti, b)] += 1.0;
    if (ti != tj) hist[hidx(cls, ti, tj, b)] += 1.0;
  });
  std::array<double, 3 * 400> median{};
  for (int cls = 1; cls <= 3; ++cls) {
    std::vector<double> pooled(kBins, 0.0);
    double pooled_n = 0.0;
    for (int r = 0; r < 20; ++r)
      for (int q = r; q < 20; ++q)
        for (int b = 0; b < kBins; ++b) {
          pooled[at(b)] += hist[hidx(cls, r, q, b)];
          pooled_n += hist[hidx(cls, r, q, b)];
        }
    for (int r = 0; r < 20; ++r)
      for (int q = 0; q < 20; ++q) {
        std::vector<double> h(kBins);
        double total = 0.0;
        for (int b = 0; b < kBins; ++b) {
          h[at(b)] = hist[hidx(cls, r, q, b)] + (pooled_n > 0 ? kPriorPairs * pooled[at(b)] / pooled_n : 0.0);
          total += h[at(b)];
        }
        double acc = 0.0;
        int b = 0;
        while (b + 1 < kBins && acc + h[at(b)] < 0.5 * total) acc += h[at(b++)];
        median[at((cls - 1) * 400 + r * 20 + q)] = (b + 0.5) * kBinA;
      }
  }
  const auto distances = [&](double scale) {
    std::array<double, 3 * 400> d{};
    for (std::size_t k = 0; k < d.size(); ++k) d[k] = as_read(median[k] * scale, 1);
    return d;
  };
  const auto count_contacts = [&](const std::array<double, 3 * 400>& d) {
    double n = 0.0;
    for (int cls = 1; cls <= 3; ++cls)
      for (int r = 0; r < 20; ++r)
        for (int q = r; q < 20; ++q) {
          const double hi = 1.17 * d[at((cls - 1) * 400 + r * 20 + q)];
          for (int b = 0; b < kBins && (b + 0.5) * kBinA < hi; ++b) n += hist[hidx(cls, r, q, b)];
        }
    return n;
  };
  double lo = 0.3, hi = 2.0;
  const double want = 1.5 * st.placed;
  for (int it = 0; it < 40; ++it) {
    const double mid = 0.5 * (lo + hi);
    (count_contacts(distances(mid)) < want ? lo : hi) = mid;
  }
  st.contact_scale = 0.5 * (lo + hi);
  const std::array<double, 3 * 400> dist = distances(st.contact_scale);
  cn.dist = dist;

  // 5. Contacts with the written distances, exactly as the long-range energy finds them.
  std::array<float, 3 * 400> dhi2{}, dlo2{};
  for (std::size_t k = 0; k < dist.size(); ++k) {
    const auto d = static_cast<float>(dist[k]);
    dhi2[k] = (d * 1.3448275f) * (d * 1.3448275f);
    dlo2[k] = (d * 0.95402294f) * (d * 0.95402294f);
  }
  auto& n_pair = cn.n_pair;
  auto& sum_d = cn.sum_d;
  auto& sum_d2 = cn.sum_d2;
  auto& n_d = cn.n_d;
  std::vector<std::vector<std::array<int, 3>>> env(chains.size());
  for (std::size_t c = 0; c < chains.size(); ++c) env[c].assign(chains[c].res.size(), {0, 0, 0});
  double contacts = 0.0, clashes = 0.0;
  for_pairs([&](std::size_t c, int i, int j, int cls, float s2) {
    const int ti = chains[c].res[at(i)].type, tj = chains[c].res[at(j)].type;
    const std::size_t k = at((cls - 1) * 400 + tj * 20 + ti);
    if (!(s2 < dhi2[k])) return;
    contacts += 1.0;
    if (s2 <= dlo2[k]) clashes += 1.0;
    n_pair[k] += 1.0;
    n_pair[at((cls - 1) * 400 + ti * 20 + tj)] += 1.0;
    ++env[c][at(i)][at(cls - 1)];
    ++env[c][at(j)][at(cls - 1)];
    const double dA = std::sqrt(static_cast<double>(s2)) * 0.87;
    for (const std::size_t u : {at(tj * 20 + ti), at(ti * 20 + tj)}) {
      sum_d[u] += dA;
      sum_d2[u] += dA * dA;
      n_d[u] += 1.0;
    }
  });
  st.contacts_per_residue = st.placed > 0 ? contacts / st.placed : 0.0;
  st.clash_fraction = contacts > 0 ? clashes / contacts : 0.0;

  // 7. Environment: how often a residue of a type has (parallel, perpendicular, antiparallel)
  // contact counts, and how often any residue has them.
  cn.env_cell.assign(20 * 729, 0.0);
  cn.env_all.assign(729, 0.0);
  for (std::size_t c = 0; c < chains.size(); ++c)
    for (std::size_t r = 0; r < chains[c].res.size(); ++r) {
      if (placed[c].seg[r] == 0) continue;
      const int t = chains[c].res[r].type;
      const auto& k = env[c][r];
      cn.n_type[at(t)] += 1.0;
      cn.n_all += 1.0;
      if (k[0] > 8 || k[1] > 8 || k[2] > 8) continue;
      const std::size_t u = at((k[0] * 9 + k[1]) * 9 + k[2]);
      cn.env_cell[at(t) * 729 + u] += 1.0;
      cn.env_all[u] += 1.0;
    }

  if (stats_out != nullptr) *stats_out = st;
  return cn;
}

std::map<std::string, std::string> tables_from_counts(const Counts& cn, const TableScales& scales) {
  std::map<std::string, std::string> files;
  {
    // The reader doubles the i,i+2 scores: the file holds half the inverted energy.
    std::string out;
    for (int r = 0; r < 20; ++r)
      for (int q = 0; q < 20; ++q) {
        const double near = cn.c13[at(r * 20 + q) * 2], far = cn.c13[at(r * 20 + q) * 2 + 1];
        const double total = near + far;
        line(out, std::string(kTypes[at(r)]) + " " + kTypes[at(q)] + " i,i+2 score /2: close (below 6.03 A), open; " +
                      std::to_string(static_cast<long>(total)) + " triples");
        const double s13 = scales.of("r13.comm");
        const double en = s13 * clamp(inverted(near, total * cn.near13), -kEnergyCap, kEnergyCap) / 2.0;
        const double ef = s13 * clamp(inverted(far, total * (1.0 - cn.near13)), -kEnergyCap, kEnergyCap) / 2.0;
        line(out, fixed_number(en, 7, 2) + fixed_number(ef, 7, 2));
      }
    files["r13.comm"] = out;
  }
  static constexpr std::array<const char*, 3> kKind = {"general", "helix", "strand"};
  static constexpr std::array<const char*, 3> k14Files = {"r14.comm", "r14h.comm", "r14e.comm"};
  static constexpr std::array<const char*, 3> k15Files = {"r15.comm", "r15h.comm", "r15e.comm"};
  for (std::size_t kind = 0; kind < 3; ++kind) {
    // The reader multiplies the strand tables by 1.5: they hold two thirds of the inverted energy.
    const double scale = kind == 2 ? 1.0 / 1.5 : 1.0;
    const double s14 = scales.of(k14Files[kind]), s15 = scales.of(k15Files[kind]);
    std::string o14, o15;
    for (int r = 0; r < 20; ++r)
      for (int q = 0; q < 20; ++q) {
        const int k = static_cast<int>(kind);
        double n14 = 0.0, n15 = 0.0;
        for (int b = -12; b <= 12; ++b) n14 += cn.c14[Counts::i14(k, r, q, b)];
        for (int b = 1; b <= 16; ++b) n15 += cn.c15[Counts::i15(k, r, q, b)];
        line(o14, std::string(kTypes[at(r)]) + " " + kTypes[at(q)] + " " + kKind[kind] + " i,i+3 bins -12..-1, 1..12; " +
                      std::to_string(static_cast<long>(n14)) + " quadruples");
        std::string rec;
        for (int v = 1; v <= 24; ++v) {
          const int bin = v <= 12 ? v - 13 : v - 12;
          const double e = clamp(inverted(cn.c14[Counts::i14(k, r, q, bin)], n14 * cn.p14[at(bin + 12)]), -kEnergyCap, kEnergyCap);
          rec += fixed_number(e * scale * s14, 7, 2);
          if (v % 8 == 0) {
            line(o14, rec);
            rec.clear();
          }
        }
        line(o15, std::string(kTypes[at(r)]) + " " + kTypes[at(q)] + " " + kKind[kind] + " i,i+4 bins 1..16; " +
                      std::to_string(static_cast<long>(n15)) + " quintuples");
        for (int b = 1; b <= 16; ++b) {
          const double e = clamp(inverted(cn.c15[Counts::i15(k, r, q, b)], n15 * cn.p15[at(b)]), -kEnergyCap, kEnergyCap);
          rec += fixed_number(e * scale * s15, 7, 2);
          if (b % 8 == 0) {
            line(o15, rec);
            rec.clear();
          }
        }
      }
    files[k14Files[kind]] = o14;
    files[k15Files[kind]] = o15;
  }

  // Pair energies, quasi-chemical: observed contacts of a type pair in a class against those
  // expected from how often each type ends a contact of that class.
  static constexpr std::array<const char*, 3> kClass = {"parallel", "perpendicular", "antiparallel"};
  {
    std::string header = "    ";
    for (int q = 0; q < 20; ++q) header += std::string("  ") + kTypes[at(q)];
    std::string out;
    std::array<double, 3 * 400> e{};
    for (int cls = 1; cls <= 3; ++cls) {
      std::array<double, 20> ends{};
      double total = 0.0;
      for (int r = 0; r < 20; ++r)
        for (int q = 0; q < 20; ++q) {
          ends[at(r)] += cn.n_pair[at((cls - 1) * 400 + r * 20 + q)];
          total += cn.n_pair[at((cls - 1) * 400 + r * 20 + q)];
        }
      for (int r = 0; r < 20; ++r)
        for (int q = 0; q < 20; ++q) {
          const double expected = total > 0 ? ends[at(r)] * ends[at(q)] / total : 0.0;
          e[at((cls - 1) * 400 + r * 20 + q)] =
              scales.of(std::string("quasi3.comm:") + kClass[at(cls - 1)]) *
              clamp(inverted(cn.n_pair[at((cls - 1) * 400 + r * 20 + q)], expected), -kEnergyCap, kEnergyCap);
        }
    }
    for (int kind = 0; kind < 2; ++kind)
      for (int cls = 1; cls <= 3; ++cls) {
        line(out, kind == 0 ? std::string("pair energy of side chains in contact, ") + kClass[at(cls - 1)] + " class"
                            : std::string("side-chain contact distance (A), ") + kClass[at(cls - 1)] + " class");
        line(out, header);
        for (int r = 0; r < 20; ++r) {
          std::string s = std::string(kTypes[at(r)]) + " ";
          for (int q = 0; q < 20; ++q) {
            const std::size_t k = at((cls - 1) * 400 + r * 20 + q);
            s += fixed_number(kind == 0 ? e[k] : cn.dist[k], 5, 1);
          }
          line(out, s);
        }
      }
    files["quasi3.comm"] = out;
  }

  // contact.comm: mean and standard deviation of the centre distance of contacts, all classes.
  {
    std::string out;
    line(out, "mean side-chain contact distance (A), rows and columns GLY ALA ... TRP");
    for (int r = 0; r < 20; ++r) {
      std::string s = kTypes[at(r)];
      for (int q = 0; q < 20; ++q) {
        const std::size_t u = at(r * 20 + q);
        s += fixed_number(cn.n_d[u] > 0 ? cn.sum_d[u] / cn.n_d[u] : 0.0, 6, 2);
      }
      line(out, s);
    }
    line(out, "standard deviation of the contact distance (A)");
    for (int r = 0; r < 20; ++r) {
      std::string s = kTypes[at(r)];
      for (int q = 0; q < 20; ++q) {
        const std::size_t u = at(r * 20 + q);
        const double m = cn.n_d[u] > 0 ? cn.sum_d[u] / cn.n_d[u] : 0.0;
        s += fixed_number(cn.n_d[u] > 1 ? std::sqrt(std::max(0.0, cn.sum_d2[u] / cn.n_d[u] - m * m)) : 0.0, 6, 2);
      }
      line(out, s);
    }
    files["contact.comm"] = out;
  }

  // Environment energies: a type's counts against those of any residue.
  {
    std::string out;
    for (int t = 0; t < 20; ++t) {
      line(out, std::string(kTypes[at(t)]) + " environment energy: block per perpendicular count 0..8, row per antiparallel count 0..8, column per parallel count 0..8");
      for (int m = 0; m <= 8; ++m) {
        for (int a = 0; a <= 8; ++a) {
          std::string s;
          for (int p = 0; p <= 8; ++p) {
            const std::size_t u = at((p * 9 + m) * 9 + a);
            const double expected = cn.n_all > 0 ? cn.n_type[at(t)] * cn.env_all[u] / cn.n_all : 0.0;
            s += fixed_number(scales.of("profile3.comm") *
                                  clamp(inverted(cn.env_cell[at(t) * 729 + u], expected), -kEnergyCap, kEnergyCap),
                              6, 2);
          }
          line(out, s);
        }
        line(out, "");
      }
      line(out, "");
    }
    files["profile3.comm"] = out;
  }

  // sidechain.comm
  {
    std::string out;
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t t = 0; t < 20; ++t) {
        line(out, std::string(kTypes[t]) + (pass == 0 ? " side-chain centre (A)" : " C-beta (A)") +
                      ": along the chain, normal, bisector; bond angle below 105, then 105 or more");
        std::string s;
        for (std::size_t w = 0; w < 2; ++w)
          for (std::size_t k = 0; k < 3; ++k) s += fixed_number(pass == 0 ? cn.sg[t][w][k] : cn.cb[t][w][k], 7, 3);
        line(out, s);
      }
    files["sidechain.comm"] = out;
  }

  return files;
}

std::map<std::string, std::string> build_tables(const std::vector<SetChain>& chains, BuildStats* stats,
                                                const TableScales& scales) {
  return tables_from_counts(count_tables(chains, stats), scales);
}

}  // namespace tablegen
