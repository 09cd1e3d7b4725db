// Long-range energy: every residue of a stretch (widened by one on each side) against the whole
// chain. Each call first gathers the alpha-carbon positions into the bookkeeping's contiguous
// arrays while it sums the centroid. For each outer residue a first pass takes the squared
// distance to every partner and lists those within the cut of 120; the pair work runs only over
// that list, with side chains, normals and bisectors looked up once per residue and call, and
// with the rarely reached hydrogen-bond geometry kept out of the loop. The committed conformation
// of a move is evaluated from the memo of its pair terms where the memo has them.
#include "torvel/energy/long_range.h"

#include <algorithm>  // std::copy, std::equal, std::fill, std::max, std::min
#include <cmath>      // std::fabs, std::sqrt
#include <cstdlib>    // std::abs
#include <cstddef>    // std::size_t
#include <cstdint>    // std::uint32_t
#include <cstring>    // std::memcmp

#include "torvel/energy/gather.h"
#include "torvel/energy/memo_snapshot.h"
#include "torvel/energy/near_partners.h"
#include "torvel/energy/side_offsets.h"
#include "torvel/energy/tables.h"
#include "torvel/core/clones.h"
#include "torvel/lattice/positions.h"
#include "torvel/energy/view.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

inline float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float norm2(float x, float y, float z) { return x * x + y * y + z * z; }

// Nearest integer, halves away from zero, of a value below 2^23 in magnitude: the truncation and
// the remainder are exact there.
inline int nint(float v) {
  int t = static_cast<int>(v);
  const float frac = v - static_cast<float>(t);
  if (frac >= 0.5f) ++t;
  if (frac <= -0.5f) --t;
  return t;
}

using Side = ResidueSide;

// Side-chain centre S(i), normal n(i) and bisector b(i). A lattice residue takes them from the
// frame of its two bonds and its type (lattice_side); an off-lattice residue from the template
// records, whose side-chain centre is an absolute position. (px, py, pz) is the residue's position.
inline Side side_of(const SideLookup& look, int i, float px, float py, float pz) {
  const auto u = at(i);
  if (look.movable[u] >= 1) {
    const SideOffset& o = lattice_side(look, i);
    return Side{{px + o.off[0], py + o.off[1], pz + o.off[2]}, o.n, o.b};
  }
  return Side{look.esg[u], look.enrm[u], look.ebis[u]};
}

// The contiguous positions of one ehb call.
struct Positions {
  const float* x;
  const float* y;
  const float* z;
  Vec3 at(int i) const { return Vec3{x[i], y[i], z[i]}; }
};

// e15_att entry of the window j-2..j+2 from the positions a = P(j-2), b = P(j+2), computed the way
// ei5 defines it: the x difference rounded first, the sum truncated, at most 500.
inline float ei5_of(const Tables& tab, int j, float ax, float ay, float az, float bx, float by, float bz) {
  const float dx = ax - bx, dy = ay - by, dz = az - bz;
  // Beyond 500 the bin is that of 500 whatever the exact value; testing first keeps the integer
  // conversions in range for any off-lattice distance.
  int mm = 500;
  if (std::fabs(dx) < 500.0f) {
    const int ix = nint(dx);
    const float s = static_cast<float>(ix * ix) + dy * dy + dz * dz;
    if (s < 500.0f) mm = static_cast<int>(s);
  }
  return tab.e15_att(j - 2, tab.r15_bin(mm));
}

inline float ei5_at(const Tables& tab, int L, const Positions& p, int j, int k) {
  if (k <= 5 || j - 2 < 1 || j + 2 > L) return 0.0f;
  return ei5_of(tab, j, p.x[j - 2], p.y[j - 2], p.z[j - 2], p.x[j + 2], p.y[j + 2], p.z[j + 2]);
}

