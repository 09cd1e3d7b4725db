// End-of-run chain checks.
#include "torvel/run/end_checks.h"

#include <string>  // std::string

#include "textio/writer.h"
#include "torvel/lattice/positions.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/core/stop.h"

namespace torvel {

// lat.logica returning 0 marks a pair the lattice does not allow; the loop stops at the first such
// pair, so later pairs are never checked.
void test_neighbor(Model& m) {
  const int L = m.cfg.L;
  const Lattice& lat = m.lat;
  const std::vector<int>& ivec = m.chain1.ivec;
  for (int i = 1; i <= L - 2; ++i) {
    const int a = ivec[static_cast<std::size_t>(i)];
    const int b = ivec[static_cast<std::size_t>(i) + 1];
    if (lat.logica(a, b) != 0) continue;
    const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
    std::string line = "     warning2 -wrong input chain - vectors ";
    // The line carries i and i + 1, then the x, y and z lattice components of both vectors, each
    // in a 4-column field.
    for (int v : {i, i + 1, lat.vx[ua], lat.vy[ua], lat.vz[ua], lat.vx[ub], lat.vy[ub], lat.vz[ub]})
      line += textio::fixed_int(v, 4);
    out_line(m.files, line);
    throw RunStop{1};
  }
}

void test_overlap(const Model& m) {
  const int L = m.cfg.L;
  const float dmin2 = m.cfg.dmin2();
  for (int i = 1; i <= L; ++i)
    for (int j = i + 3; j <= L; ++j) {
      const float dy = aay(m, i) - aay(m, j), dx = aax(m, i) - aax(m, j), dz = aaz(m, i) - aaz(m, j);
      const float d2 = (dy * dy + dx * dx) + dz * dz;
      // Written as a negated test, so a NaN distance is skipped like any pair at or beyond the
      // threshold.
      if (!(d2 < dmin2)) continue;
      const std::string line = (textio::FreeLine() << i << j << d2 << "  Ca-Ca overlap").str();
      // The line goes only to standard output, never to out.d.
      textio::stdout_line(line);
    }
}

}  // namespace torvel
