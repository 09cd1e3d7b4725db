// The generated tables and inputs: record counts and column layout, values read back the way the
// program reads them, what the values mean (signs, favoured distances, symmetry), the bundled
// examples against their structures and against the committed files.
#include "tools/tablegen.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/tmpdir.h"
#include "textio/reader.h"
#include "torvel/energy/terms.h"
#include "torvel/run/config.h"
#include "torvel/run/model.h"

namespace {

using tablegen::CaAtom;
using tablegen::Target;

// Type codes as the tables index their rows; code 16 is left without a name because no test here
// refers to it.
constexpr int GLY = 0, ALA = 1, SER = 2, CYS = 3, VAL = 4, THR = 5, ILE = 6, PRO = 7, MET = 8, ASP = 9, ASN = 10,
              LEU = 11, LYS = 12, GLU = 13, GLN = 14, ARG = 15, PHE = 17, TYR = 18, TRP = 19;

// Reads the text the generator returns for a file name, so most tests check the tables without
// writing them to disk.
textio::TextReader table(const char* file) { return textio::TextReader::from_text(file, tablegen::table_text(file)); }

// The reader is taken by value, so counting consumes the copy and not the caller's reader; an
// empty text gives 0.
int count_records(textio::TextReader r) {
  int n = 0;
  while (!r.at_end()) {
    r.skip("record");
    ++n;
  }
  return n;
}

// The i,i+3 and i,i+4 groups as the program reads them: a title, then 24 (bins -12..-1, 1..12) or
// 16 (bins 1..16) reals; result indexed [r][s][bin + 12] or [r][s][bin].
using Groups = std::vector<std::vector<std::vector<float>>>;
// Ends by expecting the reader at its end, so any record beyond the 400 groups fails the test.
Groups read_groups(const char* file, int values) {
  auto in = table(file);
  Groups g(20, std::vector<std::vector<float>>(20));
  for (int r = 0; r < 20; ++r)
    for (int s = 0; s < 20; ++s) {
      in.skip("title");
      auto rd = in.free();
      // Twenty-five slots fit both layouts; slot 12 in the signed form and slot 0 in the unsigned
      // form are never filled and stay 0.
      std::vector<float> v(25, 0.0f);
      for (int k = 1; k <= values; ++k) {
        const float x = rd.real("score");
        // In the signed form k = 1 lands in slot 0 (bin -12), k = 12 in slot 11 (bin -1), k = 13
        // in slot 13 (bin +1) and k = 24 in slot 24 (bin +12).
        if (values == 24)
          v[static_cast<std::size_t>(k <= 12 ? k - 13 + 12 : k - 12 + 12)] = x;
        else
          v[static_cast<std::size_t>(k)] = x;
      }
      g[static_cast<std::size_t>(r)][static_cast<std::size_t>(s)] = v;
    }
  EXPECT_TRUE(in.at_end()) << file;
  return g;
}

float at(const Groups& g, int r, int s, int idx) {
  return g[static_cast<std::size_t>(r)][static_cast<std::size_t>(s)][static_cast<std::size_t>(idx)];
}

// Signed i,i+3 bin of four points in Angstrom, as the short-range energy bins them.
int signed_bin14(const CaAtom& a, const CaAtom& b, const CaAtom& c, const CaAtom& d) {
  const double u1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, u2[3] = {c.x - b.x, c.y - b.y, c.z - b.z},
               u3[3] = {d.x - c.x, d.y - c.y, d.z - c.z};
  // Triple product (u1 x u2) . u3: its sign gives the handedness of the four points, and a
  // negative value makes the bin negative.
  const double triple = (u1[1] * u2[2] - u1[2] * u2[1]) * u3[0] + (u1[2] * u2[0] - u1[0] * u2[2]) * u3[1] +
                        (u1[0] * u2[1] - u1[1] * u2[0]) * u3[2];
  // Squared i,i+3 distance in lattice units of 0.87 Angstrom, as the lattice chains are scaled.
  const double d2 = ((d.x - a.x) * (d.x - a.x) + (d.y - a.y) * (d.y - a.y) + (d.z - a.z) * (d.z - a.z)) /
                    (0.87 * 0.87);
  // Rounded to the nearest whole squared unit and capped at 300 before converting back to
  // Angstrom.
  const int k = std::min(300, static_cast<int>(std::lround(d2)));
  // Bin is the whole Angstroms plus one, capped at 12. A 5.5 A span gives 30.25 / 0.7569 = 39.97,
  // rounded to 40; sqrt(40) * 0.87 = 5.50, so bin 6.
  const int bin = std::min(12, static_cast<int>(0.87f * std::sqrt(static_cast<float>(k))) + 1);
  return triple < 0 ? -bin : bin;
}

double dist(const CaAtom& a, const CaAtom& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace

// Record counts follow each layout: quasi3 is 6 tables of 22 records (title, header, 20 rows),
// profile3 is 20 types of 92, r13 400 groups of 2, r14 400 of 4, r15 400 of 3, sidechain 2 x 20 x
// 2, contact 2 x 21.
TEST(TableFiles, HaveTheirExactRecordCountsAndEndWithANewline) {
  const std::pair<const char*, int> cases[] = {
      {"contact.comm", 42},  {"profile3.comm", 1840}, {"quasi3.comm", 132}, {"sidechain.comm", 80},
      {"r13.comm", 800},     {"r14.comm", 1600},      {"r14h.comm", 1600},  {"r14e.comm", 1600},
      {"r15.comm", 1200},    {"r15h.comm", 1200},     {"r15e.comm", 1200}};
  testsupport::TmpDir dir;
  tablegen::write_tables(dir.str());
  for (const auto& [file, records] : cases) {
    const std::string text = dir.read(file);
    ASSERT_FALSE(text.empty()) << file;
    EXPECT_EQ(text.back(), '\n') << file;
    // The file written to disk must match table_text byte for byte, so both paths produce the same
    // tables.
    EXPECT_EQ(text, tablegen::table_text(file)) << file;
    EXPECT_EQ(count_records(textio::TextReader(dir.file(file))), records) << file;
  }
  // An unknown table name throws instead of returning an empty text.
  EXPECT_THROW(tablegen::table_text("r16.comm"), std::invalid_argument);
}

// A row is 104 characters: the type name in columns 1-3, a blank in 4, then twenty fields of five
// columns from 5 to 104.
TEST(Quasi3, RowsHaveTwentyFiveWideFieldsAtColumns5To104) {
  auto in = table("quasi3.comm");
  for (int t = 0; t < 6; ++t) {
    in.skip("title");
    in.skip("column header");
    for (int r = 0; r < 20; ++r) {
      const textio::Record rec = in.record("row");
      ASSERT_EQ(rec.text().size(), 104u) << "table " << t << " row " << r;
      EXPECT_EQ(rec.chars(1, 3), tablegen::kTypes[static_cast<std::size_t>(r)]);
      EXPECT_EQ(rec.chars(4, 4), " ");
      for (int c = 0; c < 20; ++c) {
        // Field c spans columns 5 + 5c to 9 + 5c: c = 0 gives 5-9, c = 19 gives 100-104.
        const std::string field = rec.chars(5 + 5 * c, 9 + 5 * c);
        EXPECT_NE(field.find('.'), std::string::npos) << field;
        EXPECT_EQ(field[0], ' ') << "fields are kept apart by a blank: " << rec.text();
      }
    }
  }
  EXPECT_TRUE(in.at_end());
}

// Tables 0-2 hold pair energies and tables 3-5 the contact distances, so distance class cls sits
// at v[2 + cls].
TEST(Quasi3, ContactDistancesAreSymmetricRealisticAndGrowWithSize) {
  auto in = table("quasi3.comm");
  float v[6][20][20];
  for (auto& tab : v) {
    in.skip("title");
    in.skip("column header");
    for (int r = 0; r < 20; ++r) {
      const textio::Record rec = in.record("row");
      for (int c = 0; c < 20; ++c) tab[r][c] = rec.real(5 + 5 * c, 9 + 5 * c, 1, "value");
    }
  }
  for (int cls = 1; cls <= 3; ++cls) {
    const auto& d = v[2 + cls];
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 20; ++c) {
        EXPECT_EQ(d[r][c], d[c][r]) << "class " << cls << " " << r << "," << c;
        EXPECT_GE(d[r][c], 3.5f);
        EXPECT_LE(d[r][c], 8.0f);
        // The 0.051 tolerance covers half a step of the one written decimal plus float error.
        EXPECT_NEAR(d[r][c], tablegen::contact_distance(r, c, cls), 0.051);
      }
    // Distances must grow with side-chain size: GLY < ALA < LEU < TRP, and TRP must reach at least
    // 7 A.
    EXPECT_LT(d[GLY][GLY], d[ALA][ALA]);
    EXPECT_LT(d[ALA][ALA], d[LEU][LEU]);
    EXPECT_LT(d[LEU][LEU], d[TRP][TRP]);
    EXPECT_GE(d[TRP][TRP], 7.0f);
  }
  // Pair energies: hydrophobic pairs attract, like charges repel, opposite charges attract, a
  // hydrophobic residue against a charged one repels.
  const struct {
    int a, b;
    int sign;
  } energies[] = {{LEU, ILE, -1}, {PHE, VAL, -1}, {LEU, LEU, -1}, {CYS, CYS, -1}, {TRP, MET, -1},
                  {LYS, ARG, +1}, {ASP, GLU, +1}, {LYS, LYS, +1}, {ASP, LYS, -1}, {GLU, ARG, -1},
                  {LEU, LYS, +1}, {ILE, ASP, +1}};
  // Energy tables are v[0] to v[2]; messages number them from 1 to match the distance classes.
  for (int cls = 0; cls < 3; ++cls)
    for (const auto& e : energies) {
      const float x = v[cls][e.a][e.b];
      EXPECT_EQ(x, v[cls][e.b][e.a]);
      // The value is reduced to -1, 0 or +1 and compared with the expected sign; since no case
      // expects 0, an exact zero always fails.
      EXPECT_EQ(x < 0.0f ? -1 : x > 0.0f ? 1 : 0, e.sign) << "class " << cls + 1 << " " << e.a << "," << e.b;
      EXPECT_GT(x, -2.0f);
      EXPECT_LT(x, 1.0f);
    }
}

TEST(Profile3, ReadsBackAsTheEnvironmentTableAndFavoursBuriedHydrophobics) {
  auto in = table("profile3.comm");
  // env[t][p][m][a], laid out as the program reads it.
  std::vector<float> env(20 * 9 * 9 * 9);
  // Flat index ((t * 9 + p) * 9 + m) * 9 + a, with a running fastest.
  auto e = [&](int t, int p, int m, int a) -> float& { return env[static_cast<std::size_t>(((t * 9 + p) * 9 + m) * 9 + a)]; };
  for (int t = 0; t < 20; ++t) {
    in.skip("title");
    // Each type is a title, then for each m nine lines and a separator, then a closing separator:
    // 1 + 9 * 10 + 1 = 92 records.
    for (int m = 0; m <= 8; ++m) {
      for (int a = 0; a <= 8; ++a) {
        auto rd = in.free();
        // One line holds the nine p values for one (m, a) pair.
        for (int p = 0; p <= 8; ++p) e(t, p, m, a) = rd.real("env");
      }
      in.skip("separator");
    }
    in.skip("separator");
  }
  EXPECT_TRUE(in.at_end());
  const struct {
    int type;
    bool hydrophobic;
  } cases[] = {{LEU, true}, {ILE, true}, {VAL, true}, {PHE, true}, {MET, true},
               {LYS, false}, {ARG, false}, {ASP, false}, {GLU, false}, {ASN, false}, {GLN, false}};
  for (const auto& c : cases) {
    // Index triples (0,0,0), (1,1,1) and (2,2,3) are compared; hydrophobic types must fall along
    // them and polar types must rise.
    const float exposed = e(c.type, 0, 0, 0), half = e(c.type, 1, 1, 1), buried = e(c.type, 2, 2, 3);
    if (c.hydrophobic) {
      EXPECT_GT(exposed, half) << c.type;
      EXPECT_GT(half, buried) << c.type;
    } else {
      EXPECT_LT(exposed, half) << c.type;
      EXPECT_LT(half, buried) << c.type;
    }
  }
  // Every environment score must lie between -2.5 and 3.0.
  for (float x : env) {
    EXPECT_GE(x, -2.5f);
    EXPECT_LE(x, 3.0f);
  }
}

TEST(LocalTables, FavourHelixAndStrandDistancesHelixAndStrandVariantsMoreStrongly) {
  const Groups g14 = read_groups("r14.comm", 24), h14 = read_groups("r14h.comm", 24), e14 = read_groups("r14e.comm", 24);
  const Groups g15 = read_groups("r15.comm", 16), h15 = read_groups("r15h.comm", 16), e15 = read_groups("r15e.comm", 16);
  // Lowest score in the inclusive range [lo, hi]; on a tie the lower index is kept.
  const auto argmin = [](const std::vector<float>& v, int lo, int hi) {
    int best = lo;
    for (int k = lo; k <= hi; ++k)
      if (v[static_cast<std::size_t>(k)] < v[static_cast<std::size_t>(best)]) best = k;
    return best;
  };
  for (int r = 0; r < 20; ++r)
    for (int s = 0; s < 20; ++s) {
      const auto R = static_cast<std::size_t>(r), S = static_cast<std::size_t>(s);
      // i,i+3 (index = bin + 12): right-handed 5-6 A in a helix, 10-11 A in a strand.
      EXPECT_EQ(argmin(h14[R][S], 0, 24) - 12, 6) << r << "," << s;
      // The strand minimum may be either handedness, so only its size, 11, is checked.
      EXPECT_EQ(std::abs(argmin(e14[R][S], 0, 24) - 12), 11) << r << "," << s;
      EXPECT_LT(at(g14, r, s, 12 + 6), 0.0f);
      // Index 18 is bin +6 and index 6 bin -6.
      EXPECT_LT(at(g14, r, s, 12 + 6), at(g14, r, s, 12 - 6)) << "right-handed helix over its mirror image";
      EXPECT_LT(at(g14, r, s, 12 + 11), 0.0f);
      // The helix and strand variants must go deeper than the general table at their own favoured
      // bin.
      EXPECT_LT(at(h14, r, s, 12 + 6), at(g14, r, s, 12 + 6));
      EXPECT_LT(at(e14, r, s, 12 + 11), at(g14, r, s, 12 + 11));
      // i,i+4 (index = bin): 6-7 A in a helix, 12-14 A in a strand.
      EXPECT_EQ(argmin(h15[R][S], 1, 16), 7) << r << "," << s;
      const int strand_best = argmin(e15[R][S], 1, 16);
      EXPECT_TRUE(strand_best == 13 || strand_best == 14) << strand_best;
      EXPECT_LT(at(g15, r, s, 7), 0.0f);
      EXPECT_LT(at(g15, r, s, 14), 0.0f);
      EXPECT_LT(at(h15, r, s, 7), at(g15, r, s, 7));
      EXPECT_LT(at(e15, r, s, 14), at(g15, r, s, 14));
      // Alpha carbons closer than 3 A are penalised everywhere.
      for (const Groups* t : {&g14, &h14, &e14}) {
        // Bins +3 and -3 cover spans from 2 up to 3 A, since the bin is the whole Angstroms plus
        // one.
        EXPECT_GT(at(*t, r, s, 12 + 3), 1.0f);
        EXPECT_GT(at(*t, r, s, 12 - 3), 1.0f);
      }
      for (const Groups* t : {&g15, &h15, &e15}) EXPECT_GT(at(*t, r, s, 3), 1.0f);
    }
  // Helix formers favour helical scores more than helix breakers.
  EXPECT_LT(at(h14, ALA, LEU, 12 + 6), at(h14, PRO, GLY, 12 + 6));
  EXPECT_LT(at(e15, VAL, ILE, 14), at(e15, ASP, PRO, 14));

  // The ideal geometries land in the favoured bins: a right-handed helix in i,i+3 bin +6 and i,i+4
  // bin 7, a strand in i,i+3 bin 11 and i,i+4 bin 14.
  const auto helix = tablegen::ideal_helix(1, 5), strand = tablegen::ideal_strand(1, 5);
  EXPECT_EQ(signed_bin14(helix[0], helix[1], helix[2], helix[3]), 6);
  // i,i+4 bins use the plain distance without lattice rounding, so bin 7 means 6 <= d < 7.
  EXPECT_EQ(static_cast<int>(dist(helix[0], helix[4])) + 1, 7);
  // Only the size of the strand bin is checked, as the handedness of a straight strand is not
  // fixed.
  EXPECT_EQ(std::abs(signed_bin14(strand[0], strand[1], strand[2], strand[3])), 11);
  EXPECT_EQ(static_cast<int>(dist(strand[0], strand[4])) + 1, 14);
}

// Each group is a title and one record holding the near score and then the far score; the lower
// score is the favoured one.
TEST(R13, HelixFormersFavourTheCloseTripleStrandFormersTheOpenOne) {
  auto in = table("r13.comm");
  float near[20][20], far[20][20];
  for (int r = 0; r < 20; ++r)
    for (int s = 0; s < 20; ++s) {
      in.skip("title");
      auto rd = in.free();
      near[r][s] = rd.real("near");
      far[r][s] = rd.real("far");
    }
  EXPECT_TRUE(in.at_end());
  EXPECT_LT(near[ALA][LEU], far[ALA][LEU]);
  EXPECT_LT(near[GLU][MET], far[GLU][MET]);
  EXPECT_GT(near[VAL][ILE], far[VAL][ILE]);
  EXPECT_GT(near[THR][TYR], far[THR][TYR]);
}

// Each type's group is a title and six values, two offsets of three components each.
TEST(Sidechain, OffsetsHaveRealisticSizesAndCBetaSitsABondAway) {
  auto in = table("sidechain.comm");
  const auto length = [](const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
  float centre[20][6], cbeta[20][6];
  // All twenty centre groups come first, then all twenty C-beta groups.
  for (auto* rows : {centre, cbeta})
    for (int t = 0; t < 20; ++t) {
      in.skip("title");
      auto rd = in.free();
      for (float& x : rows[t]) x = rd.real("displacement");
    }
  EXPECT_TRUE(in.at_end());
  const struct {
    int type;
    float lo, hi;
  } sizes[] = {{GLY, 0.0f, 0.05f}, {ALA, 1.2f, 1.8f}, {SER, 1.5f, 2.2f}, {LEU, 2.2f, 2.9f}, {LYS, 3.0f, 3.8f},
               {ARG, 3.0f, 3.8f},  {TRP, 3.0f, 3.8f}, {TYR, 3.0f, 3.8f}, {PRO, 1.5f, 2.2f}, {GLN, 2.5f, 3.2f}};
  for (const auto& s : sizes)
    for (int half = 0; half < 2; ++half) {
      // Both three-component offsets of every listed type are checked.
      const float len = length(&centre[s.type][3 * half]);
      EXPECT_GE(len, s.lo) << s.type;
      EXPECT_LE(len, s.hi) << s.type;
    }
  for (int t = 0; t < 20; ++t) {
    // 1.53 A is the C-C bond length; both C-beta offsets must match it within 0.01.
    EXPECT_NEAR(length(&cbeta[t][0]), 1.53f, 0.01f);
    EXPECT_NEAR(length(&cbeta[t][3]), 1.53f, 0.01f);
    // Side chains point away from the neighbours (positive bisector component).
    if (t != GLY) {
      // Glycine is skipped because its centre stays on the alpha carbon, with a length under 0.05.
      EXPECT_GT(centre[t][2], 0.0f);
    }
    EXPECT_GT(cbeta[t][2], 0.0f);
  }
}

// A title, 20 labelled mean rows, a second title and 20 standard-deviation rows: 42 records.
TEST(Contact, MeansMatchTheQuasi3DistancesAndDeviationsArePositive) {
  auto in = table("contact.comm");
  in.skip("title");
  float mean[20][20], sd[20][20];
  for (auto* rows : {mean, sd}) {
    // The first title is skipped before the loop, so this skips the second title before the
    // deviations only.
    if (rows == sd) in.skip("title");
    for (int r = 0; r < 20; ++r) {
      auto rd = in.free();
      EXPECT_EQ(rd.chars(3, "label"), tablegen::kTypes[static_cast<std::size_t>(r)]);
      for (float& x : rows[r]) x = rd.real("distance");
    }
  }
  EXPECT_TRUE(in.at_end());
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) {
      EXPECT_EQ(mean[r][c], mean[c][r]);
      // The 0.006 tolerance is tighter than quasi3's 0.051, so the means must agree with class 1
      // of contact_distance to about 0.005.
      EXPECT_NEAR(mean[r][c], tablegen::contact_distance(r, c, 1), 0.006);
      EXPECT_GT(sd[r][c], 0.0f);
      EXPECT_LT(sd[r][c], 2.0f);
    }
}

// ---- Inputs ----

namespace {

// A small target that uses every feature: two sequence blocks, two structures (the second with a
// gap, an RMSD and its index), two restraint blocks.
Target small_target() {
  Target t;
  t.name = "tiny";
  // ACDKLW gives ALA, CYS, ASP, LYS, LEU, TRP, the order checked against res_type below.
  t.residues = tablegen::residues_from_letters("ACDKLW");
  // Codes 1 (coil), 2 (helix) and 4 (strand); a block number of 0 lets the writer number the block
  // by its position.
  t.ss = {{{1, 2, 2, 2, 2, 1}, 0}, {{1, 4, 4, 1, 4, 4}, 0}};
  // The second structure covers residues 6, 1 and 2 only, out of order; its coordinates of
  // +-999.999 fill the eight-column field exactly.
  t.structures = {{tablegen::ideal_helix(1, 6), 0.0, 0},
                  {{{6, -12.5, 3.25, 999.999}, {1, 1.0, 2.0, 3.0}, {2, -999.999, 0.001, -0.5}}, 1.25, 2}};
  // Both restraint blocks have index 0, so they are numbered 1 and 2 when written.
  t.restraints = {{{{1, 5}, {2, 6}}, 0}, {{{3, 6}}, 0}};
  return t;
}

}  // namespace

TEST(Inputs, ReadBackThroughTheProgramsReaders) {
  testsupport::TmpDir dir;
  Target t = small_target();
  tablegen::RunParams& p = t.params;
  // Distinct values everywhere so that a value written into the wrong place shows.
  p.hour_max = 0.25;
  p.random_seed = -3;
  p.ncycle = 11;
  p.N_swap = 3;
  p.N_rep = 9;
  p.iter = 2;
  // Nine weights for moveretio1 members 1 to 8 and 10; member 9 is not written.
  p.move_weights = {1.5, 2, 3, 4, 5, 6, 7, 8, 10};
  p.t_max = 90;
  p.t_min = 1.25;
  p.dmin2 = 13.5;
  p.looks2 = 0.5;
  p.looks3 = 0.75;
  p.end_max = 6;
  p.defoangle = 3.5;
  p.shift0 = 0.4;
  p.angle0 = 0.2;
  p.min_aligned_seg = 3;
  p.bigbond2 = 1;
  p.n_bins = 17;
  p.bin_width = 0.75;
  p.per_bin = 6;
  p.initialinput = 5;
  p.tfirst = 1;
  p.tlast = 2;
  p.ssp = 4;
  p.hba = {1.1, 81, 0.51, 0.31, 0.41, 6.1};
  p.hbb = {1.2, 82, 0.52, 0.32, 0.42, 6.2};
  p.energy5 = 1.3, p.pair1_1 = 1.4, p.shortcom1 = 1.6, p.energy7 = 1.7;
  p.energy6 = 1.8, p.pair1_2 = 1.9;
  p.rec12_unused = 2.1, p.energy2 = 2.2, p.shortcom2 = 2.3, p.shortcom3 = 2.4, p.shortcom4 = 2.6;
  p.energy3 = 2.7, p.energy4 = 2.8, p.distres2 = 2.9;
  p.w_env = 3.1, p.w_co = 3.2, p.w_ncont = 3.3;
  p.weight = 3.4;
  p.ats_hi = 35, p.ats_lo = 3.5;
  p.atts_hi = 36, p.atts_lo = 3.6;
  p.nana1 = 8;
  p.stick1_m1 = 1, p.stick1_m2 = 0.6, p.stick1_m3 = 1, p.stick1_m4 = 0.7;
  p.ltype = 1;
  tablegen::write_example(dir.str(), t);

  auto owner = std::make_unique<torvel::Model>();
  torvel::Model& m = *owner;
  // Fails unless all sixteen files exist in the directory.
  torvel::open_files(m.files, dir.str());  // every one of the sixteen files must be there
  torvel::RunConfig& c = m.cfg;
  torvel::read_in_dd(m.files.in_dd, c);
  // Reaching the end shows the writer wrote no record beyond those read_in_dd consumes.
  EXPECT_TRUE(m.files.in_dd.at_end());
  EXPECT_FLOAT_EQ(c.hour_max, 0.25f);
  EXPECT_EQ(c.random_seed, -3);
  EXPECT_EQ(c.ncycle, 11);
  EXPECT_EQ(c.N_swap, 3);
  EXPECT_EQ(c.N_rep, 9);
  EXPECT_EQ(c.iter, 2);
  const int weight_member[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
  for (std::size_t k = 0; k < 9; ++k)
    EXPECT_FLOAT_EQ(c.moveretio1[static_cast<std::size_t>(weight_member[k])], static_cast<float>(p.move_weights[k]));
  EXPECT_FLOAT_EQ(c.t_max, 90.0f);
  EXPECT_FLOAT_EQ(c.t_min, 1.25f);
  EXPECT_FLOAT_EQ(c.dmin2(), 13.5f);
  EXPECT_FLOAT_EQ(c.looks[2], 0.5f);
  EXPECT_FLOAT_EQ(c.looks[3], 0.75f);
  EXPECT_EQ(c.end_max, 6);
  EXPECT_FLOAT_EQ(c.defoangle, 3.5f);
  EXPECT_FLOAT_EQ(c.shift0, 0.4f);
  EXPECT_FLOAT_EQ(c.angle0, 0.2f);
  EXPECT_EQ(c.min_aligned_seg, 3);
  EXPECT_EQ(c.bigbond[2], 1);
  EXPECT_EQ(c.n_bins, 17);
  EXPECT_FLOAT_EQ(c.bin_width, 0.75f);
  EXPECT_EQ(c.per_bin, 6);
  EXPECT_EQ(c.initialinput, 5);
  EXPECT_EQ(c.tfirst, 1);
  EXPECT_EQ(c.tlast, 2);
  EXPECT_EQ(c.ssp, 4);
  for (std::size_t k = 0; k < 6; ++k) {
    // hba and hbb start at 1 in the config but at 0 in the parameters.
    EXPECT_FLOAT_EQ(c.hba[k + 1], static_cast<float>(p.hba[k]));
    EXPECT_FLOAT_EQ(c.hbb[k + 1], static_cast<float>(p.hbb[k]));
  }
  EXPECT_FLOAT_EQ(c.energy[5], 1.3f);
  EXPECT_FLOAT_EQ(c.pair1[1], 1.4f);
  EXPECT_FLOAT_EQ(c.shortcom[1], 1.6f);
  EXPECT_FLOAT_EQ(c.energy[7], 1.7f);
  EXPECT_FLOAT_EQ(c.energy[6], 1.8f);
  EXPECT_FLOAT_EQ(c.pair1[2], 1.9f);
  EXPECT_FLOAT_EQ(c.energy[2], 2.2f);
  EXPECT_FLOAT_EQ(c.shortcom[2], 2.3f);
  EXPECT_FLOAT_EQ(c.shortcom[3], 2.4f);
  EXPECT_FLOAT_EQ(c.shortcom[4], 2.6f);
  EXPECT_FLOAT_EQ(c.energy[3], 2.7f);
  EXPECT_FLOAT_EQ(c.energy[4], 2.8f);
  EXPECT_FLOAT_EQ(c.distres[2], 2.9f);
  EXPECT_FLOAT_EQ(c.w_env, 3.1f);
  EXPECT_FLOAT_EQ(c.w_co, 3.2f);
  EXPECT_FLOAT_EQ(c.w_ncont, 3.3f);
  EXPECT_FLOAT_EQ(c.weight, 3.4f);
  EXPECT_FLOAT_EQ(c.ats_hi, 35.0f);
  EXPECT_FLOAT_EQ(c.ats_lo, 3.5f);
  // atts_hi is read into atts[1] and atts_lo into atts[0].
  EXPECT_FLOAT_EQ(c.atts[1], 36.0f);
  EXPECT_FLOAT_EQ(c.atts[0], 3.6f);
  EXPECT_EQ(c.nana1, 8);
  EXPECT_EQ(c.stick1.m1, 1);
  EXPECT_FLOAT_EQ(c.stick1.m2, 0.6f);
  EXPECT_EQ(c.stick1.m3, 1);
  EXPECT_FLOAT_EQ(c.stick1.m4, 0.7f);
  EXPECT_EQ(c.ltype, 1);

  // rmsinp and seq.stru through set_common and read_seq: block 1 at start, then the second template.
  torvel::adjust_after_in_dd(c);
  torvel::set_common(m);
  EXPECT_EQ(c.L, 6);
  // The name is padded with blanks to ten characters.
  EXPECT_EQ(c.target_name, "tiny      ");
  torvel::read_seq(m);
  // The first read_seq fills the sequence and block 1; with tmpuse set to 2, the second call reads
  // the second block as the template.
  c.tmpuse = 2;
  torvel::read_seq(m);
  const int types[6] = {ALA, CYS, ASP, LYS, LEU, TRP};
  for (std::size_t i = 1; i <= 6; ++i) {
    EXPECT_EQ(m.seq.res_type[i], types[i - 1]);
    EXPECT_EQ(m.seq.sec_pred[i], t.ss[0].codes[i - 1]);
    EXPECT_EQ(m.seq.sec_tpl[i], t.ss[1].codes[i - 1]);
  }

  // init.dat: the header of each structure (count, RMSD, index), fixed-column records, TER.
  textio::TextReader init(dir.file("init.dat"));
  // init.dat starts with the number of structures; each structure then has a header line of record
  // count, RMSD and index.
  EXPECT_EQ(init.free().integer("count"), 2);
  for (std::size_t s = 0; s < 2; ++s) {
    const auto& st = t.structures[s];
    {
      auto h = init.free();
      EXPECT_EQ(h.integer("records"), static_cast<int>(st.atoms.size()));
      EXPECT_FLOAT_EQ(h.real("rmsd"), static_cast<float>(st.rmsd));
      EXPECT_EQ(h.integer("index"), static_cast<int>(s) + 1);
    }
    for (const CaAtom& a : st.atoms) {
      const textio::Record rec = init.record("atom");
      EXPECT_EQ(rec.text().substr(0, 4), "ATOM");
      EXPECT_EQ(rec.chars(13, 16), " CA ");
      EXPECT_EQ(rec.chars(18, 20), t.residues[static_cast<std::size_t>(a.residue - 1)]);
      EXPECT_EQ(rec.integer(23, 26, "residue"), a.residue);
      // Three decimals in columns 31-38: the 0.0005 tolerance is half the last digit, and -999.999
      // needs all eight columns.
      EXPECT_NEAR(rec.real64(31, 38, 3, "x"), a.x, 0.0005 + 1e-9);
      EXPECT_NEAR(rec.real64(39, 46, 3, "y"), a.y, 0.0005 + 1e-9);
      EXPECT_NEAR(rec.real64(47, 54, 3, "z"), a.z, 0.0005 + 1e-9);
    }
    // Each structure ends with a TER record.
    EXPECT_EQ(init.record("terminator").text(), "TER");
  }
  EXPECT_TRUE(init.at_end());

  // ssdis.dat: header (pairs, index) and the pairs.
  textio::TextReader ss(dir.file("ssdis.dat"));
  for (std::size_t b = 0; b < 2; ++b) {
    {
      auto h = ss.free();
      EXPECT_EQ(h.integer("pairs"), static_cast<int>(t.restraints[b].pairs.size()));
      EXPECT_EQ(h.integer("index"), static_cast<int>(b) + 1);
    }
    for (const auto& [i, j] : t.restraints[b].pairs) {
      auto r = ss.free();
      EXPECT_EQ(r.integer("i"), i);
      EXPECT_EQ(r.integer("j"), j);
    }
  }
  EXPECT_TRUE(ss.at_end());
}

// Explicit numbers override the position: sequence block 3, restraint index 5, structure index 7.
TEST(Inputs, ExplicitBlockNumbersAreWrittenAsGiven) {
  Target t = small_target();
  t.ss[1].number = 3;
  t.restraints[1].index = 5;
  t.structures[1].index = 7;
  auto seq = textio::TextReader::from_text("seq.stru", tablegen::seq_stru_text(t));
  EXPECT_EQ(seq.free().integer("header"), 1);
  for (int i = 0; i < 6; ++i) seq.skip("residue");
  EXPECT_EQ(seq.free().integer("header"), 3);
  const std::string ssdis = tablegen::ssdis_text(t);
  // The second restraint block has one pair and index 5, so its header is these two values in
  // five-column fields.
  EXPECT_NE(ssdis.find("\n    1    5 "), std::string::npos) << ssdis;
  const std::string init = tablegen::init_dat_text(t);
  // The second structure's header: 3 records, RMSD 1.250, index 7.
  EXPECT_NE(init.find("\n    3    1.250    7\n"), std::string::npos) << init;
}

TEST(Inputs, FaultyTargetsAreRefusedNotWrittenWrong) {
  const struct {
    const char* what;
    void (*spoil)(Target&);
  } cases[] = {
      {"blank in the name", [](Target& t) { t.name = "two words"; }},
      {"name over 10 characters", [](Target& t) { t.name = "abcdefghijk"; }},
      {"residue name of two letters", [](Target& t) { t.residues[2] = "AL"; }},
      {"short sequence block", [](Target& t) { t.ss[1].codes.pop_back(); }},
      {"no structure", [](Target& t) { t.structures.clear(); }},
      {"residue 0 in a structure", [](Target& t) { t.structures[1].atoms[0].residue = 0; }},
      {"residue past the chain", [](Target& t) { t.structures[0].atoms[0].residue = 7; }},
      {"restraint past the chain", [](Target& t) { t.restraints[0].pairs.push_back({2, 7}); }},
      {"no restraint block", [](Target& t) { t.restraints.clear(); }},
      {"coordinate too wide for its columns", [](Target& t) { t.structures[1].atoms[0].x = -1000.0; }},
      {"21 partners of one residue", [](Target& t) {
         // The chain is lengthened to 30 with matching sequence blocks, so only the partner count
         // is at fault: residue 1 gets partners 2 to 22, one over twenty.
         t.residues.assign(30, "ALA");
         for (auto& b : t.ss) b.codes.assign(30, 2);
         for (int j = 2; j <= 22; ++j) t.restraints[0].pairs.push_back({1, j});
       }},
  };
  testsupport::TmpDir dir;
  // The unspoilt target is written first, so each later throw comes from its spoil alone.
  ASSERT_NO_THROW(tablegen::write_inputs(dir.str(), small_target()));
  for (const auto& c : cases) {
    Target t = small_target();
    c.spoil(t);
    EXPECT_THROW(tablegen::write_inputs(dir.str(), t), std::invalid_argument) << c.what;
  }
}

// ---- Building targets ----

TEST(Derive, SecondaryStructureAndRestraintsFromIdealGeometry) {
  // A helix of 12 residues: every residue but the two ends is helix.
  auto helix = tablegen::ideal_helix(1, 12);
  // Consecutive alpha carbons of the ideal helix are 3.8 A apart.
  for (std::size_t k = 1; k < helix.size(); ++k) EXPECT_NEAR(dist(helix[k - 1], helix[k]), 3.8, 0.05);
  // The two end residues are coil and the ten inner ones helix.
  EXPECT_EQ(tablegen::assign_secondary(helix, 12), (std::vector<int>{1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1}));
  // Its mirror image is a left-handed helix, which is not taken for one.
  for (auto& a : helix) a.z = -a.z;
  EXPECT_EQ(tablegen::assign_secondary(helix, 12), std::vector<int>(12, 1));

  // A hairpin: two strands of six, 4.8 A apart, joined by two turn residues.
  std::vector<CaAtom> hairpin = tablegen::ideal_strand(1, 6);
  // The second strand is reflected in x, set 4.8 A above the first, and numbered 9 to 14; residues
  // 7 and 8 at x = 18 close the turn.
  for (const CaAtom& a : tablegen::ideal_strand(9, 14)) hairpin.push_back({a.residue, 16.5 - a.x, a.y, 4.8});
  hairpin.push_back({7, 18.0, 0.0, 1.6});
  hairpin.push_back({8, 18.0, 0.0, 3.4});
  const auto codes = tablegen::assign_secondary(hairpin, 14);
  // Only the inner residues 2-5 and 10-13 must be strand; the strand ends are not checked.
  for (int i : {2, 3, 4, 5, 10, 11, 12, 13}) EXPECT_EQ(codes[static_cast<std::size_t>(i - 1)], 4) << i;
  for (int c : codes) EXPECT_NE(c, 2);
  // A lone strand, with no partner beside it, is coil.
  EXPECT_EQ(tablegen::assign_secondary(tablegen::ideal_strand(1, 8), 8), std::vector<int>(8, 1));

  // Restraints pair strand residues across the hairpin, never residues under 4 apart.
  const Target t = tablegen::make_target("hairpin", std::vector<std::string>(14, "VAL"), codes, hairpin);
  const auto& pairs = t.restraints[0].pairs;
  // Residues 3 and 12 lie on opposite strands and must be paired.
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::pair{3, 12}), pairs.end());
  for (const auto& [i, j] : pairs) EXPECT_GE(j - i, 4);
  // A gap in the coordinates leaves its residues coil and out of every pair.
  std::vector<CaAtom> gapped;
  for (const CaAtom& a : tablegen::ideal_helix(1, 16))
    if (a.residue < 7 || a.residue > 9) gapped.push_back(a);
  const auto gcodes = tablegen::assign_secondary(gapped, 16);
  // The residues beside the gap stay coil, and none of 7-9 appears in a pair.
  for (int i = 7; i <= 9; ++i) EXPECT_EQ(gcodes[static_cast<std::size_t>(i - 1)], 1);
  for (const auto& [i, j] : tablegen::restraint_pairs(gapped, gcodes))
    for (int r : {i, j}) EXPECT_TRUE(r < 7 || r > 9) << r;
}