// Cooperativity factor q(i): e15_att of the window i-2..i+2 at the nearest integer to its squared
// end-to-end distance, at most 500; 0 within two residues of a chain end.
inline float coop_q(const Tables& tab, int L, const Positions& p, int i) {
  if (i - 2 < 1 || i + 2 > L) return 0.0f;
  const float dx = p.x[i - 2] - p.x[i + 2], dy = p.y[i - 2] - p.y[i + 2], dz = p.z[i - 2] - p.z[i + 2];
  const float d2 = norm2(dx, dy, dz);
  const int mm = d2 >= 500.0f ? 500 : std::min(nint(d2), 500);
  return tab.e15_att(i - 2, tab.r15_bin(mm));
}

// Side-chain/alpha-carbon repulsion of a side-chain centre s and an alpha carbon (px, py, pz).
inline void repulse(float& R, const Vec3& s, float px, float py, float pz) {
  const float e = norm2(s[0] - px, s[1] - py, s[2] - pz) + 0.0001f;
  if (e < 36.0f) R = R - 0.5f + 13.0f / std::max(e, 13.0f);
}

// A hydrogen-bond score to add, if the geometry allows one.
struct Bond {
  bool found;
  float score;
};

// Helix bond of residues i (outer) and j = i -+ 3 whose secondary structure, distance and bisectors
// already allow it: the normals and the two direction cosines decide.
[[gnu::noinline]] Bond helix_bond(const EnergyView& ev, const Positions& p, int i, int j, float g, const Side& si,
                                  const Side& sj) {
  const RunConfig& c = ev.cfg;
  const float h = dot(si.n, sj.n);
  if (!(h > c.hba[3])) return {false, 0.0f};
  if (!(avv(p.at(j - 1), p.at(j), p.at(i - 1), p.at(i)) > c.hba[5] &&
        avv(p.at(j), p.at(j + 1), p.at(i), p.at(i + 1)) > c.hba[5]))
    return {false, 0.0f};
  const float w = (1.0f - std::fabs(g - 0.4f)) * (1.0f - std::fabs(h - 0.815f));
  const Vec3 d{p.x[i] - p.x[j], p.y[i] - p.y[j], p.z[i] - p.z[j]};
  return {true, energyhba(ev, j, i, w, d, sj.n, si.n)};
}

// Strand bond of residues i (outer) and j, k = |i - j| >= 5, whose secondary structure, distance and
// bisectors already allow it: antiparallel when the normals point against each other and the two
// chains run in opposite directions; parallel (only more than 19 apart) when the normals agree and
// the chains run the same way.
[[gnu::noinline]] Bond strand_bond(const EnergyView& ev, const Positions& p, int i, int j, int k, float g, const Side& si,
                                   const Side& sj) {
  const RunConfig& c = ev.cfg;
  const float h = dot(si.n, sj.n);
  const Vec3 d{p.x[i] - p.x[j], p.y[i] - p.y[j], p.z[i] - p.z[j]};
  if (h < -c.hbb[3]) {
    if (avv(p.at(j - 1), p.at(j), p.at(i + 1), p.at(i)) < -c.hbb[5] &&
        avv(p.at(j), p.at(j + 1), p.at(i), p.at(i - 1)) < -c.hbb[5])
      return {true, energyhbb(ev, j, i, g * std::fabs(h), d, sj.n, si.n)};
  } else if (k > 19 && h > c.hbb[3]) {
    if (avv(p.at(j - 1), p.at(j), p.at(i - 1), p.at(i)) > c.hbb[5] &&
        avv(p.at(j), p.at(j + 1), p.at(i), p.at(i + 1)) > c.hbb[5])
      return {true, energyhbb(ev, j, i, g * h, d, sj.n, si.n)};
  }
  return {false, 0.0f};
}

// The running sums of one ehb call: repulsion R, non-parallel and parallel packing K and Q,
// clashes X, contact energy P, cooperativity W, helix and strand hydrogen bonds Ha and Hb,
// centroid distances U; and the contact counts.
struct Sums {
  float R = 0.0f, K = 0.0f, Q = 0.0f, X = 0.0f, P = 0.0f, W = 0.0f, Ha = 0.0f, Hb = 0.0f, U = 0.0f;
  int n_cont = 0, sum_sep = 0;
};

