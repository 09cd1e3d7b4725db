// A Model set up from one of the bundled examples, as the driver has it before a slot's sweeps:
// set-up sequence, starting replicas read, one slot loaded and its bookkeeping initialised.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "torvel/energy/bookkeeping.h"
#include "torvel/lattice/chain.h"
#include "torvel/run/driver.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/run/setup.h"
#include "torvel/template/initial.h"

namespace testsupport {

// Copies examples/<name> into dir (which must exist) and runs the set-up and read_initial there.
inline std::unique_ptr<torvel::Model> example_model(const std::string& name, const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path from = fs::path(TORVEL_SOURCE_DIR) / "examples" / name;
  for (const auto& e : fs::directory_iterator(from))
    fs::copy_file(e.path(), fs::path(dir) / e.path().filename(), fs::copy_options::overwrite_existing);
  auto m = std::make_unique<torvel::Model>();
  torvel::run_setup(*m, dir);
  torvel::commit_outputs(*m);  // out.d, as a run has it once its inputs are checked
  torvel::read_initial(*m);
  return m;
}

// Loads slot `slot` into the working chain at its own temperature, as the driver does before the
// slot's sweeps.
inline void load_slot(torvel::Model& m, int slot) {
  m.lad.itemp = slot;
  m.lad.t_cur = m.lad.t_rep[static_cast<std::size_t>(slot)];
  m.lad.ats_cur = m.lad.ats_rep[static_cast<std::size_t>(slot)];
  torvel::set_current(m);
  torvel::initial_move(m);
}

}  // namespace testsupport
