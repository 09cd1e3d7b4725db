// Per-replica template-mode records and the loading of one replica into the working records.
#include "torvel/template/replicas.h"

#include <utility>  // std::swap

#include "torvel/run/acceptance.h"
#include "torvel/run/model.h"

namespace torvel {

// Clamps a negative L or n_rep to 0, then refills every record with (L+1)(n_rep+1) zeroed cells
// and drops what they held before; for example L = 100 and n_rep = 8 give 101 × 9 = 909 cells per
// record.
void size_template_replicas(TemplateReplicas& t, int L, int n_rep) {
  t.L = L < 0 ? 0 : L;
  t.n_rep = n_rep < 0 ? 0 : n_rep;
  // The +1 on each axis keeps residue 0 and replica 0 addressable, so the last cell, residue L of
  // replica n_rep, sits at n_rep(L+1) + L = cells − 1.
  const std::size_t cells = (static_cast<std::size_t>(t.L) + 1) * (static_cast<std::size_t>(t.n_rep) + 1);
  t.ivec.assign(cells, 0);
  t.e.assign(cells, Vec3{});
  t.sg.assign(cells, Vec3{});
  t.bis.assign(cells, Vec3{});
  t.nrm.assign(cells, Vec3{});
  t.cb.assign(cells, Vec3{});
}

// Reads replica lad.itemp for residues 1..cfg.L, so trep must be sized for at least that L and
// that replica, or at() fails its assert.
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
    // Only frozen residues (mask below 0) get their off-lattice records loaded; movable residues
    // keep whatever echain1 and tpl already hold.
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
  // This runs after the loop so the end copies take the bonds just loaded; it overwrites residue
  // L's own loaded bond, e.g. L = 10 sets ivec[10] = ivec[8].
  if (L >= 2) c.ivec[static_cast<std::size_t>(L)] = c.ivec[static_cast<std::size_t>(L - 2)];
}

// Writes back lattice points only for movable residues, so frozen residues' points in sw2 stay as
// they were loaded; the end copies made by set_current_rs are stored as part of ivec.
void store_current_rs(Model& m) {
  const int L = m.cfg.L;
  const int r = m.lad.itemp;
  TemplateReplicas& t = m.trep;
  const Chain& c = m.chain1;
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    t.ivec_r(i, r) = c.ivec[u];
    if (m.chainm.movable[u] < 0) {
      t.exr(i, r) = {m.echain1.ex[u], m.echain1.ey[u], m.echain1.ez[u]};
      t.sg_r(i, r) = m.tpl.esg[u];
      t.bis_r(i, r) = m.tpl.ebis[u];
      t.nrm_r(i, r) = m.tpl.enrm[u];
      t.cb_r(i, r) = m.tpl.ecb[u];
    } else {
      m.sw2.xr(i, r) = c.x[u];
      m.sw2.yr(i, r) = c.y[u];
      m.sw2.zr(i, r) = c.z[u];
    }
  }
}

// The split between frozen and movable residues matches store_current_rs, so the records that are
// exchanged are the ones that method writes.
void swap_rs(Model& m, int i, int j) {
  DriverState& d = m.drv;
  const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
  if (metro_swap(m, i, j) == kAccept) {
    d.nswap_acc[ui] += 1.0;
    TemplateReplicas& t = m.trep;
    for (int k = 1; k <= m.cfg.L; ++k) {
      std::swap(t.ivec_r(k, i), t.ivec_r(k, j));
      if (m.chainm.movable[static_cast<std::size_t>(k)] < 0) {
        std::swap(t.exr(k, i), t.exr(k, j));
        std::swap(t.sg_r(k, i), t.sg_r(k, j));
        std::swap(t.bis_r(k, i), t.bis_r(k, j));
        std::swap(t.nrm_r(k, i), t.nrm_r(k, j));
        std::swap(t.cb_r(k, i), t.cb_r(k, j));
      } else {
        std::swap(m.sw2.xr(k, i), m.sw2.xr(k, j));
        std::swap(m.sw2.yr(k, i), m.sw2.yr(k, j));
        std::swap(m.sw2.zr(k, i), m.sw2.zr(k, j));
      }
    }
    std::swap(d.e_rep[ui], d.e_rep[uj]);
  }
  // Counted whether or not the swap is accepted and only under index i, so nswap_acc[i] /
  // nswap_try[i] is the acceptance fraction of the swaps led by replica i.
  d.nswap_try[ui] += 1.0;
}

}  // namespace torvel
