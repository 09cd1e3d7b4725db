// Per-residue template-mode records, zero in normal mode.
#include "torvel/energy/template_records.h"

namespace torvel {

void size_template_records(TemplateRecords& t, int L) {
  const auto n = static_cast<std::size_t>(L) + 1;
  t.esg.assign(n, Vec3{});
  t.ebis.assign(n, Vec3{});
  t.enrm.assign(n, Vec3{});
  t.ecb.assign(n, Vec3{});
  t.fr_piece.assign(n, -1);
  t.fr_xyz.assign(n, Vec3{});
  t.ref_cdis2.assign(n, 0.0f);
  t.cur_cdis2.assign(n, 0.0f);
}

}  // namespace torvel
