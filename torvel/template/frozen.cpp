// Frozen pieces of a template: piece table, step sizes, off-lattice geometry of frozen residues,
// the local-move share of fragment moves, the template summary and the set-up reference table.
#include "torvel/template/frozen.h"

#include <cmath>  // std::sqrt, std::acos, std::round

#include "textio/writer.h"
#include "torvel/run/model.h"
#include "torvel/core/index.h"

namespace torvel {

namespace {

constexpr float kDegrees = 57.295784f;   // degrees per radian, frame angle
constexpr float kWideAngle = 105.0f;     // bond angles from here on take the wide offsets
constexpr float kReportDegrees = 57.3f;  // degrees per radian, summary table

// Unit vector along b - a; a zero difference stays zero, as in the lattice frames.
Vec3 unit_between(const Vec3& a, const Vec3& b) {
  const float x = b[0] - a[0], y = b[1] - a[1], z = b[2] - a[2];
  const float len = std::sqrt(x * x + y * y + z * z);
  if (len == 0.0f) return Vec3{0.0f, 0.0f, 0.0f};
  return Vec3{x / len, y / len, z / len};
}

}  // namespace

FrozenPoint frozen_geometry(const Vec3& prev, const Vec3& at, const Vec3& next, const SideRows& rows) {
  const Vec3 a = unit_between(prev, at);
  const Vec3 b = unit_between(at, next);
  const float theta = std::acos(-(a[0] * b[0] + a[1] * b[1] + a[2] * b[2])) * kDegrees;
  const int wide = theta < kWideAngle ? 0 : 1;
  const SideFrame f = make_frame(a, b, wide);
  FrozenPoint p;
  for (std::size_t k = 0; k < 3; ++k) p.pos[k] = kToLattice * at[k];
  p.bis = f.d;
  p.nrm = f.h;
  const std::array<float, 3> sg = place(f, rows.sg[torvel::at(wide)]);
  const std::array<float, 3> cb = place(f, rows.cb[torvel::at(wide)]);
  for (std::size_t k = 0; k < 3; ++k) {
    p.sg[k] = p.pos[k] + sg[k];
    p.cb[k] = p.pos[k] + cb[k];
  }
  return p;
}

void set_frozen_pieces(Model& m) {
  const int L = m.cfg.L;
  TemplateRecords& t = m.tpl;
  std::vector<int>& mv = m.chainm.movable;
  // 1, 2. Pieces: maximal runs of residues that move_point left off the lattice.
  int n = 0;
  for (int i = 1; i <= L; ++i) {
    if (mv[at(i)] > 0) continue;
    if (i == 1 || mv[at(i - 1)] > 0) {
      ++n;
      t.fp_start[at(n)] = i;
    }
    t.fp_end[at(n)] = i;
    mv[at(i)] = -n;
  }
  t.n_frozen_pieces = n;
  // 3. Step sizes: smaller for longer pieces, the translation halved again beyond 40 residues.
  for (int p = 1; p <= n; ++p) {
    const int len = t.fp_end[at(p)] - t.fp_start[at(p)] + 1;
    float shift = 10.0f * m.cfg.shift0 / static_cast<float>(len);
    if (len > 40) shift = shift * 0.5f;
    t.piece_shift[at(p)] = shift;
    t.piece_angle[at(p)] = 10.0f * m.cfg.angle0 / static_cast<float>(len);
  }
  // 4. One residue beyond each chain end, continuing the completed template, so that the end
  // residues have neighbours on both sides.
  std::vector<Vec3>& rx = m.start.read_xyz;
  const std::vector<Vec3>& w = m.start.work_xyz;
  for (std::size_t k = 0; k < 3; ++k) {
    rx[0][k] = w[1][k] + w[2][k] - w[3][k];
    rx[at(L + 1)][k] = w[at(L)][k] + w[at(L - 1)][k] - w[at(L - 2)][k];
  }
  // 5, 6. Geometry of every frozen residue, the same in every replica.
  for (int i = 1; i <= L; ++i) {
    if (mv[at(i)] > 0) continue;
    const int type = m.seq.res_type[at(i)];
    const FrozenPoint g = frozen_geometry(rx[at(i - 1)], rx[at(i)], rx[at(i + 1)], m.tab.beta[at(type)]);
    for (int r = 1; r <= m.cfg.N_rep; ++r) {
      m.trep.exr(i, r) = g.pos;
      m.trep.sg_r(i, r) = g.sg;
      m.trep.bis_r(i, r) = g.bis;
      m.trep.nrm_r(i, r) = g.nrm;
      m.trep.cb_r(i, r) = g.cb;
    }
    m.echain1.ex[at(i)] = g.pos[0];
    m.echain1.ey[at(i)] = g.pos[1];
    m.echain1.ez[at(i)] = g.pos[2];
  }
}

int local_per_bulk(int L, int n_frozen, int n_pieces) {
  // Rounded values stay reals: without a frozen residue k1 and k2 exceed any integer type.
  const float a = std::round(8.0f * std::sqrt(0.01f * static_cast<float>(L)));
  const float f = L < 1 ? 0.001f : 2.0f * static_cast<float>(n_frozen) + 0.001f;
  const float k1 = std::round(static_cast<float>(L) / f * a);
  const float ratio = 2.8f / (static_cast<float>(n_pieces) + 0.001f);
  const float k2 = std::round(k1 * (n_pieces == 1 ? ratio * ratio : ratio));
  if (k2 <= 0.0f) return 1;
  if (k2 <= 2.0f) return static_cast<int>(k2);
  if (k2 <= 20.0f) return static_cast<int>(std::round(0.65f * k2));
  return 13;
}

void write_template_summary(Model& m, float bond_max) {
  const int L = m.cfg.L;
  const TemplateRecords& t = m.tpl;
  const Start& s = m.start;
  textio::TextWriter& out = m.files.out;
  using textio::FreeLine;
  const auto put = [&out](std::string_view line) { out.line(line); };
  put(FreeLine() << "nloop=" << m.tinfo.n_loop);
  put(FreeLine() << "#frozen=" << L - s.n_mov << "    #moveable=" << s.n_mov);
  put("");
  put(FreeLine() << "number of frozen pieces: nfr=" << t.n_frozen_pieces);
  for (int p = 1; p <= t.n_frozen_pieces; ++p) {
    const int a = t.fp_start[at(p)], b = t.fp_end[at(p)];
    put(textio::fixed_int(p, 5) + textio::fixed_int(b - a + 1, 5) + " [" + textio::fixed_int(a, 3) + "," +
                    textio::fixed_int(b, 3) + "]" + textio::fixed_real(t.piece_shift[at(p)], 8, 3) +
                    textio::fixed_real(t.piece_angle[at(p)] * kReportDegrees, 8, 3));
  }
  put(FreeLine() << "---number of local movement for each bulk move:" << t.n_local_per_bulk);
  put("");
  put(FreeLine() << "#chain fix/move  SEC   SEQ");
  for (int i = 1; i <= L; ++i)
    put(textio::fixed_int(i, 7) + textio::fixed_text(m.chainm.movable[at(i)] < 0 ? "f" : "m", 5) +
                    textio::fixed_int(m.seq.sec_tpl[at(i)], 8) + textio::fixed_text(m.seq.aminoacid[at(i)], 8));
  for (int i = 1; i <= L; ++i)
    for (int j = 1; j <= L; ++j)
      if (m.excluded(i, j) == -2) put(FreeLine() << i << j << "  not be checked for excluded volumn");
  put(FreeLine() << "bond_max=" << bond_max);
  out.flush();
}

void set_frozen_reference(Model& m) {
  TemplateRecords& t = m.tpl;
  for (int i = 1; i <= m.cfg.L; ++i) t.fr_piece[at(i)] = -1;
  for (int p = 1; p <= t.n_frozen_pieces; ++p)
    for (int i = t.fp_start[at(p)]; i <= t.fp_end[at(p)]; ++i) {
      t.fr_piece[at(i)] = p;
      t.fr_xyz[at(i)] = {m.echain1.ex[at(i)], m.echain1.ey[at(i)], m.echain1.ez[at(i)]};
    }
}

}  // namespace torvel
