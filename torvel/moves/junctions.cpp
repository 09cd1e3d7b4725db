// Junction rule of the fragment moves. The normal path rounds E's new position to the nearest
// lattice point and takes a random allowed pair of bonds spanning from there to the anchor K; the
// repair path, used when the current link from E to J is already longer than any bond, accepts any
// new J next to K that brings J closer to E.
#include "torvel/moves/junctions.h"

#include <cmath>  // std::lround

#include "torvel/lattice/draw_vector.h"
#include "torvel/run/model.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

// Nearest integer, halves away from zero.
inline int nint(float v) { return static_cast<int>(std::lround(v)); }

inline float sq(float v) { return v * v; }

// Squared distance from lattice point (x, y, z) to p, in reals.
inline float dist2(int x, int y, int z, Point p) {
  return sq(static_cast<float>(x) - p.x) + sq(static_cast<float>(y) - p.y) + sq(static_cast<float>(z) - p.z);
}

// The bond on the anchor side of a junction, which the bond next to it must form an allowed pair
// with: ivec(K) after the piece (it follows K), ivec(K-1) before it (it leads into K).
inline int anchor_bond(const Model& m, const JunctionSide& s) {
  return m.chain1.ivec[at(s.after ? s.K : s.K - 1)];
}

// Whether bond v next to K continues the lattice chain on the anchor side.
inline bool continues_anchor(const Model& m, const JunctionSide& s, int anchor, int v) {
  return s.after ? m.lat.logica(v, anchor) == 1 : m.lat.logica(anchor, v) == 1;
}

bool normal_path(Model& m, const JunctionSide& s, Point e_new, Junction& out) {
  const Chain& c = m.chain1;
  const int kx = c.x[at(s.K)], ky = c.y[at(s.K)], kz = c.z[at(s.K)];
  const int ex = nint(e_new.x), ey = nint(e_new.y), ez = nint(e_new.z);
  // The span from the earlier to the later of E and K.
  const int sx = s.after ? kx - ex : ex - kx;
  const int sy = s.after ? ky - ey : ey - ky;
  const int sz = s.after ? kz - ez : ez - kz;
  const int count = m.mov2.w2c(sx, sy, sz);  // 0 outside -10..10 as well
  if (count == 0) return false;
  const TwoBond::Pair& pr = m.mov2.span_pair(sx, sy, sz, draw_index(m.rng, count));
  const int a = pr.a, b = pr.b;
  const int anchor = anchor_bond(m, s);
  if (!continues_anchor(m, s, anchor, s.after ? b : a)) return false;
  const Lattice& lat = m.lat;
  if (s.after) {
    out.x = kx - lat.vx[at(b)];
    out.y = ky - lat.vy[at(b)];
    out.z = kz - lat.vz[at(b)];
    out.bond = s.E;
  } else {
    out.x = kx + lat.vx[at(a)];
    out.y = ky + lat.vy[at(a)];
    out.z = kz + lat.vz[at(a)];
    out.bond = s.K;
  }
  out.b1 = a;
  out.b2 = b;
  out.repaired = false;
  return true;
}

}  // namespace

bool build_junction(Model& m, const JunctionSide& s, Point e_old, Point e_new, Junction& out) {
  const Chain& c = m.chain1;
  const Lattice& lat = m.lat;
  const int jx = c.x[at(s.J)], jy = c.y[at(s.J)], jz = c.z[at(s.J)];
  const int dx = jx - nint(e_old.x), dy = jy - nint(e_old.y), dz = jz - nint(e_old.z);
  if (dx * dx + dy * dy + dz * dz <= lat.r2max) return normal_path(m, s, e_new, out);

  // The link from E to J is longer than any bond: repair it when a new J next to K is closer to E.
  const int anchor = anchor_bond(m, s);
  // No vector continues a chain whose anchor bond is not a vector: the draw below would not end.
  if (anchor < 1 || anchor > lat.nwmax1) return false;
  const float d_old = dist2(jx, jy, jz, e_old);
  int p;
  do p = draw_vector(m.lat, m.rng);
  while (!continues_anchor(m, s, anchor, p));
  const int kx = c.x[at(s.K)], ky = c.y[at(s.K)], kz = c.z[at(s.K)];
  const int sign = s.after ? -1 : 1;
  const int nx = kx + sign * lat.vx[at(p)], ny = ky + sign * lat.vy[at(p)], nz = kz + sign * lat.vz[at(p)];
  if (!(dist2(nx, ny, nz, e_new) < d_old)) return normal_path(m, s, e_new, out);

  int q;
  do q = draw_vector(m.lat, m.rng);
  while (s.after ? lat.logica(q, p) != 1 : lat.logica(p, q) != 1);
  out.x = nx;
  out.y = ny;
  out.z = nz;
  if (s.after) {
    out.bond = s.E;  // ivec(E) = q, ivec(J) = p
    out.b1 = q;
    out.b2 = p;
  } else {
    out.bond = s.K;  // ivec(K) = p, ivec(J) = q
    out.b1 = p;
    out.b2 = q;
  }
  out.repaired = true;
  return true;
}

bool junction_window_ok(const Junction& j, Point inner) {
  const float d2 = dist2(j.x, j.y, j.z, inner);
  return d2 >= 23.0f && d2 <= 78.0f;
}

}  // namespace torvel
