// A bundled example set up for a benchmark, as the tests set it up, in a scratch copy that is
// removed again once the set-up has read it.
#pragma once

#include <unistd.h>  // getpid

#include <filesystem>
#include <memory>
#include <string>

#include "tests/moves/example_model.h"
#include "tools/tablegen.h"

namespace benchsupport {

inline std::unique_ptr<torvel::Model> example(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("torvel_bench_" + name + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto m = testsupport::example_model(name, dir.string());
  m->files.out.close();
  fs::remove_all(dir);
  return m;
}

// The first n residues of the il2 example (a compact part of a folded chain, with its share of the
// restraints), written out and set up as the bundled examples are.
inline std::unique_ptr<torvel::Model> il2_head(int n) {
  namespace fs = std::filesystem;
  tablegen::Target t = tablegen::il2();
  t.name = "il2_" + std::to_string(n);
  t.residues.resize(static_cast<std::size_t>(n));
  for (auto& b : t.ss) b.codes.resize(static_cast<std::size_t>(n));
  for (auto& s : t.structures) std::erase_if(s.atoms, [n](const tablegen::CaAtom& a) { return a.residue > n; });
  for (auto& r : t.restraints)
    std::erase_if(r.pairs, [n](const std::pair<int, int>& p) { return p.first > n || p.second > n; });
  const fs::path dir = fs::temp_directory_path() / ("torvel_bench_" + t.name + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  tablegen::write_inputs(dir.string(), t);
  for (const char* f : tablegen::kTableFiles)
    fs::copy_file(fs::path(TORVEL_SOURCE_DIR) / "examples" / "il2" / f, dir / f, fs::copy_options::overwrite_existing);
  auto m = std::make_unique<torvel::Model>();
  torvel::run_setup(*m, dir.string());
  torvel::read_initial(*m);
  m->files.out.close();
  fs::remove_all(dir);
  return m;
}

}  // namespace benchsupport
