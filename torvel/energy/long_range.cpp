// Long-range energy: every residue of a stretch (widened by one on each side) against the whole
// chain. Each call first gathers the alpha-carbon positions into the bookkeeping's contiguous
// arrays while it sums the centroid. For each outer residue a first pass takes the squared
// distance to every partner and lists those within the cut of 120; the pair work runs only over
// that list, with side chains, normals and bisectors looked up once per residue and call, and
// with the rarely reached hydrogen-bond geometry kept out of the loop.
#include "torvel/energy/long_range.h"

#include <algorithm>  // std::fill, std::max, std::min
#include <cmath>      // std::fabs, std::sqrt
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
// frame of its two bonds ivec(i-1), ivec(i) (the end copies serve residues 1 and L) and its type;
// an off-lattice residue from the template records, whose side-chain centre is an absolute
// position. (px, py, pz) is the residue's position.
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
[[gnu::noinline]] Bond helix_bond(const Model& m, const Positions& p, int i, int j, float g, const Side& si,
                                  const Side& sj) {
  const RunConfig& c = m.cfg;
  const float h = dot(si.n, sj.n);
  if (!(h > c.hba[3])) return {false, 0.0f};
  if (!(avv(p.at(j - 1), p.at(j), p.at(i - 1), p.at(i)) > c.hba[5] &&
        avv(p.at(j), p.at(j + 1), p.at(i), p.at(i + 1)) > c.hba[5]))
    return {false, 0.0f};
  const float w = (1.0f - std::fabs(g - 0.4f)) * (1.0f - std::fabs(h - 0.815f));
  const Vec3 d{p.x[i] - p.x[j], p.y[i] - p.y[j], p.z[i] - p.z[j]};
  return {true, energyhba(m, j, i, w, d, sj.n, si.n)};
}

// Strand bond of residues i (outer) and j, k = |i - j| >= 5, whose secondary structure, distance and
// bisectors already allow it: antiparallel when the normals point against each other and the two
// chains run in opposite directions; parallel (only more than 19 apart) when the normals agree and
// the chains run the same way.
[[gnu::noinline]] Bond strand_bond(const Model& m, const Positions& p, int i, int j, int k, float g, const Side& si,
                                   const Side& sj) {
  const RunConfig& c = m.cfg;
  const float h = dot(si.n, sj.n);
  const Vec3 d{p.x[i] - p.x[j], p.y[i] - p.y[j], p.z[i] - p.z[j]};
  if (h < -c.hbb[3]) {
    if (avv(p.at(j - 1), p.at(j), p.at(i + 1), p.at(i)) < -c.hbb[5] &&
        avv(p.at(j), p.at(j + 1), p.at(i), p.at(i - 1)) < -c.hbb[5])
      return {true, energyhbb(m, j, i, g * std::fabs(h), d, sj.n, si.n)};
  } else if (k > 19 && h > c.hbb[3]) {
    if (avv(p.at(j - 1), p.at(j), p.at(i - 1), p.at(i)) > c.hbb[5] &&
        avv(p.at(j), p.at(j + 1), p.at(i), p.at(i + 1)) > c.hbb[5])
      return {true, energyhbb(m, j, i, g * h, d, sj.n, si.n)};
  }
  return {false, 0.0f};
}

}  // namespace

float avv(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4) {
  const float ax = p2[0] - p1[0], ay = p2[1] - p1[1], az = p2[2] - p1[2];
  const float bx = p4[0] - p3[0], by = p4[1] - p3[1], bz = p4[2] - p3[2];
  return (ax * bx + ay * by + az * bz) / (std::sqrt(norm2(ax, ay, az) * norm2(bx, by, bz)) + 0.000001f);
}

