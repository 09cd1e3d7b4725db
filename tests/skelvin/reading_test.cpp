// skelvin's reading rules: CA records, structure files, pairing by residue number, norm.dat and
// the two bins that index it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "skelvin/norm.h"
#include "skelvin/structure.h"
#include "tests/skelvin/pdb_fixture.h"
#include "tests/support/tmpdir.h"
#include "textio/error.h"
#include "textio/reader.h"

using namespace skelvin;
using skelvin_test::atom;

// Pins which records is_ca_record accepts: the name CA anywhere in columns 13-16 with blanks
// around it (" CA ", "CA  ", "  CA", but not " C A"), alternate location blank or A only, and ATOM
// records only, so a HETATM named CA is refused.
TEST(SkelvinCaRecord, NameVariantsAlternateLocationsAndRecordType) {
  struct Case {
    std::string record;
    bool ca;
  };
  const std::vector<Case> table = {
      {atom("ATOM", 1, " CA ", ' ', 1, ' ', 1, 2, 3), true},
      {atom("ATOM", 1, "CA  ", ' ', 1, ' ', 1, 2, 3), true},
      {atom("ATOM", 1, "  CA", ' ', 1, ' ', 1, 2, 3), true},
      {atom("ATOM", 1, " CA ", 'A', 1, ' ', 1, 2, 3), true},
      {atom("ATOM", 1, " CA ", 'B', 1, ' ', 1, 2, 3), false},
      {atom("ATOM", 1, " CA ", '1', 1, ' ', 1, 2, 3), false},
      {atom("ATOM", 1, " CB ", ' ', 1, ' ', 1, 2, 3), false},
      {atom("ATOM", 1, " C A", ' ', 1, ' ', 1, 2, 3), false},
      {atom("HETATM", 1, "CA  ", ' ', 1, ' ', 1, 2, 3), false},
      {"ATOM      1  CA", true},  // a short record reads as padded with blanks
      {"ATOM", false},
      {"", false},
  };
  // The record is quoted so trailing blanks and empty records show in a failure.
  for (const Case& c : table) EXPECT_EQ(is_ca_record(c.record), c.ca) << "'" << c.record << "'";
}

TEST(SkelvinReadCa, TakesNumbersAndCoordinatesUpToTer) {
  testsupport::TmpDir dir;
  // Residue 7 carries an insertion code (read as 7), one coordinate has implied decimals.
  std::string t = skelvin_test::noisy_pdb({{3, 1.5, -2.25, 10.125}, {-4, 0.0, 99.999, -999.999}});
  // Both extra CA records go in before the HETATM and therefore before TER; residue 12's x field "
  // 12345" has no decimal point and reads with three implied decimals as 12.345.
  t.insert(t.find("HETATM"), atom("ATOM", 50, " CA ", ' ', 7, 'A', 8.0, 0.0, 0.0) + "\n" +
                                 "ATOM     51  CA  GLY A  12       12345   1.000   2.000\n");
  dir.write("s.pdb", t);
  // The store starts with one atom so the test shows that reading appends and that the returned
  // count covers only this file.
  CaStore store;
  store.resnum = {42};
  store.xyz = {0, 0, 0};
  // Residues 3 and -4 each give one CA (alternate B is skipped), plus 7 and 12 inserted; the
  // HETATM and the CA after TER are not read, so 4.
  EXPECT_EQ(read_ca_atoms(dir.file("s.pdb"), store), 4);
  EXPECT_EQ(store.resnum, (std::vector<int>{42, 3, -4, 7, 12}));  // appended after what was there
  const std::vector<double> xyz = {0, 0, 0, 1.5, -2.25, 10.125, 0.0, 99.999, -999.999, 8, 0, 0, 12.345, 1, 2};
  ASSERT_EQ(store.xyz.size(), xyz.size());
  for (std::size_t k = 0; k < xyz.size(); ++k) EXPECT_DOUBLE_EQ(store.xyz[k], xyz[k]) << k;
}

