// Short-range energy: every term is a sum over windows of consecutive residues near the stretch a
// move changes, so a move's trial and committed evaluations differ only in the windows it touches.
#include "torvel/energy/short_range.h"

#include <algorithm>  // std::max, std::min
#include <array>      // std::array
#include <cmath>      // std::sqrt, std::fabs
#include <cstddef>    // std::size_t

#include "superpose/u3b.h"
#include "torvel/energy/side_offsets.h"
#include "torvel/energy/tables.h"
#include "torvel/lattice/positions.h"
#include "torvel/energy/view.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

struct V {
  float x, y, z;
};
V diff(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float dot3(const std::array<float, 3>& a, const std::array<float, 3>& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float dist2(const Point& a, const Point& b) { return dot(diff(a, b), diff(a, b)); }

// Normal and bisector of residue i: from the frame of its two bonds on the lattice, from the
// off-lattice records otherwise. The end copies of ivec give residues 1 and L their frames.
// (lattice_side keeps them per residue, as the long-range pairs read them too.)
const std::array<float, 3>& normal(const SideLookup& look, int i) {
  if (look.movable[at(i)] >= 1) return lattice_side(look, i).n;
  return look.enrm[at(i)];
}
const std::array<float, 3>& bisector(const SideLookup& look, int i) {
  if (look.movable[at(i)] >= 1) return lattice_side(look, i).b;
  return look.ebis[at(i)];
}

// Nearest integer to a non-negative squared distance, halves away from zero, at most `cap`.
int nearest_capped(float r, int cap) {
  if (r >= static_cast<float>(cap)) return cap;
  // Below the cap the truncation and the remainder are exact, so this is the rounding of lround
  // without its library call.
  int t = static_cast<int>(r);
  if (r - static_cast<float>(t) >= 0.5f) ++t;
  return t;
}

// Burial factor of a residue at p: 1.0 within the reference radius of the centroid, falling to 0.5
// at twice it.
float burial(const EnergyView& ev, const Point& p) {
  const std::array<float, 3>& c = ev.bk.center;
  const float dx = p.x - c[0], dy = p.y - c[1], dz = p.z - c[2];
  float r = ev.tab.r_ref / std::sqrt(dx * dx + dy * dy + dz * dz + 0.01f);
  if (r > 1.0f) r = 1.0f;
  if (r < 0.5f) r = 0.5f;
  return r;
}

// Room for n points in the superposition scratch; sized at set-up, so this only grows a scratch
// that a model built without the set-up lacks.
void fit_room(ShortRange& s, int n) {
  if (s.fit_w.size() < at(n)) size_short_range(s, n);
}

void put_point(std::vector<double>& v, int k, float x, float y, float z) {
  v[at(3 * k)] = static_cast<double>(x);
  v[at(3 * k + 1)] = static_cast<double>(y);
  v[at(3 * k + 2)] = static_cast<double>(z);
}

// RMSD of the n points in the scratch after the best rigid fit of fit_x onto fit_y. A degenerate
// set (collinear points) still gives its minimal residual, which is what is wanted here.
float fit_rmsd(ShortRange& s, int n) {
  double rms = 0.0, u[3][3], t[3];
  int ier = 0;
  superpose::u3b(s.fit_w.data(), s.fit_x.data(), s.fit_y.data(), n, 0, rms, u, t, ier);
  return static_cast<float>(std::sqrt(rms / static_cast<double>(n)));
}

// RMSD of frozen piece k: its set-up positions fitted onto where the piece is now. Pieces outside
// the piece table or the chain are not fitted (returns false).
bool piece_rmsd(EnergyView& ev, int k, float& rmsd) {
  const TemplateRecords& tpl = ev.tpl;
  if (k < 1 || k > tpl.n_frozen_pieces || at(k) >= tpl.fp_start.size() || at(k) >= tpl.fp_end.size()) return false;
  const int s = tpl.fp_start[at(k)], e = tpl.fp_end[at(k)];
  if (s < 1 || e > ev.cfg.L || s > e) return false;
  const int n = e - s + 1;
  fit_room(ev.esh, n);
  for (int i = s; i <= e; ++i) {
    const std::array<float, 3>& r = tpl.fr_xyz[at(i)];
    const Point p = pos(ev.chain, i);
    put_point(ev.esh.fit_x, i - s, r[0], r[1], r[2]);
    put_point(ev.esh.fit_y, i - s, p.x, p.y, p.z);
  }
  rmsd = fit_rmsd(ev.esh, n);
  return true;
}

}  // namespace

void size_short_range(ShortRange& s, int L) {
  const std::size_t n = at(L > 0 ? L : 0);
  s.fit_w.assign(n, 1.0);
  s.fit_x.assign(3 * n, 0.0);
  s.fit_y.assign(3 * n, 0.0);
}

float eshort(EnergyView& ev, int i1, int i2, int mode) {
  const int L = ev.cfg.L;
  const Tables& tab = ev.tab;
  auto lo = [i1](int k) { return std::max(1, i1 - k); };
  // The arrays read here taken once: read through the view on every residue, each read would
  // first load the view's references again.
  const int* const sp = ev.seq.sec_pred.data();
  float* const rfac = ev.bk.rfac.data();
  const ChainArrays ch = arrays_of(ev.chain);
  const SideLookup look = side_lookup(ev);
  auto P = [&ch](int i) { return pos(ch, i); };
  auto s = [sp](int i) { return sp[i]; };
  auto rf = [rfac](int i) { return rfac[i]; };

  ShortTerms e;

  // 1. Burial factors of the stretch, and the restraints of its residues. A pair with both ends in
  // the stretch is counted once, from its larger residue number.
  for (int i = i1; i <= i2; ++i) {
    rfac[i] = burial(ev, P(i));
    const int np = ev.rst.n_ss_partner[at(i)];
    for (int k = 1; k <= np; ++k) {
      const int j = ev.rst.ss_partner(i, k);
      if (j < i || j > i2) e.ss = e.ss + std::fabs(ev.rst.ss_dist(i, k) - std::sqrt(dist2(P(i), P(j)))) - 0.5f;
    }
  }

  // 2. i,i+2 scores: near below 48 lattice units squared.
  for (int i = lo(1), last = std::min(i2 - 1, L - 2); i <= last; ++i)
    e.e13 = e.e13 + (dist2(P(i), P(i + 2)) < 48.0f ? tab.e13_near[at(i)] : tab.e13_far[at(i)]);

  // 3. i,i+3 and i,i+4 scores and the local helix/strand bonus, per window i..i+4.
  for (int i = lo(4), last = std::min(i2, L - 4); i <= last; ++i) {
    const Point p0 = P(i), p1 = P(i + 1), p2 = P(i + 2), p3 = P(i + 3), p4 = P(i + 4);
    const V u1 = diff(p1, p0), u2 = diff(p2, p1), u3 = diff(p3, p2), u4 = diff(p4, p3);
    // Signed bin: a left-handed quadruple scores from the negative bin of its distance.
    int k = nearest_capped(dist2(p0, p3), 300);
    const V c{u1.y * u2.z - u1.z * u2.y, u1.z * u2.x - u1.x * u2.z, u1.x * u2.y - u1.y * u2.x};
    if (dot(c, u3) < 0.0f) k = -k;
    const int q = tab.r14_bin(k);
    e.e14 = e.e14 + tab.e14(i, q);

    const float R = dist2(p0, p4);
    e.e15 = e.e15 + tab.e15(i, tab.r15_bin(nearest_capped(R, 500)));

    bool bonus = false;
    if (R >= 75.0f) {
      // An extended stretch whose normals alternate.
      const auto& n1 = normal(look, i + 1);
      bonus = R > 160.0f && s(i + 1) != kHelix && s(i + 2) != kHelix && s(i + 3) != kHelix &&
              dot3(n1, normal(look, i + 3)) > 0.71f && dot3(n1, normal(look, i + 2)) < -0.71f;
    } else {
      // A compact right-handed turn.
      bonus = s(i + 1) != kStrand && s(i + 2) != kStrand && s(i + 3) != kStrand && q >= 5 && q <= 7 &&
              dot(u3, u1) < 0.0f && dot(u2, u4) < 0.0f && dot(u1, u4) > 0.0f;
    }
    if (bonus) e.b = e.b + (-6.0f - 1.5f * (rf(i) * rf(i + 1) + rf(i + 3) * rf(i + 4)));
  }

  // 4. Alignment of normals four apart and of bisectors two apart, scaled by burial.
  for (int i = lo(4), last = std::min(i2 - 1, L - 5); i <= last; ++i) {
    const float f = 0.5f * (rf(i + 4) * rf(i + 3) + rf(i + 1) * rf(i));
    const float g = dot3(normal(look, i), normal(look, i + 4));
    if (s(i) == kHelix && s(i + 2) == kHelix && s(i + 4) == kHelix) {
      if (g > 0.9f) e.a = e.a - 3.6f * f;
    } else if (g > 0.5f || g < -0.3f) {
      e.a = e.a - 5.4f * f;
    }
  }
  for (int i = lo(2), last = std::min(i2, L - 2); i <= last; ++i) {
    const float g = std::min(std::fabs(dot3(bisector(look, i), bisector(look, i + 2))), 0.71f);
    e.a = e.a - 1.690141f * g * (rf(i) + rf(i + 1) + rf(i + 2));
  }

  // 5. Helix (i, i+7) and strand (i, i+6) distance targets.
  for (int i = lo(6), last = std::min(i2 - 1, L - 7); i <= last; ++i) {
    const float target = tab.fr_helix[at(i)];
    if (target > 1.0f) e.t = e.t + 3.6f * std::fabs(std::sqrt(dist2(P(i), P(i + 7))) - target);
  }
  for (int i = lo(5), last = std::min(i2 - 1, L - 6); i <= last; ++i) {
    const float target = tab.fr_strand[at(i)];
    if (target > 1.0f) e.t = e.t + 5.4f * std::fabs(std::sqrt(dist2(P(i), P(i + 6))) - target);
  }

  // 6. Zig-zag of the chain on the scale of twelve residues.
  for (int i = lo(11), last = std::min(i2 - 1, L - 12); i <= last; ++i) {
    const Point q0 = P(i), q1 = P(i + 4), q2 = P(i + 8), q3 = P(i + 12);
    const V a = diff(q1, q0), b = diff(q2, q1), c = diff(q3, q2);
    if (dot(b, a) < 0.0f && dot(a, c) > 0.0f && dot(c, b) < 0.0f) e.z = e.z + 5.4f;
  }

  // 7. Frozen pieces against their set-up shape: every piece for a whole-chain evaluation, the
  // piece a deformation move bends otherwise.
  if (ev.cfg.initialinput == 5) {
    TemplateRecords& tpl = ev.tpl;
    float rmsd = 0.0f;
    auto add_piece = [&](int k) {
      if (!piece_rmsd(ev, k, rmsd)) return;
      e.f = e.f + (rmsd * rmsd) * (rmsd * rmsd);
      tpl.defo_rmsd = rmsd;
    };
    if (mode == 10) {
      for (int k = 1; k <= tpl.n_frozen_pieces; ++k) add_piece(k);
    } else if (tpl.e_defo == 1) {
      // The residue that names the piece: the stretch of a deformation move starts two residues
      // before its piece, or at a chain end. One past the chain end names no piece.
      const int p = i1 == 1 ? 1 : i1 == L ? L : i1 + 2;
      if (p <= L) {
        const int k = tpl.fr_piece[at(p)];
        if (k > 0) add_piece(k);
      }
    }
  }

  // 8. Reference structure of the starting replica whose conformation the slot holds.
  const Stick1& st = ev.cfg.stick1;
  if (st.m1 == 1 || st.m3 == 1) {
    const int itemp = ev.itemp;
    const ReferenceRows& ref = ev.ref;
    if (st.m1 == 1) {
      for (int i = i1; i <= i2; ++i) {
        if (ref.aligned[i] != 1) continue;
        const std::array<float, 3>& r = ref.xyz[i];
        e.g = e.g + std::sqrt(dist2(P(i), Point{r[0], r[1], r[2]}));
      }
    }
    if (st.m3 == 1) {
      fit_room(ev.esh, L);
      int n = 0;
      for (int i = 1; i <= L; ++i) {
        if (ref.aligned[i] != 1) continue;
        const std::array<float, 3>& r = ref.xyz[i];
        const Point p = P(i);
        put_point(ev.esh.fit_x, n, r[0], r[1], r[2]);
        put_point(ev.esh.fit_y, n, p.x, p.y, p.z);
        ++n;
      }
      // Without a marked residue there is nothing to fit: the term stays 0 and the best-fit
      // record is left alone.
      if (n > 0) {
        const float rmsd = fit_rmsd(ev.esh, n);
        e.h = rmsd * rmsd;
        ev.tpl.defo_rmsd = rmsd;
        Bookkeeping& bk = ev.bk;
        if (rmsd < bk.rmsd_min0) {
          bk.itemp0 = itemp;
          bk.icycle0 = ev.icycle;
          bk.rmsd_min0 = rmsd;
          for (int i = 1; i <= L; ++i) {
            const Point p = P(i);
            bk.best_xyz[at(i)] = {p.x, p.y, p.z};
          }
        }
      }
    }
  }

  ev.esh.terms = e;
  ev.bk.eshortenergy1 = e.ss;
  ev.bk.eshortenergy2 = e.f;
  ev.bk.eshortenergy3 = e.h;
  ev.bk.eshortenergy4 = e.g;

  // 9. Weighted sum, in the order of the terms above.
  const RunConfig& c = ev.cfg;
  return c.rcn1 * e.ss + c.shortcom[2] * e.e13 + c.shortcom[3] * e.e14 + c.shortcom[4] * e.e15 +
         c.distres[2] * e.b + c.energy[2] * e.a + c.energy[3] * e.z + c.energy[4] * e.t + c.res[4] * e.f +
         st.m2 * e.g + st.m4 * e.h;
}

}  // namespace torvel
