// Reading C-alpha atoms from PDB records and pairing two traces by residue number.
#include "skelvin/structure.h"

#include <algorithm>   // std::min_element, std::max_element
#include <charconv>    // std::from_chars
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

// The blank-trimmed text of columns c1..c2 of a record.
std::string_view field(std::string_view rec, std::size_t c1, std::size_t c2) {
  if (c1 > rec.size()) return {};
  std::string_view f = rec.substr(c1 - 1, c2 - c1 + 1);
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  return f;
}

// Numbers in their plain form (an optional minus, digits, and for a real exactly one point) are
// converted here, as the general field reader would convert them; anything else (blanks inside,
// implied decimals, exponents, a malformed field) goes through that reader, which gives the same
// value or the input error. This keeps the many CA records of a decoy set from building strings.
bool plain_number(std::string_view t, bool real) {
  std::size_t k = !t.empty() && t[0] == '-' ? 1 : 0;
  int digits = 0, points = 0;
  for (; k < t.size(); ++k) {
    if (t[k] >= '0' && t[k] <= '9')
      ++digits;
    else if (t[k] == '.')
      ++points;
    else
      return false;
  }
  return digits > 0 && points == (real ? 1 : 0);
}

int integer_field(const textio::Record& rec, int c1, int c2, std::string_view what) {
  const std::string_view t = field(rec.text(), static_cast<std::size_t>(c1), static_cast<std::size_t>(c2));
  int v;
  if (plain_number(t, false)) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return v;
  }
  return rec.integer(c1, c2, what);
}

double real_field(const textio::Record& rec, int c1, int c2, std::string_view what) {
  const std::string_view t = field(rec.text(), static_cast<std::size_t>(c1), static_cast<std::size_t>(c2));
  double v;
  if (plain_number(t, true)) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return v;
  }
  return rec.real64(c1, c2, 3, what);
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
    into.resnum.push_back(integer_field(rec, 23, 26, "CA residue number"));
    into.xyz.push_back(real_field(rec, 31, 38, "CA x coordinate"));
    into.xyz.push_back(real_field(rec, 39, 46, "CA y coordinate"));
    into.xyz.push_back(real_field(rec, 47, 54, "CA z coordinate"));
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
