// Reading C-alpha atoms from PDB records and pairing two traces by residue number.
#include "skelvin/structure.h"

#include <algorithm>   // std::min_element, std::max_element
#include <charconv>    // std::from_chars
#include <cmath>       // std::fabs
#include <cstdint>     // std::int64_t
#include <cstdio>      // std::fopen, std::fread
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
// converted here, to the value the general field reader gives; anything else (blanks inside,
// implied decimals, exponents, a malformed field) goes through that reader on the whole record,
// which gives the same value or the input error. This keeps the many CA records of a decoy set
// from building strings.
bool plain_integer(std::string_view t, int& v) {
  std::size_t k = !t.empty() && t[0] == '-' ? 1 : 0;
  if (k == t.size()) return false;
  for (std::size_t c = k; c < t.size(); ++c)
    if (t[c] < '0' || t[c] > '9') return false;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// A plain real of at most 15 digits is M / 10^d with M and 10^d exact doubles, so the one
// correctly rounded division gives the nearest double to the decimal value: the value the general
// reader's correctly rounded conversion gives, bit for bit.
bool plain_real(std::string_view t, double& v) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool neg = !t.empty() && t[0] == '-';
  std::int64_t mantissa = 0;
  int digits = 0, decimals = -1;
  for (std::size_t k = neg ? 1 : 0; k < t.size(); ++k) {
    const char c = t[k];
    if (c >= '0' && c <= '9') {
      if (++digits > 15) return false;
      mantissa = 10 * mantissa + (c - '0');
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return false;
    }
  }
  if (digits == 0 || decimals < 0) return false;
  const double q = static_cast<double>(mantissa) / kPow10[decimals];
  v = neg ? -q : q;
  return true;
}

// One CA record of a structure file, the fields taken by the plain forms above where they apply.
class CaRecord {
 public:
  CaRecord(std::string_view text, const std::string& path, int line) : text_(text), path_(path), line_(line) {}
  int integer(int c1, int c2, std::string_view what) {
    int v;
    if (plain_integer(field(text_, static_cast<std::size_t>(c1), static_cast<std::size_t>(c2)), v)) return v;
    return full().integer(c1, c2, what);
  }
  double real(int c1, int c2, std::string_view what) {
    double v;
    if (plain_real(field(text_, static_cast<std::size_t>(c1), static_cast<std::size_t>(c2)), v)) return v;
    return full().real64(c1, c2, 3, what);
  }
  // A coordinate: a real (as above) of magnitude below kMaxCoordinate. Anything larger is no C-alpha
  // position a structure file can hold, and its squares would turn the RMSD sums into inf or NaN.
  double coordinate(int c1, int c2, std::string_view what) {
    const double v = real(c1, c2, what);
    if (!(std::fabs(v) < kMaxCoordinate)) absurd(c1, c2, what);  // also taken for NaN
    return v;
  }

 private:
  // The input error of an out-of-range coordinate, out of line: the reading path stays one compare.
  [[noreturn, gnu::cold, gnu::noinline]] void absurd(int c1, int c2, std::string_view what) const {
    const auto a = static_cast<std::size_t>(c1 - 1);
    const std::string written =
        a < text_.size() ? std::string(text_.substr(a, static_cast<std::size_t>(c2 - c1 + 1))) : std::string();
    throw textio::InputError(path_, line_,
                             "a " + std::string(what) + " in columns " + std::to_string(c1) + "-" +
                                 std::to_string(c2) + " of magnitude below " +
                                 std::to_string(static_cast<long>(kMaxCoordinate)) + " Angstrom, found '" +
                                 written + "'");
  }
  textio::Record full() const { return textio::Record(std::string(text_), &path_, line_); }
  std::string_view text_;
  const std::string& path_;
  int line_;
};

// The whole file as text; a missing or unreadable file is an InputError.
std::string read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw textio::InputError(path, 0, "an existing readable file");
  std::string text;
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw textio::InputError(path, 0, "an existing readable file");
  return text;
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
  const std::string text = read_file(path);
  // Records are the lines of the file (a carriage return before a line's end dropped), numbered from 1.
  int count = 0, line = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view rec(text.data() + start, end - start);
    if (!rec.empty() && rec.back() == '\r') rec.remove_suffix(1);
    start = end + 1;
    ++line;
    if (columns_are(rec, 1, "TER")) break;
    if (!is_ca_record(rec)) continue;
    CaRecord ca(rec, path, line);
    into.resnum.push_back(ca.integer(23, 26, "CA residue number"));
    into.xyz.push_back(ca.coordinate(31, 38, "CA x coordinate"));
    into.xyz.push_back(ca.coordinate(39, 46, "CA y coordinate"));
    into.xyz.push_back(ca.coordinate(47, 54, "CA z coordinate"));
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
