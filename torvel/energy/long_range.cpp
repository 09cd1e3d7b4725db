// Long-range energy: every residue of a stretch (widened by one on each side) against the whole
// chain. Each call first gathers the alpha-carbon positions into the bookkeeping's contiguous
// arrays while it sums the centroid; the pair loops then read only those arrays, skip pairs beyond
// the squared-distance cut of 120 with a first cheap pass, and look up side chains, normals and
// bisectors only for the pairs within it.
#include "torvel/energy/long_range.h"

#include <algorithm>  // std::max, std::min
#include <cmath>      // std::fabs, std::lround, std::sqrt
#include <cstddef>    // std::size_t

#include "torvel/energy/tables.h"
#include "torvel/lattice/positions.h"
#include "torvel/run/model.h"

namespace torvel {

namespace {

// Squared cut of the pair loop: pairs at or beyond it are skipped before any side-chain work.
constexpr float kCut2 = 120.0f;

inline std::size_t ux(int i) { return static_cast<std::size_t>(i); }

inline float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float norm2(float x, float y, float z) { return x * x + y * y + z * z; }

// Nearest integer, halves away from zero.
inline int nint(float v) { return static_cast<int>(std::lround(v)); }

// Side-chain centre S(i), normal n(i) and bisector b(i) of one residue.
struct Side {
  Vec3 s, n, b;
};

// A lattice residue takes them from the frame of its two bonds ivec(i-1), ivec(i) (the end copies
// serve residues 1 and L) and its type; an off-lattice residue from the template records, whose
// side-chain centre is an absolute position.
inline Side side_of(const Model& m, int i, float px, float py, float pz) {
  const auto u = ux(i);
  if (m.chainm.movable[u] >= 1) {
    const SideFrame& f = m.tab.frame(m.chain1.ivec[u - 1], m.chain1.ivec[u]);
    const SideRows& rows = m.tab.beta[ux(m.seq.res_type[u])];
    const Vec3 off = place(f, rows.sg[ux(f.wide)]);
    return Side{{px + off[0], py + off[1], pz + off[2]}, f.h, f.d};
  }
  return Side{m.tpl.esg[u], m.tpl.enrm[u], m.tpl.ebis[u]};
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
inline float ei5_of(const Model& m, int j, float ax, float ay, float az, float bx, float by, float bz) {
  const float dx = ax - bx, dy = ay - by, dz = az - bz;
  // Beyond 500 the bin is that of 500 whatever the exact value; testing first keeps the integer
  // conversions in range for any off-lattice distance.
  int mm = 500;
  if (std::fabs(dx) < 500.0f) {
    const int ix = nint(dx);
    const float s = static_cast<float>(ix * ix) + dy * dy + dz * dz;
    if (s < 500.0f) mm = static_cast<int>(s);
  }
  return m.tab.e15_att(j - 2, m.tab.r15_bin(mm));
}

inline float ei5_at(const Model& m, const Positions& p, int j, int k) {
  if (k <= 5 || j - 2 < 1 || j + 2 > m.cfg.L) return 0.0f;
  return ei5_of(m, j, p.x[j - 2], p.y[j - 2], p.z[j - 2], p.x[j + 2], p.y[j + 2], p.z[j + 2]);
}

// Cooperativity factor q(i): e15_att of the window i-2..i+2 at the nearest integer to its squared
// end-to-end distance, at most 500; 0 within two residues of a chain end.
inline float coop_q(const Model& m, const Positions& p, int i) {
  const int L = m.cfg.L;
  if (i - 2 < 1 || i + 2 > L) return 0.0f;
  const float dx = p.x[i - 2] - p.x[i + 2], dy = p.y[i - 2] - p.y[i + 2], dz = p.z[i - 2] - p.z[i + 2];
  const float d2 = norm2(dx, dy, dz);
  const int mm = d2 >= 500.0f ? 500 : std::min(nint(d2), 500);
  return m.tab.e15_att(i - 2, m.tab.r15_bin(mm));
}

// Running sums of one call.
struct Sums {
  float R = 0.0f;   // side-chain/alpha-carbon repulsion
  float K = 0.0f;   // alpha-carbon packing, non-parallel pairs
  float Q = 0.0f;   // alpha-carbon packing, parallel pairs
  float X = 0.0f;   // side-chain clashes
  float P = 0.0f;   // side-chain contact energy
  float W = 0.0f;   // contact cooperativity
  float Ha = 0.0f;  // helix hydrogen bonds
  float Hb = 0.0f;  // strand hydrogen bonds
  float U = 0.0f;   // centroid distances
};

// Repulsion of a side-chain centre s from an alpha carbon p.
inline void repulse(float& R, const Vec3& s, float px, float py, float pz) {
  const float e = norm2(s[0] - px, s[1] - py, s[2] - pz) + 0.0001f;
  if (e < 36.0f) R = R - 0.5f + 13.0f / std::max(e, 13.0f);
}

// The hydrogen-bond terms of the pair (i outer, j inner), neither at a chain end; d = P(i) - P(j).
inline void hydrogen_bonds(const Model& m, const Positions& p, Sums& s, int i, int j, int k, float r2, float g,
                           const Side& si, const Side& sj, const Vec3& d) {
  const RunConfig& c = m.cfg;
  const int ssi = m.seq.sec_pred[ux(i)], ssj = m.seq.sec_pred[ux(j)];
  const float h = dot(si.n, sj.n);
  if (k == 3) {
    if (ssi == kStrand || ssj == kStrand) return;
    if (!(r2 < c.hba[2] && g > c.hba[4] && h > c.hba[3])) return;
    if (avv(p.at(j - 1), p.at(j), p.at(i - 1), p.at(i)) > c.hba[5] &&
        avv(p.at(j), p.at(j + 1), p.at(i), p.at(i + 1)) > c.hba[5]) {
      const float w = (1.0f - std::fabs(g - 0.4f)) * (1.0f - std::fabs(h - 0.815f));
      s.Ha = s.Ha + energyhba(m, j, i, w, d, sj.n, si.n);
    }
    return;
  }
  if (k < 5) return;  // k = 2 or 4: no hydrogen bond
  if (ssi == kHelix || ssj == kHelix) return;
  if (!(r2 < c.hbb[2] && g > c.hbb[4])) return;
  if (h < -c.hbb[3]) {
    // Antiparallel strands: the two chains run in opposite directions.
    if (avv(p.at(j - 1), p.at(j), p.at(i + 1), p.at(i)) < -c.hbb[5] &&
        avv(p.at(j), p.at(j + 1), p.at(i), p.at(i - 1)) < -c.hbb[5])
      s.Hb = s.Hb + energyhbb(m, j, i, g * std::fabs(h), d, sj.n, si.n);
  } else if (k > 19 && h > c.hbb[3]) {
    // Parallel strands, only far apart in sequence: the same direction.
    if (avv(p.at(j - 1), p.at(j), p.at(i - 1), p.at(i)) > c.hbb[5] &&
        avv(p.at(j), p.at(j + 1), p.at(i), p.at(i + 1)) > c.hbb[5])
      s.Hb = s.Hb + energyhbb(m, j, i, g * h, d, sj.n, si.n);
  }
}

// The outer residue of the pair loop with what it contributes to every pair.
struct Outer {
  int i, t;  // residue and type
  float q;   // cooperativity factor
  Side side;
};

// Every term of the pair (outer residue o.i, partner j) within the cut, r2 their squared distance
// plus 0.000001.
inline void pair_terms(Model& m, const Positions& p, Sums& s, const Outer& o, int j, float r2, int mode) {
  const Tables& tab = m.tab;
  Bookkeeping& bk = m.bk;
  const int i = o.i, L = m.cfg.L;
  const int k = i > j ? i - j : j - i;
  const int ti = o.t, tj = m.seq.res_type[ux(j)];
  const float pix = p.x[i], piy = p.y[i], piz = p.z[i];
  const float pjx = p.x[j], pjy = p.y[j], pjz = p.z[j];
  const Side& si = o.side;
  const Side sj = side_of(m, j, pjx, pjy, pjz);

  // Side-chain/alpha-carbon repulsion; glycine has no side chain of its own here.
  if (ti > 0) repulse(s.R, si.s, pjx, pjy, pjz);
  if (tj > 0) repulse(s.R, sj.s, pix, piy, piz);

  // Packing by orientation class of the two bisectors.
  const float s2 = norm2(si.s[0] - sj.s[0], si.s[1] - sj.s[1], si.s[2] - sj.s[2]);
  const float g = dot(si.b, sj.b);
  int cls;
  if (g <= 0.5f) {
    if (r2 < 33.0f) s.K = s.K - 0.5f + 16.0f / r2;
    cls = g >= -0.5f ? kPerpendicular : kAntiparallel;
  } else {
    if (r2 < 60.0f) s.Q = s.Q + 0.5f - 30.0f / std::max(r2, 30.0f);
    cls = kParallel;
  }

  // Side-chain contact: bounds by row t(j), column t(i); the counts move by mode.
  if (s2 < tab.dhi2(tj, ti, cls)) {
    bk.n_cont += mode;
    bk.n_env[ux(i)][ux(cls)] += mode;
    bk.n_env[ux(j)][ux(cls)] += mode;
    bk.sum_sep += mode * k;
    s.W = s.W - ei5_at(m, p, j, k) * o.q;
    if (s2 <= tab.dlo2(tj, ti, cls))
      s.X = s.X + 1.0f;
    else
      s.P = s.P + tab.pair_e(j, i, cls);
  }

  // Hydrogen bonds need both neighbours of both residues.
  if (i != 1 && i != L && j != 1 && j != L) {
    const Vec3 d{pix - pjx, piy - pjy, piz - pjz};
    hydrogen_bonds(m, p, s, i, j, k, r2, g, si, sj, d);
  }
}

}  // namespace

float avv(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4) {
  const float ax = p2[0] - p1[0], ay = p2[1] - p1[1], az = p2[2] - p1[2];
  const float bx = p4[0] - p3[0], by = p4[1] - p3[1], bz = p4[2] - p3[2];
  return (ax * bx + ay * by + az * bz) / (std::sqrt(norm2(ax, ay, az) * norm2(bx, by, bz)) + 0.000001f);
}

float energyhba(const Model& m, int j, int i, float w, const Vec3& d, const Vec3& nj, const Vec3& ni) {
  // The bond points along the normal from the earlier residue to the later one.
  const float sign = j < i ? -1.0f : 1.0f;
  const float bound = m.cfg.hba[6];
  const float wh = w * m.tab.hb_w(j, i);
  float score = 0.0f;
  for (const Vec3* n : {&ni, &nj}) {
    const float e = norm2(5.7f * (*n)[0] + sign * d[0], 5.7f * (*n)[1] + sign * d[1], 5.7f * (*n)[2] + sign * d[2]);
    if (e < bound) score = score - wh / (std::fabs(e - 3.2f) + 1.0f);
  }
  return score;
}

float energyhbb(const Model& m, int j, int i, float w, const Vec3& d, const Vec3& nj, const Vec3& ni) {
  const float bound = m.cfg.hbb[6];
  const float wh = w * m.tab.hb_w(j, i);
  float score = 0.0f;
  for (const Vec3* n : {&ni, &nj})
    for (const float sign : {-1.0f, 1.0f}) {
      const float e = norm2(5.3f * (*n)[0] + sign * d[0], 5.3f * (*n)[1] + sign * d[1], 5.3f * (*n)[2] + sign * d[2]);
      if (e < bound) score = score - wh * 2.0f / (e + 2.0f);
    }
  return score;
}

float ei5(const Model& m, int j, int k) {
  if (k <= 5 || j - 2 < 1 || j + 2 > m.cfg.L) return 0.0f;
  const Point a = pos(m, j - 2), b = pos(m, j + 2);
  return ei5_of(m, j, a.x, a.y, a.z, b.x, b.y, b.z);
}

float ehb(Model& m, int i1, int i2, int mode) {
  Bookkeeping& bk = m.bk;
  const RunConfig& c = m.cfg;
  const int L = c.L;

  Sums s;
  if (mode > 0) {
    bk.n_cont = bk.n_cont0;
    bk.sum_sep = bk.sum_sep0;
  }

  // Centroid, gathering the positions on the way.
  float* const px = bk.ca_x.data();
  float* const py = bk.ca_y.data();
  float* const pz = bk.ca_z.data();
  float cx = 0.0f, cy = 0.0f, cz = 0.0f;
  for (int i = 1; i <= L; ++i) {
    const Point q = pos(m, i);
    px[i] = q.x, py[i] = q.y, pz[i] = q.z;
    cx += q.x, cy += q.y, cz += q.z;
  }
  const float fl = static_cast<float>(L);
  bk.center = {cx / fl, cy / fl, cz / fl};
  const Positions p{px, py, pz};
  float* const r2s = bk.pair_r2.data();

  const int ia = std::max(1, i1 - 1), ib = std::min(i2 + 1, L);
  for (int i = ia; i <= ib; ++i) {
    const float pix = px[i], piy = py[i], piz = pz[i];
    s.U = s.U + norm2(pix - bk.center[0], piy - bk.center[1], piz - bk.center[2]) - m.tpl.cur_cdis2[ux(i)];
    Outer o{i, m.seq.res_type[ux(i)], coop_q(m, p, i), side_of(m, i, pix, piy, piz)};

    // Partners: j <= i - 2 and j > max(i + 1, ib), so each pair of the stretch is met once (from
    // its later residue) and each residue is paired with every residue outside the stretch. A
    // first pass takes every squared distance, the second does the work of those within the cut.
    const int lo_end = i - 2, hi_start = std::max(i + 1, ib) + 1;
    for (int j = 1; j <= lo_end; ++j) r2s[j] = norm2(pix - px[j], piy - py[j], piz - pz[j]) + 0.000001f;
    for (int j = hi_start; j <= L; ++j) r2s[j] = norm2(pix - px[j], piy - py[j], piz - pz[j]) + 0.000001f;
    for (int j = 1; j <= lo_end; ++j)
      if (r2s[j] < kCut2) pair_terms(m, p, s, o, j, r2s[j], mode);
    for (int j = hi_start; j <= L; ++j)
      if (r2s[j] < kCut2) pair_terms(m, p, s, o, j, r2s[j], mode);
  }

  if (mode < 0) {
    const float n = static_cast<float>(bk.n_cont), n0 = static_cast<float>(bk.n_cont0);
    const float co = std::fabs(static_cast<float>(bk.sum_sep) / (n + 0.000001f) - m.tab.co_ref) -
                     std::fabs(static_cast<float>(bk.sum_sep0) / (n0 + 0.000001f) - m.tab.co_ref);
    const float cn = std::fabs(n - c.ncont_ref) - std::fabs(n0 - c.ncont_ref);
    bk.de_co = c.w_co * co + c.w_ncont * cn;
  }

  bk.ehbenergy = c.hba[1] * s.Ha;
  bk.ehbenergy1 = c.hbb[1] * s.Hb;
  return c.energy[5] * s.R + c.energy[6] * s.K + c.pair1[2] * s.X + c.pair1[1] * s.P + c.shortcom[1] * s.W +
         c.energy[7] * s.Q + c.hba[1] * s.Ha + c.hbb[1] * s.Hb +
         m.tpl.expand_pen * s.U / static_cast<float>(ib - ia + 1);
}

}  // namespace torvel
