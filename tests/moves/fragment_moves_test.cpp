// Fragment moves of frozen pieces on the villin example with three pieces (one at each chain end,
// one inside): the random numbers and the rigid motion they give, the junctions on both paths, the
// skipped cases, and that every refused move leaves the whole model as it was, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/moves/example_model.h"
#include "tests/moves/piece_fixture.h"
#include "tests/support/tmpdir.h"
#include "torvel/lattice/look.h"
#include "torvel/lattice/positions.h"
#include "torvel/moves/fragment_moves.h"
#include "torvel/moves/junctions.h"
#include "torvel/moves/protocol.h"
#include "torvel/core/index.h"
#include "torvel/run/views.h"

using namespace torvel;

namespace {

using D3 = std::array<double, 3>;

// Pieces of villin (35 residues): 1..7 at the start, 14..21 inside, 29..35 at the end; the lattice
// residues between them leave room for every junction.
const std::vector<testsupport::Piece> kPieces = {{1, 7}, {14, 21}, {29, 35}};

// The piece each kind of move is made on: _n piece 1, _m piece 2, _c piece 3.
int piece_for(int type) { return testsupport::kind_of(type) + 1; }

std::unique_ptr<Model> villin_with_pieces(testsupport::TmpDir& dir, int slot, float offset) {
  auto m = testsupport::example_model("villin", dir.str());
  testsupport::load_slot(*m, slot);
  testsupport::freeze_pieces(*m, kPieces, offset);
  return m;
}

// The five records of one residue, as doubles.
struct Frame {
  D3 pos, sg, cb, bis, nrm;
};
D3 d3(const Vec3& v) { return {v[0], v[1], v[2]}; }
Frame frame_of(const Model& m, int i) {
  const auto u = at(i);
  return {D3{m.echain1.ex[u], m.echain1.ey[u], m.echain1.ez[u]}, d3(m.tpl.esg[u]), d3(m.tpl.ecb[u]),
          d3(m.tpl.ebis[u]), d3(m.tpl.enrm[u])};
}

D3 sub(const D3& a, const D3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
D3 add(const D3& a, const D3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
double dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const D3& a) { return std::sqrt(dot(a, a)); }
D3 cross(const D3& a, const D3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Right-handed turn of v by theta about the unit axis a: v cos + (a x v) sin + a (a . v)(1 - cos).
D3 turned(const D3& a, double theta, const D3& v) {
  const double c = std::cos(theta), s = std::sin(theta);
  const D3 axv = cross(a, v);
  const double av = dot(a, v);
  D3 r;
  for (std::size_t k = 0; k < 3; ++k) r[k] = v[k] * c + axv[k] * s + a[k] * av * (1.0 - c);
  return r;
}

// The rigid motion a move of `type` on piece s..e draws from a copy of the stream, as written for
// the moves: translation (three draws), then for a rotation the axis (z = 1 - 2u, then the azimuth),
// the angle and, inside the chain, the pivot; for a bend two axes, two angles and the hinge.
struct Drawn {
  D3 d{};
  D3 a1{}, a2{};
  double th1 = 0.0, th2 = 0.0;
  int pivot = 0, hinge = 0;  // hinge: last residue turned by the first rotation
};
Drawn replay_motion(Rng g, int type, int s, int e, float shift, float angle, float defoangle) {
  Drawn r;
  auto u = [&g] { return static_cast<double>(aranzy(g)); };
  for (double& c : r.d) c = (2.0 * u() - 1.0) * shift;
  auto axis = [&u] {
    const double z = 1.0 - 2.0 * u();
    const double phi = 2.0 * 3.14159265358979 * u();
    return D3{std::cos(phi) * std::sqrt(1.0 - z * z), std::sin(phi) * std::sqrt(1.0 - z * z), z};
  };
  const int motion = testsupport::motion_of(type), kind = testsupport::kind_of(type);
  if (motion == 1) {
    r.a1 = axis();
    r.th1 = (2.0 * u() - 1.0) * angle;
    r.pivot = kind == 0 ? e : kind == 2 ? s : s + static_cast<int>(u() * (e + 1 - s));
    r.hinge = e;
  } else if (motion == 2) {
    r.a1 = axis();
    r.a2 = axis();
    r.th1 = (2.0 * u() - 1.0) * angle / defoangle;
    r.th2 = (2.0 * u() - 1.0) * angle / defoangle;
    r.hinge = s + static_cast<int>(u() * (e - s + 1));
    r.pivot = r.hinge;
  }
  return r;
}

// Where the motion takes residue i of the piece (records before the move in `was`).
Frame moved(const Drawn& dr, int type, const std::vector<Frame>& was, int s, int i) {
  const Frame& f = was[at(i - s)];
  if (testsupport::motion_of(type) == 0)
    return {add(f.pos, dr.d), add(f.sg, dr.d), add(f.cb, dr.d), f.bis, f.nrm};
  const bool first_side = i <= dr.hinge;
  const D3& a = first_side ? dr.a1 : dr.a2;
  const double th = first_side ? dr.th1 : dr.th2;
  const D3 P = was[at(dr.pivot - s)].pos;
  auto point = [&](const D3& q) { return add(add(turned(a, th, sub(q, P)), P), dr.d); };
  return {point(f.pos), point(f.sg), point(f.cb), turned(a, th, f.bis), turned(a, th, f.nrm)};
}

double max_diff(const D3& a, const D3& b) {
  return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}

// Largest change of a distance between two points (positions, side-chain centres, C-beta points)
// of residues from..to.
double distance_change(const std::vector<Frame>& was, const std::vector<Frame>& now, int from, int to) {
  std::vector<D3> a, b;
  for (int i = from; i <= to; ++i)
    for (auto f : {&Frame::pos, &Frame::sg, &Frame::cb}) {
      a.push_back(was[at(i)].*f);
      b.push_back(now[at(i)].*f);
    }
  double worst = 0.0;
  for (std::size_t p = 0; p < a.size(); ++p)
    for (std::size_t q = p + 1; q < a.size(); ++q)
      worst = std::max(worst, std::fabs(norm(sub(a[p], a[q])) - norm(sub(b[p], b[q]))));
  return worst;
}

std::vector<Frame> frames(const Model& m) {
  std::vector<Frame> f(at(m.cfg.L + 1));
  for (int i = 1; i <= m.cfg.L; ++i) f[at(i)] = frame_of(m, i);
  return f;
}

int nint(double v) { return static_cast<int>(std::lround(v)); }

struct Side {
  bool after;
  int E, J, K, inner;  // inner: the piece residue next to E, read by the angle window
};
std::vector<Side> sides_of(int type, int s, int e) {
  std::vector<Side> v;
  if (testsupport::kind_of(type) != 0) v.push_back({false, s, s - 1, s - 2, s + 1});
  if (testsupport::kind_of(type) != 2) v.push_back({true, e, e + 1, e + 2, e - 1});
  return v;
}

double j_dist2(const Model& m, int J, const D3& p) {
  const D3 j{static_cast<double>(m.chain1.x[at(J)]), static_cast<double>(m.chain1.y[at(J)]),
             static_cast<double>(m.chain1.z[at(J)])};
  const D3 d = sub(j, p);
  return dot(d, d);
}

// Empty when junction `sd` of the chain in m was built by the normal path: J one bond from the
// anchor K by a pair that continues the lattice chain there, one bond (rounded) from E's new
// position, and inside the angle window.
std::string normal_junction_fault(const Model& m, const Side& sd) {
  const Chain& c = m.chain1;
  const Lattice& lat = m.lat;
  auto vec = [&](int v) { return std::array<int, 3>{lat.vx[at(v)], lat.vy[at(v)], lat.vz[at(v)]}; };
  auto diff = [&](int a, int b) {
    return std::array<int, 3>{c.x[at(a)] - c.x[at(b)], c.y[at(a)] - c.y[at(b)], c.z[at(a)] - c.z[at(b)]};
  };
  const D3 e{m.echain1.ex[at(sd.E)], m.echain1.ey[at(sd.E)], m.echain1.ez[at(sd.E)]};
  const std::array<int, 3> je{c.x[at(sd.J)] - nint(e[0]), c.y[at(sd.J)] - nint(e[1]), c.z[at(sd.J)] - nint(e[2])};
  if (sd.after) {
    if (diff(sd.K, sd.J) != vec(c.ivec[at(sd.J)])) return "J is not one bond before K";
    if (lat.logica(c.ivec[at(sd.J)], c.ivec[at(sd.K)]) != 1) return "the pair at K is not allowed";
    if (je != vec(c.ivec[at(sd.E)])) return "J is not one bond after E rounded";
  } else {
    if (diff(sd.J, sd.K) != vec(c.ivec[at(sd.K)])) return "J is not one bond after K";
    if (lat.logica(c.ivec[at(sd.K - 1)], c.ivec[at(sd.K)]) != 1) return "the pair at K is not allowed";
    const std::array<int, 3> ej{-je[0], -je[1], -je[2]};
    if (ej != vec(c.ivec[at(sd.J)])) return "E rounded is not one bond after J";
  }
  if (lat.logica(c.ivec[at(sd.J - 1)], c.ivec[at(sd.J)]) != 1) return "the pair at J is not allowed";
  const double w = j_dist2(m, sd.J, D3{m.echain1.ex[at(sd.inner)], m.echain1.ey[at(sd.inner)], m.echain1.ez[at(sd.inner)]});
  if (w < 23.0 - 1e-3 || w > 78.0 + 1e-3) return "J outside the angle window";
  return {};
}

void call_as_driver(Model& m, int type) {
  m.tpl.cur_piece = piece_for(type);
  m.tpl.e_defo = testsupport::motion_of(type) == 2 ? 1 : 3;
  testsupport::fragment_move_of(type)(m);
}

}  // namespace

// Every trial passes the energy test here (all weights 0), so every move that is not refused by a
// junction, a window or a clash shows its trial: the piece must be where the replayed random
// numbers put it, rigid (or rigid on each side of the hinge), with unit orthogonal directions
// (unchanged by a translation), and its junctions built by the normal path.
TEST(FragmentMoves, RandomNumbersRigidMotionAndJunctionsOfEveryMove) {
  testsupport::TmpDir dir;
  auto m = villin_with_pieces(dir, 1, 0.3f);
  testsupport::weigh_nothing(*m);
  const int L = m->cfg.L;
  for (int type : testsupport::kFragmentTypes) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    const int p = piece_for(type);
    const int s = m->tpl.fp_start[at(p)], e = m->tpl.fp_end[at(p)];
    const int first = testsupport::kind_of(type) == 0 ? 1 : s - 2;
    const int last = testsupport::kind_of(type) == 2 ? L : e + 2;
    int accepted = 0;
    for (int attempt = 0; attempt < 2000 && accepted < 30; ++attempt) {
      const Rng stream = m->rng;
      const testsupport::ModelImage before = testsupport::image(*m);
      const std::vector<Frame> was = frames(*m);
      call_as_driver(*m, type);
      ASSERT_EQ(m->cnt.ntry_type[at(type)], before.cnt.ntry_type[at(type)] + 1.0);
      if (m->cnt.nacc_type[at(type)] == before.cnt.nacc_type[at(type)]) {
        ASSERT_EQ(testsupport::image_difference(before, testsupport::image(*m)), "") << "refused at " << attempt;
        continue;
      }
      ++accepted;
      const std::vector<Frame> now = frames(*m);
      const std::vector<Frame> piece_was(was.begin() + s, was.begin() + e + 1);
      const Drawn dr = replay_motion(stream, type, s, e, m->tpl.piece_shift[at(p)], m->tpl.piece_angle[at(p)],
                                     m->cfg.defoangle);
      for (int i = s; i <= e; ++i) {
        const Frame want = moved(dr, type, piece_was, s, i);
        const Frame& got = now[at(i)];
        ASSERT_LT(max_diff(want.pos, got.pos), 2e-4) << "residue " << i;
        ASSERT_LT(max_diff(want.sg, got.sg), 2e-4) << "residue " << i;
        ASSERT_LT(max_diff(want.cb, got.cb), 2e-4) << "residue " << i;
        ASSERT_LT(max_diff(want.bis, got.bis), 1e-5) << "residue " << i;
        ASSERT_LT(max_diff(want.nrm, got.nrm), 1e-5) << "residue " << i;
        ASSERT_NEAR(norm(got.bis), 1.0, 1e-5);
        ASSERT_NEAR(norm(got.nrm), 1.0, 1e-5);
        ASSERT_NEAR(dot(got.bis, got.nrm), 0.0, 1e-5);
      }
      if (testsupport::motion_of(type) == 0) {
        ASSERT_TRUE(testsupport::same_bits(before.ebis, m->tpl.ebis));
        ASSERT_TRUE(testsupport::same_bits(before.enrm, m->tpl.enrm));
      }
      if (testsupport::motion_of(type) == 2) {
        // Each side of the hinge rigid on its own; the hinge residue turns with the first side.
        ASSERT_LT(distance_change(was, now, s, dr.hinge), 2e-4);
        if (dr.hinge < e) {
          ASSERT_LT(distance_change(was, now, dr.hinge + 1, e), 2e-4);
        }
        ASSERT_EQ(m->tpl.n_defo_acc[1], before.n_defo_acc[1] + 1);
        ASSERT_EQ(m->tpl.defo_rmsd_sum[1], before.defo_rmsd_sum[1] + m->tpl.defo_rmsd);
      } else {
        ASSERT_LT(distance_change(was, now, s, e), 2e-4);
        ASSERT_EQ(m->tpl.n_defo_acc, before.n_defo_acc);
      }
      for (const Side& sd : sides_of(type, s, e)) ASSERT_EQ(normal_junction_fault(*m, sd), "") << "J " << sd.J;
      // Nothing outside the stretch and the piece changed.
      for (int i = 1; i <= L; ++i) {
        if (i >= first && i <= last) continue;
        ASSERT_EQ(m->chain1.x[at(i)], before.chain.x[at(i)]);
        ASSERT_EQ(m->chain1.y[at(i)], before.chain.y[at(i)]);
        ASSERT_EQ(m->chain1.z[at(i)], before.chain.z[at(i)]);
        ASSERT_EQ(max_diff(now[at(i)].pos, was[at(i)].pos), 0.0) << i;
      }
      for (int b = 0; b <= L; ++b)
        if (b < first || b >= last) {
          ASSERT_EQ(m->chain1.ivec[at(b)], before.chain.ivec[at(b)]) << "bond " << b;
        }
    }
    EXPECT_GE(accepted, 30);
  }
}

// A junction whose link to the piece is already longer than any bond is repaired: the new J is
// closer to E than the old one, and the move is made even where J misses the angle window.
TEST(FragmentMoves, RepairShortensAnOverLongLinkEvenOutsideTheWindow) {
  testsupport::TmpDir dir;
  auto m0 = villin_with_pieces(dir, 1, 0.0f);
  testsupport::weigh_nothing(*m0);
  // Shift the inner piece by a few lattice units, where it clashes with nothing, so that both its
  // links are stretched.
  const int s = 14, e = 21;
  bool placed = false;
  for (const Vec3 shift : {Vec3{3, 0, 0}, Vec3{-3, 0, 0}, Vec3{0, 3, 0}, Vec3{0, -3, 0}, Vec3{0, 0, 3}, Vec3{0, 0, -3},
                           Vec3{3, 3, 0}, Vec3{-3, -3, 0}, Vec3{0, 3, 3}, Vec3{0, -3, -3}}) {
    Model& m = *m0;
    auto move_by = [&](float k) {
      for (int i = s; i <= e; ++i) {
        m.echain1.ex[at(i)] += k * shift[0];
        m.echain1.ey[at(i)] += k * shift[1];
        m.echain1.ez[at(i)] += k * shift[2];
        for (Vec3* v : {&m.tpl.esg[at(i)], &m.tpl.ecb[at(i)]})
          for (std::size_t c = 0; c < 3; ++c) (*v)[c] += k * shift[c];
      }
    };
    move_by(1.0f);
    auto stretched = [&](int J, int E) {
      const int dx = m.chain1.x[at(J)] - nint(m.echain1.ex[at(E)]), dy = m.chain1.y[at(J)] - nint(m.echain1.ey[at(E)]),
                dz = m.chain1.z[at(J)] - nint(m.echain1.ez[at(E)]);
      return dx * dx + dy * dy + dz * dz > m.lat.r2max;
    };
    if (stretched(s - 1, s) && stretched(e + 1, e) && look(m, s - 2, e + 2)) {
      placed = true;
      break;
    }
    move_by(-1.0f);
  }
  ASSERT_TRUE(placed);
  initial_move(*m0);
  const testsupport::Saved start = testsupport::save(*m0);

  int repaired = 0, outside_window = 0;
  for (int round = 0; round < 300; ++round) {
    // Every round from the stretched piece, with the stream where the last round left it.
    Model* const m = m0.get();
    testsupport::restore(*m, start);
    m->tpl.cur_piece = 2;
    const Side before_side{false, s, s - 1, s - 2, s + 1};
    const D3 e_old{m->echain1.ex[at(s)], m->echain1.ey[at(s)], m->echain1.ez[at(s)]};
    const double d_old = j_dist2(*m, s - 1, e_old);
    const testsupport::ModelImage img = testsupport::image(*m);
    tran_m(*m);
    if (m->cnt.nacc_type[kTranM] == 0.0) {
      ASSERT_EQ(testsupport::image_difference(img, testsupport::image(*m)), "");
      continue;
    }
    const D3 e_new{m->echain1.ex[at(s)], m->echain1.ey[at(s)], m->echain1.ez[at(s)]};
    const double d_new = j_dist2(*m, s - 1, e_new);
    const double w = j_dist2(*m, s - 1, D3{m->echain1.ex[at(s + 1)], m->echain1.ey[at(s + 1)], m->echain1.ez[at(s + 1)]});
    if (d_new < d_old) {
      ++repaired;
      if (w < 23.0 || w > 78.0) ++outside_window;
      // The repaired J is one bond from K by a vector that continues the chain there, and the
      // pair at J is allowed.
      const Chain& c = m->chain1;
      const int b = c.ivec[at(s - 2)];
      ASSERT_EQ(c.x[at(s - 1)] - c.x[at(s - 2)], m->lat.vx[at(b)]);
      ASSERT_EQ(c.y[at(s - 1)] - c.y[at(s - 2)], m->lat.vy[at(b)]);
      ASSERT_EQ(c.z[at(s - 1)] - c.z[at(s - 2)], m->lat.vz[at(b)]);
      ASSERT_EQ(m->lat.logica(c.ivec[at(s - 3)], b), 1);
      ASSERT_EQ(m->lat.logica(b, c.ivec[at(s - 1)]), 1);
    } else {
      // The repair was abandoned for the normal path, which keeps its window.
      ASSERT_EQ(normal_junction_fault(*m, before_side), "") << "round " << round;
    }
  }
  EXPECT_GT(repaired, 10);
  EXPECT_GT(outside_window, 0);
}

// With both step sizes 0 the piece stays where it is, yet its junctions are drawn again from the
// span lists.
TEST(FragmentMoves, ZeroStepsKeepThePieceAndRedrawTheJunctions) {
  testsupport::TmpDir dir;
  auto m = villin_with_pieces(dir, 1, 0.3f);
  testsupport::weigh_nothing(*m);
  m->tpl.piece_shift[2] = 0.0f;
  m->tpl.piece_angle[2] = 0.0f;
  const testsupport::ModelImage start = testsupport::image(*m);
  const std::vector<Frame> start_frames = frames(*m);
  for (int type : {kTranM, kTrotM}) {
    std::set<std::tuple<int, int, int, int, int, int>> junctions;
    for (int k = 0; k < 300; ++k) {
      m->tpl.cur_piece = 2;
      testsupport::fragment_move_of(type)(*m);
      const Chain& c = m->chain1;
      junctions.insert({c.x[13], c.y[13], c.z[13], c.x[22], c.y[22], c.z[22]});
    }
    EXPECT_GT(m->cnt.nacc_type[at(type)], 20.0) << type;
    EXPECT_GT(junctions.size(), 10u) << type;
    if (type == kTranM) {
      // A translation by zero keeps every record of the piece bit for bit.
      const testsupport::ModelImage now = testsupport::image(*m);
      EXPECT_TRUE(testsupport::same_bits(now.ex, start.ex) && testsupport::same_bits(now.ey, start.ey) &&
                  testsupport::same_bits(now.ez, start.ez) && testsupport::same_bits(now.esg, start.esg) &&
                  testsupport::same_bits(now.ecb, start.ecb) && testsupport::same_bits(now.ebis, start.ebis) &&
                  testsupport::same_bits(now.enrm, start.enrm));
    }
  }
  // A rotation by zero about a residue of the piece: within the rounding of turning about a pivot.
  const std::vector<Frame> end = frames(*m);
  for (int i = 14; i <= 21; ++i) {
    EXPECT_LT(max_diff(start_frames[at(i)].pos, end[at(i)].pos), 1e-3) << i;
    EXPECT_LT(max_diff(start_frames[at(i)].sg, end[at(i)].sg), 1e-3) << i;
    EXPECT_LT(max_diff(start_frames[at(i)].nrm, end[at(i)].nrm), 1e-6) << i;
  }
}

// Where a piece cannot be moved the call counts one attempt of its type, draws nothing and changes
// nothing else.
TEST(FragmentMoves, SkippedWhereThePieceCannotMove) {
  struct Case {
    const char* what;
    std::vector<testsupport::Piece> pieces;
    int piece, type;
  };
  const Case cases[] = {
      {"no piece 0", kPieces, 0, kTranM},
      {"no piece 4", kPieces, 4, kTrotM},
      {"_n on a piece inside the chain", kPieces, 2, kTranN},
      {"_c on a piece inside the chain", kPieces, 2, kDefoC},
      {"_m on the piece at the chain start (no J)", kPieces, 1, kTranM},
      {"_m on the piece at the chain end (no J)", kPieces, 3, kTrotM},
      {"a piece of one residue", {{1, 7}, {14, 14}, {29, 35}}, 2, kTranM},
      {"K in another piece", {{1, 7}, {9, 20}, {29, 35}}, 2, kTrotM},
      {"J in another piece", {{1, 7}, {8, 20}, {29, 35}}, 2, kDefoM},
      {"a piece at the start followed by one lattice residue", {{1, 7}, {9, 20}}, 1, kTranN},
      {"a piece at the end after one lattice residue", {{1, 7}, {14, 27}, {29, 35}}, 3, kTranC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TmpDir dir;
    auto m = testsupport::example_model("villin", dir.str());
    testsupport::load_slot(*m, 2);
    testsupport::freeze_pieces(*m, c.pieces, 0.2f);
    m->tpl.cur_piece = c.piece;
    const testsupport::ModelImage img = testsupport::image(*m);
    const Rng stream = m->rng;
    testsupport::fragment_move_of(c.type)(*m);
    EXPECT_EQ(testsupport::image_difference(img, testsupport::image(*m)), "");
    EXPECT_EQ(m->cnt.ntry_type[at(c.type)], 1.0);
    EXPECT_EQ(m->cnt.ntry_rep[2], img.cnt.ntry_rep[2] + 1.0);
    EXPECT_EQ(m->rng.ix1, stream.ix1);
    EXPECT_EQ(m->rng.table, stream.table);
  }
}

// The normal path, replayed from a copy of the stream: the span from E's rounded new position to K
// (earlier point to later), one pair of its list, and the pair must continue the chain at K.
TEST(FragmentJunction, NormalPathTakesADrawnPairOfTheSpan) {
  testsupport::TmpDir dir;
  auto m = villin_with_pieces(dir, 1, 0.0f);
  const Chain& c = m->chain1;
  int built = 0, refused = 0;
  for (const JunctionSide side : {junction_before(14), junction_after(21)}) {
    const Point e_old = pos(*m, side.E);
    const int K = side.K;
    for (int dx = -3; dx <= 3; ++dx)
      for (int dy = -3; dy <= 3; ++dy)
        for (int dz = -3; dz <= 3; ++dz) {
          const Point e_new{e_old.x + static_cast<float>(dx) + 0.2f, e_old.y + static_cast<float>(dy) - 0.3f,
                            e_old.z + static_cast<float>(dz)};
          const int ex = nint(e_new.x), ey = nint(e_new.y), ez = nint(e_new.z);
          const int sx = side.after ? c.x[at(K)] - ex : ex - c.x[at(K)];
          const int sy = side.after ? c.y[at(K)] - ey : ey - c.y[at(K)];
          const int sz = side.after ? c.z[at(K)] - ez : ez - c.z[at(K)];
          Rng g = m->rng;
          const Rng before = m->rng;
          Junction j;
          const bool ok = build_junction(*m, side, e_old, e_new, j);
          const int count = m->mov2.w2c(sx, sy, sz);
          if (count == 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(m->rng.table, before.table) << "no draw for an empty span";
            continue;
          }
          const TwoBond::Pair& pr = m->mov2.span_pair(sx, sy, sz, draw_index(g, count));
          const bool continues = side.after ? m->lat.logica(pr.b, c.ivec[at(K)]) == 1
                                            : m->lat.logica(c.ivec[at(K - 1)], pr.a) == 1;
          ASSERT_EQ(ok, continues);
          ASSERT_EQ(m->rng.ix1, g.ix1) << "one draw";
          if (!ok) {
            ++refused;
            continue;
          }
          ++built;
          const int v = side.after ? pr.b : pr.a, sign = side.after ? -1 : 1;
          EXPECT_EQ(j.x, c.x[at(K)] + sign * m->lat.vx[at(v)]);
          EXPECT_EQ(j.y, c.y[at(K)] + sign * m->lat.vy[at(v)]);
          EXPECT_EQ(j.z, c.z[at(K)] + sign * m->lat.vz[at(v)]);
          EXPECT_EQ(j.bond, side.after ? side.E : side.K);
          EXPECT_EQ(j.b1, pr.a);
          EXPECT_EQ(j.b2, pr.b);
          EXPECT_FALSE(j.repaired);
        }
  }
  EXPECT_GT(built, 20);
  EXPECT_GT(refused, 20);
  // A span beyond the tables: refused without a draw.
  const Point e_old = pos(*m, 21);
  const Rng before = m->rng;
  Junction j;
  EXPECT_FALSE(build_junction(*m, junction_after(21), e_old, Point{e_old.x + 25.0f, e_old.y, e_old.z}, j));
  EXPECT_EQ(m->rng.table, before.table);
}

TEST(FragmentJunction, AngleWindowBoundsIncluded) {
  Junction j;
  j.x = 1, j.y = -2, j.z = 3;
  struct Case {
    Point inner;
    bool ok;
  };
  const Case cases[] = {
      {{5.5f, -1.5f, 4.5f}, false},   // 22.75
      {{5.0f, 0.5f, 4.0f}, true},     // 23.25
      {{8.0f, 3.0f, 5.0f}, true},     // 78
      {{8.0f, 3.0f, 5.5f}, false},    // 80.25
      {{-6.0f, -7.0f, 1.0f}, true},   // 78, the other way
      {{1.0f, -2.0f, 3.0f}, false},   // 0
  };
  for (const Case& c : cases) EXPECT_EQ(junction_window_ok(j, c.inner), c.ok) << c.inner.x << " " << c.inner.y << " " << c.inner.z;
}

// An over-long link whose anchor bond is no vector (vector number 0) has no bond that continues
// the chain there: the junction is refused instead of drawing for ever.
TEST(FragmentJunction, RepairRefusedWhereTheAnchorBondIsNoVector) {
  testsupport::TmpDir dir;
  auto m = villin_with_pieces(dir, 1, 0.0f);
  const Point e = pos(*m, 21);
  const Point far{e.x + 4.0f, e.y + 4.0f, e.z};  // J is now more than a bond from E
  auto stretched = [&m](int J, const Point& p) {
    const int dx = m->chain1.x[at(J)] - nint(p.x), dy = m->chain1.y[at(J)] - nint(p.y), dz = m->chain1.z[at(J)] - nint(p.z);
    return dx * dx + dy * dy + dz * dz > m->lat.r2max;
  };
  ASSERT_TRUE(stretched(22, far));
  Junction j;
  m->chain1.ivec[23] = 0;  // ivec(K) after piece 14..21
  EXPECT_FALSE(build_junction(*m, junction_after(21), far, far, j));
  m->chain1.ivec[23] = m->chain1.ivec[22];
  m->chain1.ivec[11] = 0;  // ivec(K-1) before the piece
  const Point s = pos(*m, 14);
  const Point far_s{s.x - 4.0f, s.y - 4.0f, s.z};
  ASSERT_TRUE(stretched(13, far_s));
  EXPECT_FALSE(build_junction(*m, junction_before(14), far_s, far_s, j));
}