// Where one residue's pair terms are written down for the memo (lists at the residue's offset).
struct MemoLists {
  PairMemo::Op* rep;
  PairMemo::Op* pack_k;
  PairMemo::Op* pack_q;
  PairMemo::Bond* hba;
  PairMemo::Bond* hbb;
  PairMemo::Contact* contact;
  PairMemo::Counts n;
};

MemoLists memo_lists(PairMemo& memo, int i) {
  const auto base = at(i) * at(PairMemo::kPartners);
  return MemoLists{memo.rep.data() + 2 * base, memo.pack_k.data() + base, memo.pack_q.data() + base,
                   memo.hba.data() + base,     memo.hbb.data() + base,    memo.contact.data() + base,
                   PairMemo::Counts{}};
}

// What one outer residue brings to each of its pairs.
struct Outer {
  int i;
  float x, y, z;
  float q;  // cooperativity factor
  int type, sec;
  bool inner;  // not a chain end
  const Side* side;
};

// What one ehb call works on: the model, the positions it reads, and its side-chain lookups.
class PairLoop {
 public:
  PairLoop(EnergyView& ev, const Positions& p, int mode)
      : ev_(ev),
        p_(p),
        look_(side_lookup(ev)),
        type_(ev.seq.res_type.data()),
        sec_(ev.seq.sec_pred.data()),
        L_(ev.cfg.L),
        mode_(mode) {
    Bookkeeping& bk = ev.bk;
    if (++bk.side_call == 0) {
      std::fill(bk.side_stamp.begin(), bk.side_stamp.end(), 0u);  // the stamps went round
      bk.side_call = 1;
    }
    call_ = bk.side_call;
    stamp_ = bk.side_stamp.data();
    sides_ = bk.side_cache.data();
  }

  const Positions& positions() const { return p_; }

  // Side chain of residue j, looked up once per call.
  const Side& side(int j) {
    if (stamp_[j] != call_) {
      sides_[j] = side_of(look_, j, p_.x[j], p_.y[j], p_.z[j]);
      stamp_[j] = call_;
    }
    return sides_[j];
  }

  Outer outer_of(int i) {
    return Outer{i, p_.x[i], p_.y[i], p_.z[i], coop_q(ev_.tab, L_, p_, i), type_[i], sec_[i], i != 1 && i != L_,
                 &side(i)};
  }

  // Every pair of outer residue o with partners j in lo1..hi1 and lo2..hi2 (in that order) within
  // the cut; a pair adds to the sums unless its partner lies in skip_lo..skip_hi. With lists, every
  // pair within the cut is written down.
  template <bool kWrite>
  void pairs(const Outer& o, int lo1, int hi1, int lo2, int hi2, int skip_lo, int skip_hi, Sums& s, MemoLists* w);
  // The pairs of a call without the memo: partners lo1..hi1 and lo2..hi2, every one added.
  void pairs(const Outer& o, int lo1, int hi1, int lo2, int hi2, Sums& s) {
    pairs<false>(o, lo1, hi1, lo2, hi2, 1, 0, s, nullptr);
  }

 private:
  EnergyView& ev_;
  const Positions p_;
  const SideLookup look_;
  const int* const type_;  // residue types and predicted secondary structure, 1..L
  const int* const sec_;
  const int L_;
  const int mode_;
  std::uint32_t call_;
  std::uint32_t* stamp_;
  Side* sides_;
};