TEST(Derive, RestraintPartnersStopAtTwentyPerResidue) {
  // Thirty residues packed within 7 A of each other (a 3 x 2 x 5 block, 1.5 A apart): each could
  // pair with far more than twenty others.
  std::vector<CaAtom> atoms;
  // A 3 x 2 x 5 grid with 1.5 A spacing; its widest span is sqrt(3^2 + 1.5^2 + 6^2) = 6.87 A,
  // under 7.
  for (int i = 1; i <= 30; ++i) atoms.push_back({i, 1.5 * ((i - 1) % 3), 1.5 * ((i - 1) / 3 % 2), 1.5 * ((i - 1) / 6)});
  const auto pairs = tablegen::restraint_pairs(atoms, std::vector<int>(30, 2));
  // Counts partners per residue number 1 to 30; slot 0 stays unused.
  std::vector<int> n(31, 0);
  for (const auto& [i, j] : pairs) {
    ++n[static_cast<std::size_t>(i)];
    ++n[static_cast<std::size_t>(j)];
  }
  // The largest count is exactly 20: the cap is reached, not exceeded.
  EXPECT_EQ(*std::max_element(n.begin(), n.end()), 20);
  Target t = tablegen::make_target("block", std::vector<std::string>(30, "ALA"), std::vector<int>(30, 2), atoms);
  // The capped pairs must also pass check_target.
  EXPECT_NO_THROW(tablegen::check_target(t));
}

