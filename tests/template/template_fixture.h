// Small template-mode models: the starting-structure fixture with the template-mode records sized,
// a sequence whose template block is all coil unless a test says otherwise, and loop lists set by
// hand.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/template/start_fixture.h"
#include "torvel/template/build.h"
#include "torvel/template/info.h"

namespace tplfx {

struct Options {
  float dmin2 = 12.0f;
  int min_seg = 0;
  int bigbond = 3;
  int n_rep = 2;
  int tmpuse = 2;
};

inline std::unique_ptr<torvel::Model> make_model(int L, Options o = {}, const std::string& init = "1\n") {
  auto m = startfx::make_model(L, o.n_rep, init, {.dmin2 = o.dmin2, .min_seg = o.min_seg});
  m->cfg.bigbond[1] = o.bigbond;
  m->cfg.tfirst = 1;
  m->cfg.tmpuse = o.tmpuse;
  m->cfg.shift0 = 0.5f;
  m->cfg.angle0 = 0.4f;
  torvel::reset_excluded(m->excluded, L);
  torvel::size_template_mode(*m);
  const auto n = static_cast<std::size_t>(L) + 1;
  m->seq.res_type.assign(n, 0);
  m->seq.sec_pred.assign(n, 1);
  m->seq.sec_tpl.assign(n, 1);
  m->seq.aminoacid.assign(n, "GLY");
  return m;
}

inline void set_loops(torvel::Model& m, const std::vector<std::pair<int, int>>& loops) {
  m.tinfo.n_loop = 0;
  for (const auto& [a, b] : loops) {
    ++m.tinfo.n_loop;
    m.tinfo.loop_start[static_cast<std::size_t>(m.tinfo.n_loop)] = a;
    m.tinfo.loop_end[static_cast<std::size_t>(m.tinfo.n_loop)] = b;
  }
}

inline std::vector<int> movable_list(const torvel::Model& m) {
  return {m.start.mov_list.begin() + 1, m.start.mov_list.begin() + 1 + m.start.n_mov};
}

}  // namespace tplfx