template <bool kWrite>
void PairLoop::pairs(const Outer& o, int lo1, int hi1, int lo2, int hi2, int skip_lo, int skip_hi, Sums& sums,
                     MemoLists* w) {
  // The sums are kept in a local copy: the loop's stores (side chains, counts, lists) could alias
  // the caller's, which would send every addition through memory.
  Sums s = sums;
  const EnergyView& ev = ev_;
  const Tables& tab = ev.tab;
  const RunConfig& c = ev.cfg;
  Bookkeeping& bk = ev_.bk;
  const int L = L_;
  const int* const type = type_;
  const int* const sec = sec_;
  const float* const px = p_.x;
  const float* const py = p_.y;
  const float* const pz = p_.z;
  float* const r2s = bk.pair_r2.data();
  int* const near = bk.pair_j.data();
  std::array<int, 4>* const n_env = bk.n_env.data();
  const int mode = mode_;
  const int i = o.i, ti = o.type, ssi = o.sec;
  const float pix = o.x, piy = o.y, piz = o.z, q = o.q;
  const Side si = *o.side;  // a copy: the side-chain lookups below store into the same array

  int n = near_partners(px, py, pz, pix, piy, piz, lo1, hi1, 0, r2s, near);
  n = near_partners(px, py, pz, pix, piy, piz, lo2, hi2, n, r2s, near);
  // Too many partners to write down: the residue is added up but not remembered.
  if (kWrite && n > PairMemo::kPartners) w = nullptr;

  for (int t = 0; t < n; ++t) {
    const int j = near[t];
    const float r2 = r2s[j];
    const int k = i > j ? i - j : j - i;
    const int tj = type[j];
    const Side& sj = side(j);
    const bool kept = !kWrite || j < skip_lo || j > skip_hi;

    // Side-chain/alpha-carbon repulsion; glycine has no side chain of its own here.
    if (ti > 0) {
      const float e = norm2(si.s[0] - px[j], si.s[1] - py[j], si.s[2] - pz[j]) + 0.0001f;
      if (e < 36.0f) {
        const float v = 13.0f / std::max(e, 13.0f);
        if (kept) s.R = s.R - 0.5f + v;
        if (kWrite && w != nullptr) w->rep[w->n.rep++] = {v, j};
      }
    }
    if (tj > 0) {
      const float e = norm2(sj.s[0] - pix, sj.s[1] - piy, sj.s[2] - piz) + 0.0001f;
      if (e < 36.0f) {
        const float v = 13.0f / std::max(e, 13.0f);
        if (kept) s.R = s.R - 0.5f + v;
        if (kWrite && w != nullptr) w->rep[w->n.rep++] = {v, j};
      }
    }

    // Packing by orientation class of the two bisectors.
    const float s2 = norm2(si.s[0] - sj.s[0], si.s[1] - sj.s[1], si.s[2] - sj.s[2]);
    const float g = dot(si.b, sj.b);
    int cls;
    if (g <= 0.5f) {
      if (r2 < 33.0f) {
        const float v = 16.0f / r2;
        if (kept) s.K = s.K - 0.5f + v;
        if (kWrite && w != nullptr) w->pack_k[w->n.pack_k++] = {v, j};
      }
      cls = g >= -0.5f ? kPerpendicular : kAntiparallel;
    } else {
      if (r2 < 60.0f) {
        const float v = 30.0f / std::max(r2, 30.0f);
        if (kept) s.Q = s.Q + 0.5f - v;
        if (kWrite && w != nullptr) w->pack_q[w->n.pack_q++] = {v, j};
      }
      cls = kParallel;
    }

    // Side-chain contact: bounds by row t(j), column t(i); the counts move by mode.
    if (s2 < tab.dhi2(tj, ti, cls)) {
      const float e5 = ei5_at(tab, L, p_, j, k);
      const bool clash = s2 <= tab.dlo2(tj, ti, cls);
      const float pe = clash ? 0.0f : tab.pair_e(j, i, cls);
      if (kept) {
        s.n_cont += mode;
        n_env[i][at(cls)] += mode;
        n_env[j][at(cls)] += mode;
        s.sum_sep += mode * k;
        s.W = s.W - e5 * q;
        if (clash)
          s.X = s.X + 1.0f;
        else
          s.P = s.P + pe;
      }
      if (kWrite && w != nullptr)
        w->contact[w->n.contact++] = {j, static_cast<std::int16_t>(cls), static_cast<std::int16_t>(clash), e5, pe};
    }

    // Hydrogen bonds: never at a chain end; 3 apart helix only, 2 or 4 apart none.
    if (!o.inner || j == 1 || j == L) continue;
    if (k == 3) {
      if (ssi != kStrand && sec[j] != kStrand && r2 < c.hba[2] && g > c.hba[4]) {
        const Bond b = helix_bond(ev, p_, i, j, g, si, sj);
        if (b.found && kept) s.Ha = s.Ha + b.score;
        if (kWrite && w != nullptr) w->hba[w->n.hba++] = {j, g, b.score, b.found ? 1 : 0};
      }
    } else if (k >= 5) {
      if (ssi != kHelix && sec[j] != kHelix && r2 < c.hbb[2] && g > c.hbb[4]) {
        const Bond b = strand_bond(ev, p_, i, j, k, g, si, sj);
        if (b.found && kept) s.Hb = s.Hb + b.score;
        if (kWrite && w != nullptr) w->hbb[w->n.hbb++] = {j, g, b.score, b.found ? 1 : 0};
      }
    }
  }
  if (kWrite && w != nullptr) {
    PairMemo& memo = bk.memo;
    memo.count[at(i)] = w->n;
    memo.stamp[at(i)] = memo.epoch;
  }
  sums = s;
}