// Only CA atoms of chain A in the first model are read; alternate location B and insertion 5A are
// dropped, HIE becomes HIS, and residues are renumbered from the first, so 4, 5, 8 become 1, 2, 5.
TEST(Derive, PdbAlphaCarbonsOfTheFirstChainModelAndLocation) {
  const std::string pdb =
      "HEADER    test\n"
      "MODEL        1\n"
      "ATOM      1  N   SER A   4       0.000   0.000   0.000  1.00  0.00           N\n"
      "ATOM      2  CA  SER A   4       1.000   2.000   3.000  1.00  0.00           C\n"
      "ATOM      3  CA AHIE A   5       4.000   5.000   6.000  0.50  0.00           C\n"
      "ATOM      4  CA BHIE A   5       9.000   9.000   9.000  0.50  0.00           C\n"
      "ATOM      5  CA  GLY A   5A      8.000   8.000   8.000  1.00  0.00           C\n"
      "ATOM      6  CA  TRP A   8      -7.500   8.250 -99.125  1.00  0.00           C\n"
      "ATOM      7  CA  LEU B   9       0.000   0.000   0.000  1.00  0.00           C\n"
      "ENDMDL\n"
      "MODEL        2\n"
      "ATOM      8  CA  ALA A   9       0.000   0.000   0.000  1.00  0.00           C\n";
  std::vector<std::string> names;
  const auto atoms = tablegen::read_pdb_ca(pdb, names);
  EXPECT_EQ(names, (std::vector<std::string>{"SER", "HIS", "???", "???", "TRP"}));
  ASSERT_EQ(atoms.size(), 3u);
  EXPECT_EQ(atoms[0].residue, 1);
  EXPECT_EQ(atoms[1].residue, 2);
  // Alternate location A is the one kept, at x = 4.
  EXPECT_EQ(atoms[1].x, 4.0);
  EXPECT_EQ(atoms[2].residue, 5);
  EXPECT_EQ(atoms[2].z, -99.125);
  // A text without CA atoms throws.
  EXPECT_THROW(tablegen::read_pdb_ca("HEADER only\n", names), std::invalid_argument);
}

