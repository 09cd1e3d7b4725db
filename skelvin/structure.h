// C-alpha traces read from PDB files, stored contiguously, and the pairing of two traces by
// residue number.
#pragma once

#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

namespace skelvin {

// CA atoms of one or more structures, one after another: residue numbers and x, y, z (Angstrom)
// as 3 doubles per CA, the layout the superposition reads.
struct CaStore {
  std::vector<int> resnum;
  std::vector<double> xyz;
  std::size_t size() const { return resnum.size(); }
  void truncate(std::size_t n) {
    resnum.resize(n);
    xyz.resize(3 * n);
  }
};

// True for an ATOM record of a C-alpha ("CA  ", " CA " or "  CA" in columns 13-16) whose alternate
// location (column 17) is blank or "A".
bool is_ca_record(std::string_view record);

// Coordinates must lie below this magnitude (Angstrom): the most an eight-column PDB coordinate field
// holds with its three decimals, written (9999.999) or implied (99999999 reads as 99999.999).
inline constexpr double kMaxCoordinate = 100000.0;

// Reads the CA atoms of a PDB file up to its end or its first TER record and appends them to
// `into`; returns their count. Residue number from columns 23-26 (any insertion code in column 27
// is ignored), coordinates from columns 31-54. A missing file, a malformed field or a coordinate of
// magnitude kMaxCoordinate or more (1e308, say) is an InputError naming the file and line.
int read_ca_atoms(const std::string& path, CaStore& into);

// The first CA of one structure for each residue number, over the span of its numbers.
struct NumberLookup {
  int lo = 0;
  int hi = -1;
  const int* first = nullptr;  // first[num - lo]: index of the first CA numbered num, or -1
  int find(int num) const { return num < lo || num > hi ? -1 : first[num - lo]; }
};

// Fills `table` (resized to the span of the numbers) and returns the lookup over it.
NumberLookup build_lookup(const int* resnum, int n, std::vector<int>& table);

// Pairs each CA a of structure A, in order, with the first CA of B with the same residue number
// (a CA of A without one is left out); copies the paired coordinates of A to xa and of B to xb
// (3 doubles per pair, room for na pairs) and returns the number of pairs.
int pair_by_number(const int* num_a, const double* xyz_a, int na, const NumberLookup& b, const double* xyz_b,
                   double* xa, double* xb);

}  // namespace skelvin