// Adds the remembered pair terms of outer residue o, in the order they were found, for the
// partners j in lo..hi outside skip_lo..skip_hi; mode is the count change of a contact. With
// `fresh`, the call's positions differ from the memo's next to (not at) the pairs: the
// cooperativity values and the hydrogen-bond geometry are evaluated again from them.
void replay(EnergyView& ev, const Outer& o, int lo, int hi, int skip_lo, int skip_hi, int mode, PairLoop* fresh,
            Sums& sums) {
  Sums s = sums;  // a local copy, as in the pair loop
  const PairMemo& memo = ev.bk.memo;
  const int i = o.i;
  const auto u = at(i);
  const PairMemo::Counts& n = memo.count[u];
  const auto base = u * at(PairMemo::kPartners);
  const auto taken = [&](int j) { return j >= lo && j <= hi && (j < skip_lo || j > skip_hi); };

  const PairMemo::Op* const rep = memo.rep.data() + 2 * base;
  for (int t = 0; t < n.rep; ++t)
    if (taken(rep[t].j)) s.R = s.R - 0.5f + rep[t].v;
  const PairMemo::Op* const pk = memo.pack_k.data() + base;
  for (int t = 0; t < n.pack_k; ++t)
    if (taken(pk[t].j)) s.K = s.K - 0.5f + pk[t].v;
  const PairMemo::Op* const pq = memo.pack_q.data() + base;
  for (int t = 0; t < n.pack_q; ++t)
    if (taken(pq[t].j)) s.Q = s.Q + 0.5f - pq[t].v;
  std::array<int, 4>* const n_env = ev.bk.n_env.data();
  const PairMemo::Contact* const ct = memo.contact.data() + base;
  for (int t = 0; t < n.contact; ++t) {
    const PairMemo::Contact& e = ct[t];
    if (!taken(e.j)) continue;
    const int k = i > e.j ? i - e.j : e.j - i;
    s.n_cont += mode;
    n_env[i][at(e.cls)] += mode;
    n_env[e.j][at(e.cls)] += mode;
    s.sum_sep += mode * k;
    const float e5 = fresh != nullptr ? ei5_at(ev.tab, ev.cfg.L, fresh->positions(), e.j, k) : e.e5;
    s.W = s.W - e5 * o.q;
    if (e.clash != 0)
      s.X = s.X + 1.0f;
    else
      s.P = s.P + e.pe;
  }
  const PairMemo::Bond* const ha = memo.hba.data() + base;
  for (int t = 0; t < n.hba; ++t) {
    const PairMemo::Bond& b = ha[t];
    if (!taken(b.j)) continue;
    if (fresh != nullptr) {
      const Bond f = helix_bond(ev, fresh->positions(), i, b.j, b.g, *o.side, fresh->side(b.j));
      if (f.found) s.Ha = s.Ha + f.score;
    } else if (b.found != 0) {
      s.Ha = s.Ha + b.score;
    }
  }
  const PairMemo::Bond* const hb = memo.hbb.data() + base;
  for (int t = 0; t < n.hbb; ++t) {
    const PairMemo::Bond& b = hb[t];
    if (!taken(b.j)) continue;
    if (fresh != nullptr) {
      const int k = i > b.j ? i - b.j : b.j - i;
      const Bond f = strand_bond(ev, fresh->positions(), i, b.j, k, b.g, *o.side, fresh->side(b.j));
      if (f.found) s.Hb = s.Hb + f.score;
    } else if (b.found != 0) {
      s.Hb = s.Hb + b.score;
    }
  }
  sums = s;
}