// villin has all 35 residues placed; il2 has 130 residues but 126 atoms, with residues 76 to 79
// missing.
TEST(Examples, TargetsAgreeWithTheRuleTheyWereDerivedBy) {
  const struct {
    Target t;
    int length, atoms;
    std::vector<int> gap;
  } cases[] = {{tablegen::villin(), 35, 35, {}}, {tablegen::il2(), 130, 126, {76, 77, 78, 79}}};
  for (const auto& c : cases) {
    const Target& t = c.t;
    SCOPED_TRACE(t.name);
    EXPECT_NO_THROW(tablegen::check_target(t));
    EXPECT_EQ(t.length(), c.length);
    ASSERT_EQ(t.structures.size(), 1u);
    const auto& atoms = t.structures[0].atoms;
    EXPECT_EQ(static_cast<int>(atoms.size()), c.atoms);
    for (const CaAtom& a : atoms)
      EXPECT_EQ(std::count(c.gap.begin(), c.gap.end(), a.residue), 0) << a.residue;
    // Only numerically consecutive residues are checked for a 3.8 A bond, so the il2 gap is
    // skipped.
    for (std::size_t k = 1; k < atoms.size(); ++k)
      if (atoms[k].residue == atoms[k - 1].residue + 1) {
        EXPECT_NEAR(dist(atoms[k - 1], atoms[k]), 3.8, 0.2);
      }
    ASSERT_EQ(t.ss.size(), 1u);
    // The stored codes and pairs must equal what assign_secondary and restraint_pairs compute from
    // the atoms.
    EXPECT_EQ(tablegen::assign_secondary(atoms, t.length()), t.ss[0].codes);
    ASSERT_EQ(t.restraints.size(), 1u);
    EXPECT_EQ(tablegen::restraint_pairs(atoms, t.ss[0].codes), t.restraints[0].pairs);
    EXPECT_FALSE(t.restraints[0].pairs.empty());
    // Every residue name must map to a code and back to the same name.
    for (const auto& r : t.residues) EXPECT_EQ(torvel::kResidueNames[static_cast<std::size_t>(torvel::residue_code(r))], r);
  }
  // Villin headpiece: three helices.
  const auto& v = cases[0].t.ss[0].codes;
  int helices = 0;
  // Counts helix starts: a helix code whose predecessor is not helix.
  for (std::size_t i = 0; i < v.size(); ++i) helices += v[i] == 2 && (i == 0 || v[i - 1] != 2);
  EXPECT_EQ(helices, 3);
  EXPECT_EQ(cases[0].t.name, "villin");
  EXPECT_EQ(cases[0].t.params.N_rep, 12);
  EXPECT_EQ(cases[0].t.params.initialinput, 1);
}

