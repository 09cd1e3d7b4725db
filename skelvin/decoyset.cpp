// Generation of decoy sets: a persistent random walk of 3.8 Angstrom steps as the native, decoys as
// smoothly deformed, rotated and shifted copies of it.
#include "skelvin/decoyset.h"

#include <cmath>   // std::sin, std::cos, std::sqrt
#include <cstdio>  // std::snprintf
#include <random>  // std::mt19937, std::uniform_real_distribution
#include <vector>  // std::vector

#include "textio/writer.h"

namespace skelvin {

namespace {

void write_pdb(const std::string& path, const std::vector<double>& xyz, const std::vector<int>& keep) {
  textio::TextWriter w(path);
  char buf[100];
  int serial = 0;
  for (std::size_t m = 0; m < keep.size(); ++m) {
    if (!keep[m]) continue;
    std::snprintf(buf, sizeof buf, "ATOM  %5d  CA  GLY A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C", ++serial,
                  static_cast<int>(m) + 1, xyz[3 * m], xyz[3 * m + 1], xyz[3 * m + 2]);
    w.line(buf);
  }
  w.line("TER");
  w.line("END");
}

}  // namespace

void write_decoy_set(const std::string& dir, const DecoySetShape& shape) {
  std::mt19937 g(shape.seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto L = static_cast<std::size_t>(shape.length);

  // Native: each step turns a little from the previous one.
  std::vector<double> native(3 * L);
  double dir3[3] = {1.0, 0.0, 0.0};
  for (std::size_t m = 1; m < L; ++m) {
    double len = 0.0;
    for (double& c : dir3) c += 1.2 * (u(g) - 0.5), len += c * c;
    len = std::sqrt(len);
    for (int i = 0; i < 3; ++i) native[3 * m + i] = native[3 * (m - 1) + i] + 3.8 * dir3[i] / len;
  }
  const std::vector<int> all(L, 1);
  write_pdb(dir + "/native.pdb", native, all);

  textio::TextWriter list(dir + "/list");
  list.line("native.pdb");
  std::vector<double> d(3 * L);
  std::vector<int> keep(L);
  char name[32];
  for (int k = 1; k <= shape.decoys; ++k) {
    // Deformation: a few waves along the chain per axis, amplitude 0.2 to 9 Angstrom.
    const double amp = 0.2 + 8.8 * u(g) * u(g);
    double f[3][3], ph[3][3];
    for (int i = 0; i < 3; ++i)
      for (int h = 0; h < 3; ++h) f[i][h] = 0.02 + 0.2 * u(g), ph[i][h] = 6.283 * u(g);
    const double a = 6.283 * u(g), c = std::cos(a), s = std::sin(a);
    const double shift[3] = {50.0 * u(g), -30.0 * u(g), 10.0 * u(g)};
    for (std::size_t m = 0; m < L; ++m) {
      double p[3];
      for (int i = 0; i < 3; ++i) {
        double w = 0.0;
        for (int h = 0; h < 3; ++h) w += std::sin(f[i][h] * static_cast<double>(m) + ph[i][h]);
        p[i] = native[3 * m + i] + amp * w / 3.0 + 0.3 * (u(g) - 0.5);
      }
      d[3 * m] = c * p[0] - s * p[1] + shift[0];
      d[3 * m + 1] = s * p[0] + c * p[1] + shift[1];
      d[3 * m + 2] = p[2] + shift[2];
      keep[m] = !shape.ragged || u(g) > 0.05;
    }
    std::snprintf(name, sizeof name, "decoy%05d.pdb", k);
    write_pdb(dir + "/" + name, d, keep);
    list.line(name);
  }

  // norm.dat: every pair of RMSD bins, a length growing with the bins and the length bin.
  textio::TextWriter norm(dir + "/norm.dat");
  norm.line("   i   j  normalisation lengths (0.5 Angstrom) for length bins 1..60");
  for (int i = 1; i <= 40; ++i)
    for (int j = i; j <= 40; ++j) {
      std::string line = textio::fixed_int(i, 3) + textio::fixed_int(j, 3);
      for (int lb = 1; lb <= 60; ++lb) line += textio::fixed_int(8 + i + j + lb, 5);
      norm.line(line);
    }
}

}  // namespace skelvin
