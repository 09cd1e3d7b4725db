// Per-replica template-mode records and the loading of one replica into the working records.
#include "torvel/template/replicas.h"

#include "torvel/run/model.h"

namespace torvel {

void size_template_replicas(TemplateReplicas& t, int L, int n_rep) {
  t.L = L < 0 ? 0 : L;
  t.n_rep = n_rep < 0 ? 0 : n_rep;
  const std::size_t cells = (static_cast<std::size_t>(t.L) + 1) * (static_cast<std::size_t>(t.n_rep) + 1);
  t.ivec.assign(cells, 0);
  t.e.assign(cells, Vec3{});
  t.sg.assign(cells, Vec3{});
  t.bis.assign(cells, Vec3{});
  t.nrm.assign(cells, Vec3{});
  t.cb.assign(cells, Vec3{});
}

void set_current_rs(Model& m) {
  const int L = m.cfg.L;
  const int r = m.lad.itemp;
  const TemplateReplicas& t = m.trep;
  Chain& c = m.chain1;
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    c.x[u] = m.sw2.xr(i, r);
    c.y[u] = m.sw2.yr(i, r);
    c.z[u] = m.sw2.zr(i, r);
    c.ivec[u] = t.ivec_r(i, r);
    if (m.chainm.movable[u] < 0) {
      const Vec3& p = t.exr(i, r);
      m.echain1.ex[u] = p[0];
      m.echain1.ey[u] = p[1];
      m.echain1.ez[u] = p[2];
      m.tpl.esg[u] = t.sg_r(i, r);
      m.tpl.ebis[u] = t.bis_r(i, r);
      m.tpl.enrm[u] = t.nrm_r(i, r);
      m.tpl.ecb[u] = t.cb_r(i, r);
    }
  }
  // A chain of fewer than three residues has no bond 2 to copy (template mode rejects such chains).
  c.ivec[0] = L >= 3 ? c.ivec[2] : 0;
  if (L >= 2) c.ivec[static_cast<std::size_t>(L)] = c.ivec[static_cast<std::size_t>(L - 2)];
}

}  // namespace torvel