// Every coordinate field, whatever its form, has the bits the general field reader gives it: the
// plain forms converted in place as well as those left to that reader (blanks inside, a sign,
// implied decimals, an exponent), and records ending in a carriage return.
TEST(SkelvinReadCa, CoordinatesHaveTheGeneralReadersBits) {
  // Each form that the general field reader handles: blanks inside, explicit plus, leading or
  // trailing point, no point, exponents, an all-blank field and eight digits with no room for a
  // point.
  std::vector<std::string> fields = {
      "   0.000", "  -0.000", "   0.001", "  -0.001", "   0.100", "   0.300", "   1.100", "  12.345", " -12.345",
      "9999.999", "-999.999", "  -0.5  ", "    .125", "   -.125", "     12.", "       7", "   1 2.5", "  +3.250",
      "  1.5e+2", "   1.0E1", "        ", " 0.30000", "12345678", "-1234567", "0.123456", "-.000001",
  };
  // m runs from -999999 in steps of 3331 and is printed as whole part and three decimals, so m =
  // -999999 gives "-999.999".
  for (int m = -999999; m <= 9999999; m += 3331) {  // a sweep of three-decimal values
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4d.%03d", m / 1000, std::abs(m % 1000));
    // For -999 <= m <= -1, m / 1000 is 0 and drops the sign, so the field is rewritten, for
    // example m = -500 as "  -0.500".
    if (m < 0 && m > -1000) std::snprintf(buf, sizeof buf, "  -0.%03d", -m);
    fields.push_back(buf);
  }
  std::string text;
  std::vector<std::string> records;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    // The field in each of the three coordinate columns in turn; the others plain.
    const std::string& f = fields[k];
    // Only columns 1-30 and 55 onward of this record are kept; its zero coordinates are replaced.
    const std::string head = atom("ATOM", static_cast<int>(k) + 1, " CA ", ' ', static_cast<int>(k) + 1, ' ', 0, 0, 0);
    std::string rec = head.substr(0, 30);
    // turn = k % 3 puts the field under test into x, y and z in rotation, with "   4.321" in the
    // other two columns.
    const std::size_t turn = k % 3;
    for (std::size_t c = 0; c < 3; ++c) rec += c == turn ? f : "   4.321";
    rec += head.substr(54);
    records.push_back(rec);
    // Odd records end in CR LF; records[k] keeps no CR, so the reference reading below sees the
    // record without it.
    text += rec + (k % 2 ? "\r\n" : "\n");
  }
  testsupport::TmpDir dir;
  dir.write("c.pdb", text);
  CaStore store;
  ASSERT_EQ(read_ca_atoms(dir.file("c.pdb"), store), static_cast<int>(fields.size()));
  const std::string file = dir.file("c.pdb");
  for (std::size_t k = 0; k < records.size(); ++k) {
    // A reference reading of the same record through textio::Record, with the file name and the
    // 1-based line number the reader would report.
    const textio::Record general(records[k], &file, static_cast<int>(k) + 1);
    for (int c = 0; c < 3; ++c) {
      const double expected = general.real64(31 + 8 * c, 38 + 8 * c, 3, "coordinate");
      // Bits are compared, not values, so a -0.0 read as 0.0 or a last-bit rounding difference
      // fails where EXPECT_DOUBLE_EQ would pass.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(store.xyz[3 * k + static_cast<std::size_t>(c)]),
                std::bit_cast<std::uint64_t>(expected))
          << "'" << records[k].substr(30 + 8 * static_cast<std::size_t>(c), 8) << "'";
    }
  }
}

