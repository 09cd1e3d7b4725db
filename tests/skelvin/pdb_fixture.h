// Small PDB and norm.dat texts for the skelvin tests, written column by column.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace skelvin_test {

// One ATOM/HETATM record: name4 is the 4-character atom name field (columns 13-16).
inline std::string atom(const char* record, int serial, const char* name4, char alt, int resnum, char icode, double x,
                        double y, double z) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-6s%5d %-4s%cGLY A%4d%c   %8.3f%8.3f%8.3f  1.00  0.00           C", record, serial,
                name4, alt, resnum, icode, x, y, z);
  return buf;
}

struct Ca {
  int resnum;
  double x, y, z;
};

// A structure file whose CA are `cas`, surrounded by what the reader must pass over: a heading,
// N and C atoms, a second (alternate location B) CA, a hetero atom named CA, and CA records after
// the TER record.
inline std::string noisy_pdb(const std::vector<Ca>& cas) {
  std::string t = "HEADER    TEST STRUCTURE\n";
  int serial = 0;
  for (const Ca& c : cas) {
    t += atom("ATOM", ++serial, " N  ", ' ', c.resnum, ' ', c.x + 1.0, c.y, c.z) + "\n";
    t += atom("ATOM", ++serial, " CA ", c.resnum % 2 ? 'A' : ' ', c.resnum, ' ', c.x, c.y, c.z) + "\n";
    t += atom("ATOM", ++serial, " CA ", 'B', c.resnum, ' ', c.x + 40.0, c.y - 3.0, c.z) + "\n";
    t += atom("ATOM", ++serial, " C  ", ' ', c.resnum, ' ', c.x, c.y + 1.0, c.z) + "\n";
  }
  t += atom("HETATM", ++serial, "CA  ", ' ', 900, ' ', 5.0, 5.0, 5.0) + "\n";
  t += "TER\n";
  t += atom("ATOM", ++serial, " CA ", ' ', 1, ' ', 77.0, 77.0, 77.0) + "\n";
  t += "END\n";
  return t;
}

// The six vertices of an octahedron of half-diagonal k, residues 1..6. Two such sets of sizes a
// and b superimpose with RMSD |a - b|, exactly in binary arithmetic for short binary fractions.
inline std::vector<Ca> octahedron(double k, int first = 1) {
  return {{first, k, 0, 0}, {first + 1, -k, 0, 0}, {first + 2, 0, k, 0},
          {first + 3, 0, -k, 0}, {first + 4, 0, 0, k}, {first + 5, 0, 0, -k}};
}

// A norm.dat record: bins i and j, then 60 values, `fill` except where given (length bin, value).
inline std::string norm_record(int i, int j, std::vector<std::pair<int, int>> set, int fill) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d%3d", i, j);
  std::string t = buf;
  for (int lb = 1; lb <= 60; ++lb) {
    int v = fill;
    for (auto [k, val] : set)
      if (k == lb) v = val;
    std::snprintf(buf, sizeof buf, "%5d", v);
    t += buf;
  }
  return t;
}

}  // namespace skelvin_test
