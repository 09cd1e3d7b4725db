// The lattice tables of both vector sets, built once per test binary, with the out.d lines their
// building wrote. Tests copy the tables into their own small models.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "torvel/lattice/lattice.h"
#include "torvel/lattice/two_bond.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

namespace testsupport {

struct BuiltTables {
  torvel::Lattice lat;
  torvel::TwoBond mov2;
  std::string out_d;  // the lines prepare_vectors and prepare_move2 wrote
};

inline BuiltTables build_tables(int ltype) {
  namespace fs = std::filesystem;
  const fs::path path = fs::temp_directory_path() /
                        ("torvel_lattice_tables_" + std::to_string(ltype) + "_" + std::to_string(::getpid()) + ".d");
  auto m = std::make_unique<torvel::Model>();
  m->files.out = textio::TextWriter(path.string());
  torvel::set_lattice_kind(m->lat, ltype);
  torvel::prepare_vectors(m->lat, m->files);
  torvel::prepare_neighbors(m->lat);
  torvel::prepare_move2(*m);
  m->files.out.close();
  BuiltTables b{std::move(m->lat), std::move(m->mov2), {}};
  std::ifstream in(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  b.out_d = ss.str();
  fs::remove(path);
  return b;
}

// ltype 1: the 312-vector set; any other value: the 416-vector set.
inline const BuiltTables& tables(int ltype) {
  static const BuiltTables t312 = build_tables(1);
  static const BuiltTables t416 = build_tables(2);
  return ltype == 1 ? t312 : t416;
}

}  // namespace testsupport
