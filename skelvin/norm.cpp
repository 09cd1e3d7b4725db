// Reading norm.dat and the two bin rules that index it.
#include "skelvin/norm.h"

#include <cmath>        // std::trunc
#include <string_view>  // std::string_view

#include "textio/reader.h"

namespace skelvin {

namespace {

// Reads `count` free-form integers (separated by blanks or commas) from one field of a record.
void field_integers(std::string_view field, int count, int* out, const textio::TextReader& in, int line,
                    const std::string& what) {
  // pos carries over from one token to the next, so the separators before each value are skipped
  // and the values are read left to right.
  std::size_t pos = 0;
  for (int k = 0; k < count; ++k) {
    while (pos < field.size() && (field[pos] == ' ' || field[pos] == ',' || field[pos] == '\t')) ++pos;
    const std::size_t start = pos;
    while (pos < field.size() && field[pos] != ' ' && field[pos] != ',' && field[pos] != '\t') ++pos;
    const std::string_view tok = field.substr(start, pos - start);
    // An empty token means the field ran out before `count` values; k is how many were read.
    if (tok.empty())
      throw textio::InputError(in.name(), line, std::to_string(count) + " integers " + what + ", found " +
                                                    std::to_string(k));
    if (!textio::parse_integer(tok, out[k]))
      throw textio::InputError(in.name(), line, "an integer " + what + ", found '" + std::string(tok) + "'");
  }
}

}  // namespace

NormTable read_norm(const std::string& path) {
  NormTable t;
  textio::TextReader in(path);
  // An empty file, without even a heading, gives the all-zero table.
  if (in.at_end()) return t;
  in.skip("the heading record");
  while (!in.at_end()) {
    const textio::Record rec = in.record("a normalisation record");
    std::string_view text = rec.text();
    // Columns beyond 500 are ignored.
    if (text.size() > 500) text = text.substr(0, 500);
    std::size_t len = text.size();
    while (len > 0 && text[len - 1] == ' ') --len;
    // A short record ends the reading, so any records after it are never read.
    if (len < 10) break;
    int ij[2];
    field_integers(text.substr(0, 6), 2, ij, in, rec.line(), "(RMSD bins i and j) in columns 1-6");
    for (int b : ij)
      if (b < 1 || b > NormTable::kRmsdBins)
        throw textio::InputError(in.name(), rec.line(),
                                 "RMSD bins from 1 to 40 in columns 1-6, found " + std::to_string(b));
    int values[NormTable::kLengthBins];
    field_integers(text.size() > 6 ? text.substr(6) : std::string_view(), NormTable::kLengthBins, values, in,
                   rec.line(), "(one per length bin) in columns 7-500");
    for (int k = 1; k <= NormTable::kLengthBins; ++k) {
      // Each row is stored for both bin orders, and a later record for the same pair overwrites an
      // earlier one.
      t.at(ij[0], ij[1], k) = values[k - 1];
      t.at(ij[1], ij[0], k) = values[k - 1];
    }
  }
  return t;
}

int length_bin(int native_ca) {
  // Example: 150 CA gives trunc(152.5 / 5) = 30; 5 CA gives 1, which is raised to 2; 303 CA gives
  // 61, which becomes 1.
  const float q = std::trunc((static_cast<float>(native_ca) + 2.5f) / 5.0f);
  if (q < 2.0f) return 2;
  if (q > 60.0f) return 1;
  return static_cast<int>(q);
}

int rmsd_bin(double rmsd) {
  // Example: 1.2 Angstrom gives trunc(2.4) + 1 = 3, and 19.6 gives trunc(39.2) = 39, which becomes
  // 40. A NaN also fails the test and becomes 40.
  const double q = std::trunc(rmsd / 0.5);
  if (!(q < 39.0)) return 40;  // also catches values too large for an int
  return static_cast<int>(q) + 1;
}

}  // namespace skelvin