// The examples' inputs; their tables are counted on structures (ShippedTables in structures_test).
TEST(Examples, CommittedInputsAreWhatTheGeneratorWrites) {
  const struct {
    const char* dir;
    Target t;
  } cases[] = {{"villin", tablegen::villin()}, {"il2", tablegen::il2()}};
  for (const auto& c : cases) {
    const std::string base = std::string(TORVEL_SOURCE_DIR) + "/examples/" + c.dir + "/";
    const auto read = [&](const char* f) {
      // Read in binary so the comparison is byte for byte, line endings included.
      std::ifstream in(base + f, std::ios::binary);
      // A missing file is flagged, and the comparison then runs against an empty text.
      EXPECT_TRUE(in.good()) << base + f;
      std::ostringstream ss;
      ss << in.rdbuf();
      return ss.str();
    };
    EXPECT_EQ(read("rmsinp"), tablegen::rmsinp_text(c.t)) << c.dir;
    EXPECT_EQ(read("seq.stru"), tablegen::seq_stru_text(c.t)) << c.dir;
    EXPECT_EQ(read("init.dat"), tablegen::init_dat_text(c.t)) << c.dir;
    EXPECT_EQ(read("ssdis.dat"), tablegen::ssdis_text(c.t)) << c.dir;
    EXPECT_EQ(read("in.dd"), tablegen::in_dd_text(c.t.params)) << c.dir;
  }
}

