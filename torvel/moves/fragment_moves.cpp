// Fragment moves. One routine serves the nine moves: it draws the rigid motion (translation, then a
// rotation or a hinge bend as the move asks), computes the piece's trial records into the stretch
// buffer, rebuilds the junctions (the one before the piece first), tests their angle windows, and
// only then writes anything into the model, so a move that ends early leaves it untouched. The trial
// then goes through the shared move protocol with the piece's off-lattice records.
#include "torvel/moves/fragment_moves.h"

#include <array>  // std::array
#include <cmath>  // std::cos, std::sin, std::sqrt

#include "torvel/moves/junctions.h"
#include "torvel/moves/protocol.h"
#include "torvel/run/model.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

// Where the piece lies, which fixes its junctions: after it only (_n), on both sides (_m), before
// it only (_c).
enum class Kind { kN, kM, kC };
enum class Motion { kTranslate, kRotate, kBend };

using Mat = std::array<Vec3, 3>;

// Translation d; rotation r1 about `pivot` for the residues up to `hinge`, r2 for those after it (a
// rotation turns the whole piece by r1).
struct RigidMotion {
  Motion kind = Motion::kTranslate;
  Vec3 d{};
  Mat r1{}, r2{};
  Point pivot{};
  int hinge = 0;
};

// Step of one coordinate or angle: (2u - 1) times the step size.
inline float signed_step(Model& m, float size) { return (2.0f * aranzy(m.rng) - 1.0f) * size; }

// A unit vector uniform on the sphere: az = 1 - 2u, then the azimuth 2 pi u.
Vec3 draw_axis(Model& m) {
  const float az = 1.0f - 2.0f * aranzy(m.rng);
  const float phi = 6.2831850f * aranzy(m.rng);
  const float w = std::sqrt(1.0f - az * az);
  return {std::cos(phi) * w, std::sin(phi) * w, az};
}

// Right-handed rotation by theta about the unit axis a.
Mat rotation(const Vec3& a, float theta) {
  const float co = std::cos(theta), si = std::sin(theta), t = 1.0f - co;
  const float ax = a[0], ay = a[1], az = a[2];
  return {Vec3{ax * ax * t + co, ax * ay * t - az * si, ax * az * t + ay * si},
          Vec3{ax * ay * t + az * si, ay * ay * t + co, ay * az * t - ax * si},
          Vec3{ax * az * t - ay * si, ay * az * t + ax * si, az * az * t + co}};
}

inline Vec3 turn(const Mat& r, const Vec3& v) {
  return {r[0][0] * v[0] + r[0][1] * v[1] + r[0][2] * v[2], r[1][0] * v[0] + r[1][1] * v[1] + r[1][2] * v[2],
          r[2][0] * v[0] + r[2][1] * v[1] + r[2][2] * v[2]};
}

// A point of a turned residue: R(q - P) + P + d.
inline Vec3 turn_point(const Mat& r, const Point& p, const Vec3& d, const Vec3& q) {
  const Vec3 v = turn(r, Vec3{q[0] - p.x, q[1] - p.y, q[2] - p.z});
  return {v[0] + p.x + d[0], v[1] + p.y + d[1], v[2] + p.z + d[2]};
}

inline Vec3 shift_point(const Vec3& d, const Vec3& q) { return {q[0] + d[0], q[1] + d[1], q[2] + d[2]}; }

// The trial records of residues from..to under the motion, written into the stretch buffer.
void place_region(Model& m, const RigidMotion& mo, int from, int to) {
  const OffLattice& o = m.echain1;
  const TemplateRecords& t = m.tpl;
  StretchBuffer& b = m.stretch;
  for (int i = from; i <= to; ++i) {
    const auto u = at(i);
    const Vec3 q{o.ex[u], o.ey[u], o.ez[u]};
    Vec3 pos;
    if (mo.kind == Motion::kTranslate) {
      // Directions keep their values, bit for bit.
      pos = shift_point(mo.d, q);
      b.esg[u] = shift_point(mo.d, t.esg[u]);
      b.ecb[u] = shift_point(mo.d, t.ecb[u]);
      b.ebis[u] = t.ebis[u];
      b.enrm[u] = t.enrm[u];
    } else {
      const Mat& r = i <= mo.hinge ? mo.r1 : mo.r2;
      pos = turn_point(r, mo.pivot, mo.d, q);
      b.esg[u] = turn_point(r, mo.pivot, mo.d, t.esg[u]);
      b.ecb[u] = turn_point(r, mo.pivot, mo.d, t.ecb[u]);
      b.ebis[u] = turn(r, t.ebis[u]);
      b.enrm[u] = turn(r, t.enrm[u]);
    }
    b.ex[u] = pos[0];
    b.ey[u] = pos[1];
    b.ez[u] = pos[2];
  }
}

inline Point current_pos(const Model& m, int i) {
  return {m.echain1.ex[at(i)], m.echain1.ey[at(i)], m.echain1.ez[at(i)]};
}
inline Point trial_pos(const Model& m, int i) {
  return {m.stretch.ex[at(i)], m.stretch.ey[at(i)], m.stretch.ez[at(i)]};
}

