// Reading C-alpha atoms from PDB records and pairing two traces by residue number.
#include "skelvin/structure.h"

#include <algorithm>   // std::min_element, std::max_element
#include <filesystem>  // std::filesystem::is_directory

#include "textio/reader.h"

namespace skelvin {

namespace {

// Column c (1-based) of a record, blank beyond its end.
char column(std::string_view rec, std::size_t c) { return c <= rec.size() ? rec[c - 1] : ' '; }

bool columns_are(std::string_view rec, std::size_t c1, std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k)
    if (column(rec, c1 + k) != text[k]) return false;
  return true;
}

}  // namespace

bool is_ca_record(std::string_view rec) {
  if (!columns_are(rec, 1, "ATOM")) return false;
  if (!columns_are(rec, 13, "CA  ") && !columns_are(rec, 13, " CA ") && !columns_are(rec, 13, "  CA")) return false;
  const char alt = column(rec, 17);
  return alt == ' ' || alt == 'A';
}

int read_ca_atoms(const std::string& path, CaStore& into) {
  // A directory opens as an empty stream; it is a missing structure file, not an empty one.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw textio::InputError(path, 0, "a PDB file, found a directory");
  textio::TextReader in(path);
  int count = 0;
  while (!in.at_end()) {
    const textio::Record rec = in.record("a PDB record");
    const std::string& text = rec.text();
    if (columns_are(text, 1, "TER")) break;
    if (!is_ca_record(text)) continue;
    into.resnum.push_back(rec.integer(23, 26, "CA residue number"));
    into.xyz.push_back(rec.real64(31, 38, 3, "CA x coordinate"));
    into.xyz.push_back(rec.real64(39, 46, 3, "CA y coordinate"));
    into.xyz.push_back(rec.real64(47, 54, 3, "CA z coordinate"));
    ++count;
  }
  return count;
}

NumberLookup build_lookup(const int* resnum, int n, std::vector<int>& table) {
  NumberLookup look;
  if (n <= 0) {
    table.clear();
    look.first = table.data();
    return look;
  }
  look.lo = *std::min_element(resnum, resnum + n);
  look.hi = *std::max_element(resnum, resnum + n);
  table.assign(static_cast<std::size_t>(look.hi - look.lo) + 1, -1);
  for (int a = n - 1; a >= 0; --a) table[static_cast<std::size_t>(resnum[a] - look.lo)] = a;  // first wins
  look.first = table.data();
  return look;
}

int pair_by_number(const int* num_a, const double* xyz_a, int na, const NumberLookup& b, const double* xyz_b,
                   double* xa, double* xb) {
  int m = 0;
  for (int a = 0; a < na; ++a) {
    const int k = b.find(num_a[a]);
    if (k < 0) continue;
    const double* pa = xyz_a + 3 * a;
    const double* pb = xyz_b + 3 * k;
    xa[3 * m] = pa[0], xa[3 * m + 1] = pa[1], xa[3 * m + 2] = pa[2];
    xb[3 * m] = pb[0], xb[3 * m + 1] = pb[1], xb[3 * m + 2] = pb[2];
    ++m;
  }
  return m;
}

}  // namespace skelvin