// Centroid-distance term of outer residue i at position (x, y, z): c is the centroid, cdis2 the
// squared distances from it that the restraint's last update recorded (cur_cdis2).
inline void centroid_term(const Vec3& c, const float* cdis2, int i, float x, float y, float z, Sums& s) {
  s.U = s.U + norm2(x - c[0], y - c[1], z - c[2]) - cdis2[i];
}

// Stores the counts and the term energies of a call over outer residues ia..ib and returns its
// weighted long-range energy.
float finish(EnergyView& ev, const Sums& s, int mode, int ia, int ib) {
  Bookkeeping& bk = ev.bk;
  const RunConfig& c = ev.cfg;
  bk.n_cont = s.n_cont;
  bk.sum_sep = s.sum_sep;
  if (mode < 0) {
    const float nc = static_cast<float>(bk.n_cont), nc0 = static_cast<float>(bk.n_cont0);
    const float co = std::fabs(static_cast<float>(bk.sum_sep) / (nc + 0.000001f) - ev.tab.co_ref) -
                     std::fabs(static_cast<float>(bk.sum_sep0) / (nc0 + 0.000001f) - ev.tab.co_ref);
    const float cn = std::fabs(nc - c.ncont_ref) - std::fabs(nc0 - c.ncont_ref);
    bk.de_co = c.w_co * co + c.w_ncont * cn;
  }
  bk.ehbenergy = c.hba[1] * s.Ha;
  bk.ehbenergy1 = c.hbb[1] * s.Hb;
  return c.energy[5] * s.R + c.energy[6] * s.K + c.pair1[2] * s.X + c.pair1[1] * s.P + c.shortcom[1] * s.W +
         c.energy[7] * s.Q + c.hba[1] * s.Ha + c.hbb[1] * s.Hb +
         ev.tpl.expand_pen * s.U / static_cast<float>(ib - ia + 1);
}

// The counts a call starts from: the committed ones for a trial, the working ones otherwise.
Sums start_sums(Bookkeeping& bk, int mode) {
  if (mode > 0) {
    bk.n_cont = bk.n_cont0;
    bk.sum_sep = bk.sum_sep0;
  }
  Sums s;
  s.n_cont = bk.n_cont;
  s.sum_sep = bk.sum_sep;
  return s;
}

}  // namespace