// A weight named by in.dd record and value (as the energy fit and tools/fitted_weights.h name it)
// is the value the in.dd writer puts at that place, and the one torvel reads into the member the
// energy's list of weighted terms names for it (the reference terms of record 19 are not fitted).
TEST(InDdWeight, RecordAndValueNameTheValueWrittenThere) {
  tablegen::RunParams p;
  // The first two places are hydrogen-bond bounds, checked through hba[6] and hbb[4] below.
  std::vector<std::pair<int, int>> places = {{8, 6}, {9, 4}};  // hydrogen-bond bounds, not weights
  for (const torvel::WeightedTerm& t : torvel::kWeightedTerms)
    if (t.record != 19) places.emplace_back(t.record, t.value);
  double v = 0.25;
  // Each place gets a distinct value 0.75, 1.25, ...; the checks below replay the same sequence,
  // so both loops must visit the places in the same order.
  for (const auto& [r, k] : places) tablegen::in_dd_weight(p, r, k) = (v += 0.5);
  testsupport::TmpDir dir;
  dir.write("in.dd", tablegen::in_dd_text(p));
  textio::TextReader in(dir.file("in.dd"));
  torvel::RunConfig c;
  torvel::read_in_dd(in, c);
  v = 0.25;
  EXPECT_FLOAT_EQ(c.hba[6], static_cast<float>(v += 0.5));
  EXPECT_FLOAT_EQ(c.hbb[4], static_cast<float>(v += 0.5));
  // Starts at 2 because the two bounds were checked directly above.
  for (std::size_t k = 2; k < places.size(); ++k)
    EXPECT_FLOAT_EQ(torvel::term_weight(c, places[k].first, places[k].second), static_cast<float>(v += 0.5))
        << places[k].first << "." << places[k].second;
  // Record and value pairs that are not weights throw instead of returning a reference.
  for (const auto& [r, k] : std::vector<std::pair<int, int>>{{7, 1}, {10, 5}, {12, 0}, {15, 2}, {16, 1}})
    EXPECT_THROW(tablegen::in_dd_weight(p, r, k), std::invalid_argument) << r << "." << k;
}