TEST(SkelvinReadCa, MissingFileDirectoryAndMalformedFieldAreInputErrors) {
  testsupport::TmpDir dir;
  dir.write("bad.pdb", atom("ATOM", 1, " CA ", ' ', 1, ' ', 1, 2, 3) + "\n" +
                           "ATOM      2  CA  GLY A   2       1.0x0   2.000   3.000\n");
  CaStore store;
  struct Case {
    std::string path, expect;
  };
  const std::vector<Case> table = {
      {dir.file("none.pdb"), "none.pdb: expected an existing readable file"},
      {dir.str(), "expected a PDB file, found a directory"},
      {dir.file("bad.pdb"), "bad.pdb:2: expected a real in columns 31-38 (CA x coordinate), found '   1.0x0'"},
  };
  // Each case must throw InputError; a return is a failure, and the message need only contain the
  // expected text.
  for (const Case& c : table) {
    try {
      read_ca_atoms(c.path, store);
      ADD_FAILURE() << c.path;
    } catch (const textio::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

// A coordinate of magnitude 100000 Angstrom or more (what no eight-column field holds with its three
// decimals) is an input error naming the file, the line and the field, in any of the three columns;
// the largest values below stay as read.
TEST(SkelvinReadCa, AbsurdCoordinatesAreInputErrors) {
  struct Case {
    std::string field;
    double value;  // as read; NaN: refused
  };
  // NaN in the table marks a field that must be refused; any other value is what must be read.
  const double refused = std::numeric_limits<double>::quiet_NaN();
  // "99999999" reads with implied decimals as 99999.999, the largest magnitude still accepted; a
  // Fortran-style d exponent is refused for its size.
  const std::vector<Case> table = {
      {"   1e308", refused},  {"-1.0e+99", refused}, {"  1.0e05", refused},  {"100000.0", refused},
      {"-100000.", refused},  {"  1.0d20", refused}, {"99999999", 99999.999}, {"-99999.9", -99999.9},
      {"9999.999", 9999.999}, {" -1.0e04", -1e4},
  };
  testsupport::TmpDir dir;
  for (const Case& c : table)
    for (std::size_t col = 0; col < 3; ++col) {
      std::string rec = atom("ATOM", 1, " CA ", ' ', 1, ' ', 1, 2, 3);
      // The field under test replaces columns 31-38, 39-46 or 47-54 of the second record.
      rec.replace(30 + 8 * col, 8, c.field);
      dir.write("c.pdb", atom("ATOM", 1, " CA ", ' ', 7, ' ', 0, 0, 0) + "\n" + rec + "\n");
      CaStore store;
      const std::string where = "'" + c.field + "' in column " + std::to_string(31 + 8 * col);
      if (std::isnan(c.value)) {
        try {
          read_ca_atoms(dir.file("c.pdb"), store);
          ADD_FAILURE() << where;
        } catch (const textio::InputError& e) {
          // 'x' + col gives the axis letter x, y or z the message must name.
          const std::string axis(1, static_cast<char>('x' + col));
          EXPECT_NE(std::string(e.what()).find("c.pdb:2: expected a CA " + axis + " coordinate in columns " +
                                               std::to_string(31 + 8 * col) + "-" + std::to_string(38 + 8 * col) +
                                               " of magnitude below 100000 Angstrom, found '" + c.field + "'"),
                    std::string::npos)
              << e.what();
        }
      } else {
        ASSERT_EQ(read_ca_atoms(dir.file("c.pdb"), store), 2) << where;
        EXPECT_DOUBLE_EQ(store.xyz[3 + col], c.value) << where;
      }
    }
}

TEST(SkelvinPairing, FirstPartnerWithTheSameNumberInFileOrder) {
  // A: 1 2 2 5 7 -> B: 2 1 2 5 9. Both 2s of A take B's first 2; A's 7 has no partner.
  const int na[] = {1, 2, 2, 5, 7};
  const int nb[] = {2, 1, 2, 5, 9};
  double xa[15], xb[15];
  // Every coordinate of A and B differs, so each copied value shows which atom and axis it came
  // from.
  for (int k = 0; k < 15; ++k) xa[k] = 100 + k, xb[k] = 200 + k;
  std::vector<int> table;
  const NumberLookup look = build_lookup(nb, 5, table);
  double pa[15], pb[15];
  // pair_by_number walks A in file order and takes B's first atom of the same number, used or not:
  // A 1 takes B index 1, both 2s take index 0, 5 takes 3, and 7 finds none, so 4 pairs.
  const int m = pair_by_number(na, xa, 5, look, xb, pa, pb);
  ASSERT_EQ(m, 4);
  const int a_of[] = {0, 1, 2, 3}, b_of[] = {1, 0, 0, 3};
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(pa[3 * p + i], xa[3 * a_of[p] + i]) << p;
      EXPECT_EQ(pb[3 * p + i], xb[3 * b_of[p] + i]) << p;
    }
  // find gives the index of B's first atom with that number, or -1 when none has it.
  EXPECT_EQ(look.find(9), 4);
  EXPECT_EQ(look.find(10), -1);
  EXPECT_EQ(look.find(0), -1);
  EXPECT_EQ(build_lookup(nb, 0, table).find(2), -1);  // an empty structure pairs with nothing
}

// The table pins the length bin edges: natives up to 12 CA are bin 2, 13 is 3, 297 is 59, 298 to
// 302 are 60, and anything longer falls back to bin 1.
TEST(SkelvinBins, LengthBinOfTheNative) {
  const std::pair<int, int> table[] = {{0, 2},   {7, 2},   {12, 2},  {13, 3},  {297, 59},
                                       {298, 60}, {302, 60}, {303, 1}, {500, 1}, {100000, 1}};
  for (auto [ln, lb] : table) EXPECT_EQ(length_bin(ln), lb) << ln;
}

// Half-Angstrom bins from 1, so 0.49 is bin 1, 0.5 is bin 2, 7.3 is bin 15, and 19.5 or more stays
// in bin 40.
TEST(SkelvinBins, RmsdBinOfADecoy) {
  const std::pair<double, int> table[] = {{0.0, 1},  {0.49, 1},  {0.5, 2},  {7.3, 15},
                                          {19.49, 39}, {19.5, 40}, {30.0, 40}, {1e300, 40}};
  for (auto [rmsd, bin] : table) EXPECT_EQ(rmsd_bin(rmsd), bin) << rmsd;
}

TEST(SkelvinNorm, SymmetricStoreStopAtShortRecordAndDefaults) {
  testsupport::TmpDir dir;
  using skelvin_test::norm_record;
  // The first line is skipped whatever it holds, numbers included.
  std::string t = "heading of any length, even with numbers 1 2 3\n";
  t += norm_record(3, 7, {{1, 11}, {60, 66}}, 5) + "\n";
  // The bins are written as "40,1", with a comma separating them; length bin 2 holds -4 and the
  // rest 0, and trailing blanks follow.
  t += " 40,1 " + norm_record(0, 0, {{2, -4}}, 0).substr(6) + "   \n";  // commas separate too
  // A record this short ends the reading, so the record after it is ignored.
  t += "  1  1  9   \n";                                              // 9 characters: the end
  t += norm_record(1, 1, {}, 9) + "\n";
  dir.write("norm.dat", t);
  const NormTable n = read_norm(dir.file("norm.dat"));
  // Each record is stored under both (i, j) and (j, i).
  EXPECT_EQ(n.at(3, 7, 1), 11);
  EXPECT_EQ(n.at(7, 3, 1), 11);
  EXPECT_EQ(n.at(7, 3, 2), 5);
  EXPECT_EQ(n.at(3, 7, 60), 66);
  EXPECT_EQ(n.at(1, 40, 2), -4);
  EXPECT_EQ(n.at(40, 1, 2), -4);
  EXPECT_EQ(n.at(1, 1, 1), 0);  // after the short record: never read
  EXPECT_EQ(n.at(5, 5, 30), 0);

  // An empty norm.dat gives a table of zeros, not an error.
  dir.write("empty.dat", "");
  EXPECT_EQ(read_norm(dir.file("empty.dat")).at(1, 1, 1), 0);
}

TEST(SkelvinNorm, BadRecordsAreInputErrors) {
  testsupport::TmpDir dir;
  using skelvin_test::norm_record;
  struct Case {
    std::string record, expect;
  };
  // Bins outside 1 to 40, 59 values instead of 60, a real where an integer must be, and only one
  // integer in columns 1-6 are each an input error.
  const std::vector<Case> table = {
      {norm_record(41, 1, {}, 1), "norm.dat:2: expected RMSD bins from 1 to 40 in columns 1-6, found 41"},
      {norm_record(0, 1, {}, 1), "found 0"},
      {norm_record(2, 2, {}, 1).substr(0, 6 + 59 * 5), "expected 60 integers (one per length bin)"},
      {"  2  2" + std::string(60, ' ') + "1.5",
       "expected an integer (one per length bin) in columns 7-500, found '1.5'"},
      {"  2        7 7 7 7", "expected 2 integers (RMSD bins i and j) in columns 1-6, found 1"},
  };
  for (const Case& c : table) {
    dir.write("norm.dat", "heading\n" + c.record + "\n");
    try {
      read_norm(dir.file("norm.dat"));
      ADD_FAILURE() << c.record;
    } catch (const textio::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}