// Gathers the positions of residues 1..L into (px, py, pz) and returns their centroid, summed in
// residue order.
//
// On the lattice every coordinate is an integer. While the magnitudes add up to less than 2^24,
// every running sum is an integer that single precision holds exactly, so the sum in residue order
// is the integer sum, whatever the order: the first loop takes it in integers, in vector registers
// (built for AVX2 as well, chosen at load time). Otherwise the positions are added up one by one.
TORVEL_AVX2_CLONES std::array<float, 3> gather_positions(const EnergyView& ev, float* px, float* py, float* pz) {
  const int L = ev.cfg.L;
  const int* const mov = ev.chain.mask.movable.data();
  const int* const x = ev.chain.chain.x.data();
  const int* const y = ev.chain.chain.y.data();
  const int* const z = ev.chain.chain.z.data();
  int off = 0;
  long long sx = 0, sy = 0, sz = 0, bound = 0;
  for (int i = 1; i <= L; ++i) {
    off |= mov[i] < 1 ? 1 : 0;
    px[i] = static_cast<float>(x[i]), py[i] = static_cast<float>(y[i]), pz[i] = static_cast<float>(z[i]);
    sx += x[i], sy += y[i], sz += z[i];
    bound += static_cast<long long>(std::abs(x[i])) + std::abs(y[i]) + std::abs(z[i]);
  }
  const float fl = static_cast<float>(L);
  if (off == 0 && bound < (1LL << 24))
    return {static_cast<float>(sx) / fl, static_cast<float>(sy) / fl, static_cast<float>(sz) / fl};

  float cx = 0.0f, cy = 0.0f, cz = 0.0f;
  const ChainArrays a = arrays_of(ev.chain);
  for (int i = 1; i <= L; ++i) {
    const Point q = pos(a, i);
    px[i] = q.x, py[i] = q.y, pz[i] = q.z;
    cx += q.x, cy += q.y, cz += q.z;
  }
  return {cx / fl, cy / fl, cz / fl};
}

float avv(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4) {
  const float ax = p2[0] - p1[0], ay = p2[1] - p1[1], az = p2[2] - p1[2];
  const float bx = p4[0] - p3[0], by = p4[1] - p3[1], bz = p4[2] - p3[2];
  return (ax * bx + ay * by + az * bz) / (std::sqrt(norm2(ax, ay, az) * norm2(bx, by, bz)) + 0.000001f);
}

float energyhba(const EnergyView& ev, int j, int i, float w, const Vec3& d, const Vec3& nj, const Vec3& ni) {
  // The bond runs along the normal from the earlier residue to the later one.
  const float sign = j < i ? -1.0f : 1.0f;
  const float bound = ev.cfg.hba[6];
  const float wh = w * ev.tab.hb_w(j, i);
  float score = 0.0f;
  for (const Vec3* n : {&ni, &nj}) {
    const float e = norm2(5.7f * (*n)[0] + sign * d[0], 5.7f * (*n)[1] + sign * d[1], 5.7f * (*n)[2] + sign * d[2]);
    if (e < bound) score = score - wh / (std::fabs(e - 3.2f) + 1.0f);
  }
  return score;
}

float energyhbb(const EnergyView& ev, int j, int i, float w, const Vec3& d, const Vec3& nj, const Vec3& ni) {
  const float bound = ev.cfg.hbb[6];
  const float wh = w * ev.tab.hb_w(j, i);
  float score = 0.0f;
  for (const Vec3* n : {&ni, &nj})
    for (const float sign : {-1.0f, 1.0f}) {
      const float e = norm2(5.3f * (*n)[0] + sign * d[0], 5.3f * (*n)[1] + sign * d[1], 5.3f * (*n)[2] + sign * d[2]);
      if (e < bound) score = score - wh * 2.0f / (e + 2.0f);
    }
  return score;
}

float ei5(const EnergyView& ev, int j, int k) {
  if (k <= 5 || j - 2 < 1 || j + 2 > ev.cfg.L) return 0.0f;
  const Point a = pos(ev.chain, j - 2), b = pos(ev.chain, j + 2);
  return ei5_of(ev.tab, j, a.x, a.y, a.z, b.x, b.y, b.z);
}

float ehb(EnergyView& ev, int i1, int i2, int mode) {
  Bookkeeping& bk = ev.bk;
  const int L = ev.cfg.L;
  Sums s = start_sums(bk, mode);
  bk.center = gather_positions(ev, bk.ca_x.data(), bk.ca_y.data(), bk.ca_z.data());
  const Vec3 center = bk.center;
  const float* const cdis2 = ev.tpl.cur_cdis2.data();
  PairLoop loop(ev, Positions{bk.ca_x.data(), bk.ca_y.data(), bk.ca_z.data()}, mode);
  const int ia = std::max(1, i1 - 1), ib = std::min(i2 + 1, L);
  for (int i = ia; i <= ib; ++i) {
    centroid_term(center, cdis2, i, bk.ca_x[at(i)], bk.ca_y[at(i)], bk.ca_z[at(i)], s);
    loop.pairs(loop.outer_of(i), 1, i - 2, std::max(i + 1, ib) + 1, L, s);
  }
  return finish(ev, s, mode, ia, ib);
}