// Whether piece p can be moved by a move of this kind: a piece of the table with its step sizes,
// of two residues at least, at the chain start for _n and at its end for _c, and with lattice
// residues for J and K on every junction side.
bool movable_piece(const Model& m, int p, Kind kind) {
  const TemplateRecords& t = m.tpl;
  const int L = m.cfg.L;
  if (p < 1 || p > t.n_frozen_pieces) return false;
  const auto u = at(p);
  if (u >= t.fp_start.size() || u >= t.fp_end.size() || u >= t.piece_shift.size() || u >= t.piece_angle.size())
    return false;
  const int s = t.fp_start[u], e = t.fp_end[u];
  if (s < 1 || e > L || e <= s) return false;
  if (kind == Kind::kN && s != 1) return false;
  if (kind == Kind::kC && e != L) return false;
  const auto lattice = [&](int i) { return i >= 1 && i <= L && m.chainm.movable[at(i)] >= 1; };
  if (kind != Kind::kN && !(lattice(s - 1) && lattice(s - 2))) return false;
  if (kind != Kind::kC && !(lattice(e + 1) && lattice(e + 2))) return false;
  return true;
}

// Writes a rebuilt junction into chain1: J's position and the two bonds between E and K.
void install_junction(Model& m, const JunctionSide& side, const Junction& j) {
  Chain& c = m.chain1;
  c.x[at(side.J)] = j.x;
  c.y[at(side.J)] = j.y;
  c.z[at(side.J)] = j.z;
  c.ivec[at(j.bond)] = j.b1;
  c.ivec[at(j.bond + 1)] = j.b2;
}

void fragment_move(Model& m, int type, Kind kind, Motion motion) {
  const TemplateRecords& t = m.tpl;
  const int L = m.cfg.L;
  const int p = t.cur_piece;
  if (!movable_piece(m, p, kind)) {
    count_attempt(m, type);
    return;
  }
  const int s = t.fp_start[at(p)], e = t.fp_end[at(p)];
  // The piece is the region moved rigidly: it starts at residue 1 for _n and ends at L for _c.
  const int first = kind == Kind::kN ? 1 : s - 2;
  const int last = kind == Kind::kC ? L : e + 2;

  // Random numbers in their fixed order: translation, then the rotation or the hinge bend.
  RigidMotion mo;
  mo.kind = motion;
  const float shift = t.piece_shift[at(p)], angle = t.piece_angle[at(p)];
  mo.d[0] = signed_step(m, shift);
  mo.d[1] = signed_step(m, shift);
  mo.d[2] = signed_step(m, shift);
  if (motion == Motion::kRotate) {
    const Vec3 a = draw_axis(m);
    const float theta = signed_step(m, angle);
    const int c = kind == Kind::kN ? e : kind == Kind::kC ? s : draw_index(m.rng, e + 1 - s) + s - 1;
    mo.r1 = rotation(a, theta);
    mo.pivot = current_pos(m, c);
    mo.hinge = e;
  } else if (motion == Motion::kBend) {
    const Vec3 a1 = draw_axis(m);
    const Vec3 a2 = draw_axis(m);
    const float theta1 = (2.0f * aranzy(m.rng) - 1.0f) * angle / m.cfg.defoangle;
    const float theta2 = (2.0f * aranzy(m.rng) - 1.0f) * angle / m.cfg.defoangle;
    const int h = draw_index(m.rng, e - s + 1) + s - 1;
    mo.r1 = rotation(a1, theta1);
    mo.r2 = rotation(a2, theta2);
    mo.pivot = current_pos(m, h);
    mo.hinge = h;
  }
  place_region(m, mo, s, e);

  // Junctions, the one before the piece first; then their angle windows. Nothing is written yet.
  const JunctionSide before = junction_before(s), after = junction_after(e);
  const bool has_before = kind != Kind::kN, has_after = kind != Kind::kC;
  Junction jb, ja;
  if ((has_before && !build_junction(m, before, current_pos(m, s), trial_pos(m, s), jb)) ||
      (has_after && !build_junction(m, after, current_pos(m, e), trial_pos(m, e), ja)) ||
      (has_before && !jb.repaired && !junction_window_ok(jb, trial_pos(m, s + 1))) ||
      (has_after && !ja.repaired && !junction_window_ok(ja, trial_pos(m, e - 1)))) {
    count_attempt(m, type);
    return;
  }

  // Save the stretch (junction residues and bonds included), install the trial and finish.
  save_stretch(m, first, last, EndCopy::kNone);
  if (has_before) install_junction(m, before, jb);
  if (has_after) install_junction(m, after, ja);
  exchange_region(m, s, e);
  const bool accepted = try_trial_region(m, type, first, last, s, e);
  if (accepted && motion == Motion::kBend) {
    TemplateRecords& st = m.tpl;
    const auto r = at(m.lad.itemp);
    st.n_defo_acc[r] += 1;
    st.defo_rmsd_sum[r] += st.defo_rmsd;
  }
}

}  // namespace

void tran_n(Model& m) { fragment_move(m, kTranN, Kind::kN, Motion::kTranslate); }
void tran_m(Model& m) { fragment_move(m, kTranM, Kind::kM, Motion::kTranslate); }
void tran_c(Model& m) { fragment_move(m, kTranC, Kind::kC, Motion::kTranslate); }
void trot_n(Model& m) { fragment_move(m, kTrotN, Kind::kN, Motion::kRotate); }
void trot_m(Model& m) { fragment_move(m, kTrotM, Kind::kM, Motion::kRotate); }
void trot_c(Model& m) { fragment_move(m, kTrotC, Kind::kC, Motion::kRotate); }
void defo_n(Model& m) { fragment_move(m, kDefoN, Kind::kN, Motion::kBend); }
void defo_m(Model& m) { fragment_move(m, kDefoM, Kind::kM, Motion::kBend); }
void defo_c(Model& m) { fragment_move(m, kDefoC, Kind::kC, Motion::kBend); }

}  // namespace torvel
