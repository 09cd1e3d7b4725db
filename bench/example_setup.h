// A bundled example set up for a benchmark, as the tests set it up, in a scratch copy that is
// removed again once the set-up has read it.
#pragma once

#include <unistd.h>  // getpid

#include <filesystem>
#include <memory>
#include <string>

#include "tests/moves/example_model.h"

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

}  // namespace benchsupport
