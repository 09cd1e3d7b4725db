// A real template set made from the bundled il2 example: template 1 is the protein itself (its
// four-residue gap filled on the straight line between its anchors), template 2 a copy moved by
// (1.5, -2.0, 0.7) Angstrom without residues 30..33, 60, 100 and 101. seq.stru and ssdis.dat get
// a second block; in.dd switches to template mode for templates tfirst..2.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "textio/writer.h"

namespace tplset {

using P3 = std::array<float, 3>;

inline std::vector<std::string> lines_of(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

inline void write_file(const std::filesystem::path& p, const std::vector<std::string>& lines) {
  std::ofstream out(p);
  for (const auto& l : lines) out << l << "\n";
}

inline std::string atom(int i, const P3& p) {
  return "ATOM      1  CA  ALA A" + textio::fixed_int(i, 4) + "    " + textio::fixed_real(p[0], 8, 3) +
         textio::fixed_real(p[1], 8, 3) + textio::fixed_real(p[2], 8, 3);
}

inline bool in_template2(int i) { return !((i >= 30 && i <= 33) || i == 60 || i == 100 || i == 101); }

// The il2 alpha carbons with residues 76..79 filled in, Angstrom.
inline std::map<int, P3> il2_full() {
  const std::filesystem::path from = std::filesystem::path(TORVEL_SOURCE_DIR) / "examples" / "il2";
  std::map<int, P3> ca;
  for (const auto& l : lines_of(from / "init.dat"))
    if (l.rfind("ATOM", 0) == 0)
      ca[std::stoi(l.substr(22, 4))] = {std::stof(l.substr(30, 8)), std::stof(l.substr(38, 8)), std::stof(l.substr(46, 8))};
  const P3 a = ca[75], b = ca[80];
  for (int i = 76; i <= 79; ++i) {
    const float t = static_cast<float>(i - 75) / 5.0f;
    ca[i] = {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
  }
  return ca;
}

// Writes the template set into dir: the il2 files with init.dat, seq.stru, ssdis.dat and in.dd
// replaced.
inline void write_template_set(const std::string& dir, int tfirst) {
  namespace fs = std::filesystem;
  const fs::path from = fs::path(TORVEL_SOURCE_DIR) / "examples" / "il2";
  for (const auto& e : fs::directory_iterator(from))
    fs::copy_file(e.path(), fs::path(dir) / e.path().filename(), fs::copy_options::overwrite_existing);
  const std::map<int, P3> ca = il2_full();
  const int L = static_cast<int>(ca.size());
  std::vector<std::string> init = {"2"};
  init.push_back(std::to_string(L) + " 0.0 1");
  for (const auto& [i, p] : ca) init.push_back(atom(i, p));
  init.push_back("TER");
  int n2 = 0;
  for (const auto& [i, p] : ca) n2 += in_template2(i) ? 1 : 0;
  init.push_back(std::to_string(n2) + " 3.25 2");
  for (const auto& [i, p] : ca)
    if (in_template2(i)) init.push_back(atom(i, {p[0] + 1.5f, p[1] - 2.0f, p[2] + 0.7f}));
  init.push_back("TER");
  write_file(fs::path(dir) / "init.dat", init);

  std::vector<std::string> seq = lines_of(from / "seq.stru");
  std::vector<std::string> seq2 = seq;
  seq2.push_back("    2");
  seq2.insert(seq2.end(), seq.begin() + 1, seq.begin() + 1 + L);
  write_file(fs::path(dir) / "seq.stru", seq2);

  std::vector<std::string> ss = lines_of(from / "ssdis.dat");
  ss.push_back("3 2");
  ss.push_back("6 2");
  ss.push_back("10 40");
  ss.push_back("50 90");
  write_file(fs::path(dir) / "ssdis.dat", ss);

  std::vector<std::string> dd = lines_of(from / "in.dd");
  dd[6] = "2 " + std::to_string(tfirst) + " 2 0";
  write_file(fs::path(dir) / "in.dd", dd);
}

}  // namespace tplset