float ehb_trial(EnergyView& ev, int first, int last) {
  Bookkeeping& bk = ev.bk;
  const PairMemo& memo = bk.memo;
  const int L = ev.cfg.L;
  const int ia = std::max(1, first - 1), ib = std::min(last + 1, L);
  // The residues next to the stretch can replay their pairs with the rest of the chain.
  const bool memo_ok = matches_snapshot(ev, first, last);
  const auto remembered = [&](int i) { return memo_ok && (i < first || i > last) && memo.stamp[at(i)] == memo.epoch; };
  if (!remembered(ia) && !remembered(ib)) return ehb(ev, first, last, 1);

  constexpr int kMode = 1;
  Sums s = start_sums(bk, kMode);
  bk.center = gather_positions(ev, bk.ca_x.data(), bk.ca_y.data(), bk.ca_z.data());
  const Vec3 center = bk.center;
  const float* const cdis2 = ev.tpl.cur_cdis2.data();
  PairLoop loop(ev, Positions{bk.ca_x.data(), bk.ca_y.data(), bk.ca_z.data()}, kMode);
  for (int i = ia; i <= ib; ++i) {
    centroid_term(center, cdis2, i, bk.ca_x[at(i)], bk.ca_y[at(i)], bk.ca_z[at(i)], s);
    const Outer o = loop.outer_of(i);
    if (!remembered(i)) {
      loop.pairs(o, 1, i - 2, std::max(i + 1, ib) + 1, L, s);
    } else if (i == ia) {
      // Partners 1..i-2 and ib+1..L, none of them in the stretch.
      replay(ev, o, 1, L, i + 2, ib, kMode, &loop, s);
    } else {
      // Partners 1..first-1 from the memo, first..i-2 (the stretch) evaluated, i+2..L from the memo.
      replay(ev, o, 1, first - 1, 1, 0, kMode, &loop, s);
      loop.pairs(o, first, i - 2, 1, 0, s);
      replay(ev, o, i + 2, L, 1, 0, kMode, &loop, s);
    }
  }
  return finish(ev, s, kMode, ia, ib);
}

float ehb_committed(EnergyView& ev, int i1, int i2) {
  PairMemo& memo = ev.bk.memo;
  if (!matches_snapshot(ev, 1, 0) && !update_snapshot(ev)) take_snapshot(ev);
  // A snapshot's first evaluation writes nothing down: at high temperature most snapshots see no
  // second one.
  const bool write = ++memo.uses >= 2;

  Bookkeeping& bk = ev.bk;
  const int L = ev.cfg.L;
  constexpr int kMode = -1;
  Sums s = start_sums(bk, kMode);
  bk.center = memo.center;
  const Vec3 center = bk.center;
  const float* const cdis2 = ev.tpl.cur_cdis2.data();
  const Positions p{memo.px.data(), memo.py.data(), memo.pz.data()};
  PairLoop loop(ev, p, kMode);
  const int ia = std::max(1, i1 - 1), ib = std::min(i2 + 1, L);
  for (int i = ia; i <= ib; ++i) {
    centroid_term(center, cdis2, i, p.x[i], p.y[i], p.z[i], s);
    const Outer o = loop.outer_of(i);
    if (memo.stamp[at(i)] == memo.epoch) {
      replay(ev, o, 1, L, i + 2, ib, kMode, nullptr, s);
    } else if (write) {
      MemoLists w = memo_lists(memo, i);
      loop.pairs<true>(o, 1, i - 2, i + 2, L, i + 2, ib, s, &w);
    } else {
      loop.pairs(o, 1, i - 2, std::max(i + 1, ib) + 1, L, s);
    }
  }
  return finish(ev, s, kMode, ia, ib);
}

}  // namespace torvel