float energyhba(const Model& m, int j, int i, float w, const Vec3& d, const Vec3& nj, const Vec3& ni) {
  // The bond runs along the normal from the earlier residue to the later one.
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
  const Tables& tab = m.tab;
  const RunConfig& c = m.cfg;
  const int L = c.L;
  const int* const type = m.seq.res_type.data();
  const int* const sec = m.seq.sec_pred.data();

  // Term sums: repulsion R, non-parallel and parallel packing K and Q, clashes X, contact energy P,
  // cooperativity W, helix and strand hydrogen bonds Ha and Hb, centroid distances U.
  float R = 0.0f, K = 0.0f, Q = 0.0f, X = 0.0f, P = 0.0f, W = 0.0f, Ha = 0.0f, Hb = 0.0f, U = 0.0f;
  if (mode > 0) {
    bk.n_cont = bk.n_cont0;
    bk.sum_sep = bk.sum_sep0;
  }
  int n_cont = bk.n_cont, sum_sep = bk.sum_sep;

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

  // Side chains are looked up once per residue and call.
  if (++bk.side_call == 0) {
    std::fill(bk.side_stamp.begin(), bk.side_stamp.end(), 0u);  // the stamps went round
    bk.side_call = 1;
  }
  const std::uint32_t call = bk.side_call;
  std::uint32_t* const stamp = bk.side_stamp.data();
  Side* const sides = bk.side_cache.data();
  const auto side = [&](int j) -> const Side& {
    if (stamp[j] != call) {
      sides[j] = side_of(m, j, px[j], py[j], pz[j]);
      stamp[j] = call;
    }
    return sides[j];
  };

  float* const r2s = bk.pair_r2.data();
  int* const near = bk.pair_j.data();
  std::array<int, 4>* const n_env = bk.n_env.data();

  const int ia = std::max(1, i1 - 1), ib = std::min(i2 + 1, L);
  for (int i = ia; i <= ib; ++i) {
    const float pix = px[i], piy = py[i], piz = pz[i];
    U = U + norm2(pix - bk.center[0], piy - bk.center[1], piz - bk.center[2]) - m.tpl.cur_cdis2[ux(i)];
    const float q = coop_q(m, p, i);
    const int ti = type[i], ssi = sec[i];
    const bool i_inner = i != 1 && i != L;
    const Side& si = side(i);

    // Partners: j <= i - 2 and j > max(i + 1, ib), so each pair of the stretch is met once (from
    // its later residue) and each residue is paired with every residue outside the stretch. All
    // squared distances first, then the list of those within the cut, in order.
    const int lo_end = i - 2, hi_start = std::max(i + 1, ib) + 1;
    for (int j = 1; j <= lo_end; ++j) r2s[j] = norm2(pix - px[j], piy - py[j], piz - pz[j]) + 0.000001f;
    for (int j = hi_start; j <= L; ++j) r2s[j] = norm2(pix - px[j], piy - py[j], piz - pz[j]) + 0.000001f;
    int n = 0;
    for (int j = 1; j <= lo_end; ++j) {
      near[n] = j;
      n += r2s[j] < kCut2;
    }
    for (int j = hi_start; j <= L; ++j) {
      near[n] = j;
      n += r2s[j] < kCut2;
    }

    for (int t = 0; t < n; ++t) {
      const int j = near[t];
      const float r2 = r2s[j];
      const int k = i > j ? i - j : j - i;
      const int tj = type[j];
      const Side& sj = side(j);

      // Side-chain/alpha-carbon repulsion; glycine has no side chain of its own here.
      if (ti > 0) repulse(R, si.s, px[j], py[j], pz[j]);
      if (tj > 0) repulse(R, sj.s, pix, piy, piz);

      // Packing by orientation class of the two bisectors.
      const float s2 = norm2(si.s[0] - sj.s[0], si.s[1] - sj.s[1], si.s[2] - sj.s[2]);
      const float g = dot(si.b, sj.b);
      int cls;
      if (g <= 0.5f) {
        if (r2 < 33.0f) K = K - 0.5f + 16.0f / r2;
        cls = g >= -0.5f ? kPerpendicular : kAntiparallel;
      } else {
        if (r2 < 60.0f) Q = Q + 0.5f - 30.0f / std::max(r2, 30.0f);
        cls = kParallel;
      }

      // Side-chain contact: bounds by row t(j), column t(i); the counts move by mode.
      if (s2 < tab.dhi2(tj, ti, cls)) {
        n_cont += mode;
        n_env[i][ux(cls)] += mode;
        n_env[j][ux(cls)] += mode;
        sum_sep += mode * k;
        W = W - ei5_at(m, p, j, k) * q;
        if (s2 <= tab.dlo2(tj, ti, cls))
          X = X + 1.0f;
        else
          P = P + tab.pair_e(j, i, cls);
      }

      // Hydrogen bonds: never at a chain end; 3 apart helix only, 2 or 4 apart none.
      if (!i_inner || j == 1 || j == L) continue;
      if (k == 3) {
        if (ssi != kStrand && sec[j] != kStrand && r2 < c.hba[2] && g > c.hba[4]) {
          const Bond b = helix_bond(m, p, i, j, g, si, sj);
          if (b.found) Ha = Ha + b.score;
        }
      } else if (k >= 5) {
        if (ssi != kHelix && sec[j] != kHelix && r2 < c.hbb[2] && g > c.hbb[4]) {
          const Bond b = strand_bond(m, p, i, j, k, g, si, sj);
          if (b.found) Hb = Hb + b.score;
        }
      }
    }
  }
  bk.n_cont = n_cont;
  bk.sum_sep = sum_sep;

  if (mode < 0) {
    const float nc = static_cast<float>(bk.n_cont), nc0 = static_cast<float>(bk.n_cont0);
    const float co = std::fabs(static_cast<float>(bk.sum_sep) / (nc + 0.000001f) - tab.co_ref) -
                     std::fabs(static_cast<float>(bk.sum_sep0) / (nc0 + 0.000001f) - tab.co_ref);
    const float cn = std::fabs(nc - c.ncont_ref) - std::fabs(nc0 - c.ncont_ref);
    bk.de_co = c.w_co * co + c.w_ncont * cn;
  }

  bk.ehbenergy = c.hba[1] * Ha;
  bk.ehbenergy1 = c.hbb[1] * Hb;
  return c.energy[5] * R + c.energy[6] * K + c.pair1[2] * X + c.pair1[1] * P + c.shortcom[1] * W + c.energy[7] * Q +
         c.hba[1] * Ha + c.hbb[1] * Hb + m.tpl.expand_pen * U / static_cast<float>(ib - ia + 1);
}

}  // namespace torvel
