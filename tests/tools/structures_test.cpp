// Tables from structure statistics: the Boltzmann inversion of hand-made counts, the side-chain fit
// on chains with planted offsets, the written files read back by the program's own readers,
// determinism, the set reader, the held-out homologues, and the shipped tables as the builder's
// output of the repository's set.
#include "tools/structures.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/run_text.h"
#include "tests/support/tmpdir.h"
#include "tools/tablegen.h"
#include "torvel/energy/tables.h"
#include "torvel/lattice/lattice.h"
#include "torvel/run/files.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/run/setup.h"

namespace {

using testsupport::lines_of;

using tablegen::Counts;
using tablegen::SetChain;
using tablegen::SetResidue;

constexpr int ALA = 1, LEU = 11;

// Field q (column type) of a quasi3.comm row, as written.
std::string quasi_field(const std::string& row, int q) { return row.substr(static_cast<std::size_t>(4 + 5 * q), 5); }

std::vector<double> numbers(const std::string& l) {
  std::istringstream in(l);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

TEST(StructureTables, CountsAreInvertedAsWorkedOutByHand) {
  Counts cn;
  // Parallel contacts, each counted in both orders: ALA-ALA 45 contacts, ALA-LEU 10, LEU-LEU 45.
  // Ends: 100 ALA and 100 LEU of 200, so every ordered pair expects 200 * 0.5 * 0.5 = 50.
  // ALA-ALA: -ln((90 + 5) / (50 + 5)) = -0.547; ALA-LEU: -ln((10 + 5) / (50 + 5)) = +1.299.
  cn.n_pair[static_cast<std::size_t>(ALA * 20 + ALA)] = 90;
  cn.n_pair[static_cast<std::size_t>(ALA * 20 + LEU)] = 10;
  cn.n_pair[static_cast<std::size_t>(LEU * 20 + ALA)] = 10;
  cn.n_pair[static_cast<std::size_t>(LEU * 20 + LEU)] = 90;
  // Environment: 100 ALA, 95 of them without contacts; 100 residues of other types, 5 without
  // contacts. Expected ALA without contacts: 100 * 100 / 200 = 50; -ln((95 + 5) / (50 + 5)) = -0.598.
  cn.n_type[ALA] = 100;
  cn.n_type[LEU] = 100;
  cn.n_all = 200;
  cn.env_cell[static_cast<std::size_t>(ALA * 729)] = 95;
  cn.env_all[0] = 100;
  // Helix i,i+4 quintuples ALA.ALA: 95 in bin 7, 5 in bin 8, where random walks put 10 % each:
  // -ln(100 / 15) = -1.897 and -ln(10 / 15) = +0.405. The same counts in the strand table are
  // written at two thirds (the reader multiplies them by 1.5): -1.265.
  cn.p15[7] = 0.1;
  cn.p15[8] = 0.1;
  cn.c15[Counts::i15(1, ALA, ALA, 7)] = 95;
  cn.c15[Counts::i15(1, ALA, ALA, 8)] = 5;
  cn.c15[Counts::i15(2, ALA, ALA, 7)] = 95;
  cn.c15[Counts::i15(2, ALA, ALA, 8)] = 5;
  // i,i+2 triples LEU..ALA: 30 close, 70 open, where walks are close 40 % of the time; the reader
  // doubles the scores, so the file holds half: -ln(35 / 45) / 2 = +0.126, -ln(75 / 65) / 2 = -0.072.
  cn.near13 = 0.4;
  cn.c13[static_cast<std::size_t>(LEU * 20 + ALA) * 2] = 30;
  cn.c13[static_cast<std::size_t>(LEU * 20 + ALA) * 2 + 1] = 70;

  const auto files = tablegen::tables_from_counts(cn);
  ASSERT_EQ(files.size(), 11u);
  const auto q = lines_of(files.at("quasi3.comm"));
  EXPECT_EQ(quasi_field(q[2 + ALA], ALA), " -0.5");
  EXPECT_EQ(quasi_field(q[2 + ALA], LEU), "  1.3");
  EXPECT_EQ(quasi_field(q[2 + LEU], ALA), "  1.3");
  EXPECT_EQ(quasi_field(q[2 + LEU], LEU), " -0.5");
  EXPECT_EQ(quasi_field(q[2 + ALA], 0), "  0.0");  // nothing seen, nothing expected

  const auto p = lines_of(files.at("profile3.comm"));
  // Type ALA starts at record 92; its title, then (perpendicular 0, antiparallel 0): parallel 0..8.
  EXPECT_DOUBLE_EQ(numbers(p[92 + 1])[0], -0.60);

  const auto h = lines_of(files.at("r15h.comm"));
  const std::size_t g = static_cast<std::size_t>(ALA * 20 + ALA) * 3;  // title + 2 records per group
  const auto bins = numbers(h[g + 1] + " " + h[g + 2]);
  ASSERT_EQ(bins.size(), 16u);
  EXPECT_DOUBLE_EQ(bins[6], -1.90);
  EXPECT_DOUBLE_EQ(bins[7], 0.41);
  EXPECT_DOUBLE_EQ(bins[0], 0.0);
  const auto e = lines_of(files.at("r15e.comm"));
  EXPECT_DOUBLE_EQ(numbers(e[g + 1])[6], -1.26);

  const auto t = lines_of(files.at("r13.comm"));
  const auto v = numbers(t[static_cast<std::size_t>(LEU * 20 + ALA) * 2 + 1]);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_DOUBLE_EQ(v[0], 0.13);
  EXPECT_DOUBLE_EQ(v[1], -0.07);
}

// ---- Synthetic chains on the lattice ----

struct LatticeLab {
  torvel::Lattice lat;
  torvel::Tables tab;
  LatticeLab() {
    torvel::Files files;  // out.d not open
    torvel::set_lattice_kind(lat, 2);
    torvel::prepare_vectors(lat, files);
    torvel::prepare_neighbors(lat);
    torvel::prepare_frames(tab, lat);
  }
};

const LatticeLab& lab() {
  static const LatticeLab l;
  return l;
}

// Planted side-chain centre and C-beta offsets, Angstrom, by type and angle class.
std::array<double, 3> planted_sg(int t, int w) {
  return w == 0 ? std::array<double, 3>{0.2 + 0.01 * t, -1.0 - 0.02 * t, 1.2 + 0.03 * t}
                : std::array<double, 3>{0.1 - 0.005 * t, -0.7 - 0.01 * t, 1.5 + 0.02 * t};
}
std::array<double, 3> planted_cb(int t, int w) {
  return w == 0 ? std::array<double, 3>{0.25, -1.1, 1.0 + 0.001 * t} : std::array<double, 3>{0.1, -0.75, 1.3 + 0.001 * t};
}

// Chains that lie exactly on lattice points (self-avoiding walks of allowed bond pairs, residues
// three or more apart at least 12 squared units apart), their side chains placed by the planted
// offsets in the lattice frame of every residue; DSSP codes in runs of helix, strand and coil.
std::vector<SetChain> synthetic_set(int n_chains, int length) {
  const torvel::Lattice& lat = lab().lat;
  std::uint64_t s = 12345;
  const auto rnd = [&](int n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((s >> 33) % static_cast<std::uint64_t>(n));
  };
  std::vector<SetChain> out;
  for (int c = 0; c < n_chains; ++c) {
    std::vector<std::array<int, 3>> p(1, {100 * c, 0, 0});
    std::vector<int> v(1, 0);
    while (static_cast<int>(p.size()) < length) {
      bool placed = false;
      for (int attempt = 0; attempt < 200 && !placed; ++attempt) {
        const int k = 1 + rnd(lat.nwmax1);
        if (v.size() > 1 && !lat.logica(v.back(), k)) continue;
        const std::array<int, 3> q = {p.back()[0] + lat.vx[static_cast<std::size_t>(k)],
                                      p.back()[1] + lat.vy[static_cast<std::size_t>(k)],
                                      p.back()[2] + lat.vz[static_cast<std::size_t>(k)]};
        bool clear = true;
        for (std::size_t j = 0; j + 2 < p.size(); ++j) {
          const int dx = q[0] - p[j][0], dy = q[1] - p[j][1], dz = q[2] - p[j][2];
          clear = clear && dx * dx + dy * dy + dz * dz >= 12;
        }
        if (!clear) continue;
        p.push_back(q);
        v.push_back(k);
        placed = true;
      }
      if (!placed) {  // dead end: start the chain again
        p.resize(1);
        v.resize(1);
      }
    }
    SetChain ch;
    ch.id = "syn" + std::to_string(c) + "_A";
    for (int i = 0; i < length; ++i) {
      SetResidue r;
      r.type = 1 + (i * 7 + c) % 19;
      r.dssp = "HHHHHHHEEEEE---"[(i + c) % 15];
      for (std::size_t k = 0; k < 3; ++k) r.ca[k] = 0.87 * p[static_cast<std::size_t>(i)][k];
      r.n = r.c = r.o = r.ca;
      // Interior residues get the frame of their two bonds; the ends get none that the fit uses.
      if (i > 0 && i + 1 < length) {
        const torvel::SideFrame f = lab().tab.frame(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(i + 1)]);
        const auto sg = planted_sg(r.type, f.wide), cb = planted_cb(r.type, f.wide);
        for (std::size_t k = 0; k < 3; ++k) {
          r.sc[k] = r.ca[k] + sg[0] * f.s[k] + sg[1] * f.h[k] + sg[2] * f.d[k];
          r.cb[k] = r.ca[k] + cb[0] * f.s[k] + cb[1] * f.h[k] + cb[2] * f.d[k];
        }
        r.has_sc = r.has_cb = true;
      }
      ch.res.push_back(r);
    }
    out.push_back(ch);
  }
  return out;
}

const std::vector<SetChain>& small_set() {
  static const std::vector<SetChain> set = synthetic_set(12, 80);
  return set;
}

TEST(StructureTables, SideChainFitRecoversPlantedOffsets) {
  tablegen::BuildStats st;
  const Counts cn = tablegen::count_tables(small_set(), &st);
  EXPECT_EQ(st.placed, 12 * 80);
  EXPECT_LT(st.lattice_rmsd, 1e-4);  // the growth finds the lattice chain itself
  for (int t = 1; t < 20; ++t)
    for (int w = 0; w < 2; ++w)
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(cn.sg[static_cast<std::size_t>(t)][static_cast<std::size_t>(w)][k], planted_sg(t, w)[k], 1e-5)
            << "type " << t << " class " << w;
        EXPECT_NEAR(cn.cb[static_cast<std::size_t>(t)][static_cast<std::size_t>(w)][k], planted_cb(t, w)[k], 1e-5);
      }
  // Glycine (absent here) stays on the alpha carbon.
  EXPECT_EQ(cn.sg[0][0][1], 0.0);
}

TEST(StructureTables, WrittenFilesReadBackThroughTheProgramsReaders) {
  const auto files = tablegen::build_tables(small_set());
  testsupport::TmpDir dir;
  for (const auto& [name, text] : files) dir.write(name, text);
  tablegen::write_inputs(dir.str(), tablegen::villin());
  auto m = std::make_unique<torvel::Model>();
  ASSERT_NO_THROW(torvel::run_setup(*m, dir.str()));
  // The side-chain offsets the program holds are the planted ones, to the three written decimals.
  for (int w = 0; w < 2; ++w)
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(m->tab.beta[LEU].sg[static_cast<std::size_t>(w)][k], planted_sg(LEU, w)[k], 0.0005);
  // Pair energies and contact bounds as written: the quasi3 field of row LEU, column ALA.
  const auto q = lines_of(files.at("quasi3.comm"));
  EXPECT_FLOAT_EQ(m->tab.pmf(LEU, ALA, torvel::kParallel), std::stof(quasi_field(q[2 + LEU], ALA)));
  const float d = std::stof(quasi_field(q[3 * 22 + 2 + LEU], ALA));
  EXPECT_FLOAT_EQ(m->tab.dhi2(LEU, ALA, torvel::kParallel), (d * 1.3448275f) * (d * 1.3448275f));
  EXPECT_GT(d, 3.0f);
  // Villin's per-position i,i+4 scores come from the tables that were written.
  EXPECT_EQ(m->tab.e15_data.size(), static_cast<std::size_t>(36 * 16));
}

TEST(StructureTables, TwoBuildsGiveByteIdenticalFiles) {
  const auto a = tablegen::build_tables(small_set());
  const auto b = tablegen::build_tables(small_set());
  EXPECT_EQ(a, b);
}

// A scale multiplies the energies of its table alone (the cap applies before it, the rounding after):
// every other file and block is unchanged, and the contact distances are not energies.
TEST(StructureTables, AScaleMultipliesItsTableAndNothingElse) {
  const Counts cn = tablegen::count_tables(small_set());
  tablegen::TableScales sc;
  sc.scale = {{"quasi3.comm:perpendicular", 2.0}, {"r14h.comm", 0.5}, {"profile3.comm", 1.5}};
  const auto plain = tablegen::tables_from_counts(cn);
  const auto scaled = tablegen::tables_from_counts(cn, sc);
  for (const auto& [name, text] : plain) {
    if (name != "quasi3.comm" && name != "r14h.comm" && name != "profile3.comm") {
      EXPECT_EQ(scaled.at(name), text) << name;
    }
  }
  const struct {
    const char* file;
    std::size_t first, last;  // lines whose numbers scale
    double scale, half_step;  // factor, half the last written digit
  } cases[] = {{"quasi3.comm", 22 + 2, 22 + 21, 2.0, 0.05}, {"r14h.comm", 0, 1599, 0.5, 0.005},
               {"profile3.comm", 0, 4000, 1.5, 0.005}};
  for (const auto& c : cases) {
    const auto a = lines_of(plain.at(c.file)), b = lines_of(scaled.at(c.file));
    ASSERT_EQ(a.size(), b.size()) << c.file;
    int changed = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const bool words = a[k].find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") != std::string::npos;
      if (k < c.first || k > c.last || (words && std::string(c.file) != "quasi3.comm")) {
        EXPECT_EQ(b[k], a[k]) << c.file << " line " << k + 1;
        continue;
      }
      const auto x = numbers(a[k].substr(std::string(c.file) == "quasi3.comm" ? 4 : 0));
      const auto y = numbers(b[k].substr(std::string(c.file) == "quasi3.comm" ? 4 : 0));
      ASSERT_EQ(x.size(), y.size()) << c.file << " line " << k + 1;
      for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(y[i], c.scale * x[i], c.half_step * (1.0 + c.scale) + 1e-9) << c.file << " line " << k + 1;
        changed += y[i] != x[i];
      }
    }
    EXPECT_GT(changed, 0) << c.file;
  }
}

TEST(StructureTables, ScalesAreReadByTableNameAndAFaultNamesItsLine) {
  testsupport::TmpDir dir;
  dir.write("s", "# depth of the tables\nr14h.comm 0.8\n\nquasi3.comm:parallel   1.25\n");
  const auto sc = tablegen::read_scales(dir.file("s"));
  EXPECT_EQ(sc.of("r14h.comm"), 0.8);
  EXPECT_EQ(sc.of("quasi3.comm:parallel"), 1.25);
  EXPECT_EQ(sc.of("r15.comm"), 1.0);
  const struct {
    const char* text;
    const char* named;
  } bad[] = {{"r14h.comm 0.8\nr16.comm 1\n", ":2:"},       {"r14h.comm 0.8\nr14h.comm 1\n", ":2:"},
             {"quasi3.comm 1\n", ":1:"},                    {"r13.comm 0\n", ":1:"},
             {"r13.comm -1\n", ":1:"},                      {"r13.comm\n", ":1:"},
             {"r13.comm 1 2\n", ":1:"},                     {"r13.comm 1x\n", ":1:"}};
  for (const auto& c : bad) {
    dir.write("s", c.text);
    try {
      (void)tablegen::read_scales(dir.file("s"));
      ADD_FAILURE() << c.text << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(dir.file("s") + c.named), std::string::npos) << e.what();
    }
  }
}

TEST(StructureSet, ReadsChainsAndNamesTheLineOfAFault) {
  const std::string good =
      "# 1abc A 2\n"
      "1 5 ALA H 0 0 0 0 1 0 0 2 0 0 3 0 0 1.5 1 0 1.6 1.2 0\n"
      "2 6 GLY - 1 3 0 0 4 0 0 5 0 0 6 0 0 . . . . . .\n";
  std::istringstream in(good);
  const auto set = tablegen::read_set(in, "set");
  ASSERT_EQ(set.size(), 1u);
  ASSERT_EQ(set[0].res.size(), 2u);
  EXPECT_EQ(set[0].id, "1abc_A");
  EXPECT_EQ(set[0].res[0].type, ALA);
  EXPECT_EQ(set[0].res[0].ca[0], 1.0);
  EXPECT_TRUE(set[0].res[0].has_sc);
  EXPECT_FALSE(set[0].res[1].has_cb);
  EXPECT_TRUE(set[0].res[1].brk);
  EXPECT_EQ(tablegen::ss_code('H'), 2);
  EXPECT_EQ(tablegen::ss_code('G'), 1);
  EXPECT_EQ(tablegen::ss_code('E'), 4);

  const struct {
    std::string text, where;
  } cases[] = {
      {"1 5 ALA H 0 0 0 0 1 0 0 2 0 0 3 0 0 . . . . . .\n", "set:1:"},                 // residue before a header
      {"# 1abc A 1\n1 5 XYZ H 0 0 0 0 1 0 0 2 0 0 3 0 0 . . . . . .\n", "set:2:"},     // unknown residue
      {"# 1abc A 1\n1 5 ALA H 0 0 0 0 1 0 0 2 0 0 3 x 0 . . . . . .\n", "set:2:"},     // bad coordinate
      {"# 1abc A 1\n1 5 ALA H 0 0 0 0 1 0 0 2 0 0 3 0 0 . . .\n", "set:2:"},           // atom missing
      {"# 1abc A 2\n1 5 ALA H 0 0 0 0 1 0 0 2 0 0 3 0 0 . . . . . .\n", "header says 2"},  // short chain
      {"# 1abc A\n", "set:1:"},                                                         // header count
  };
  for (const auto& c : cases) {
    std::istringstream bad(c.text);
    try {
      (void)tablegen::read_set(bad, "set");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
    }
  }
}

TEST(StructureSet, HomologuesOfHeldOutChainsAreHeldOutToo) {
  const auto make = [](const std::string& id, const std::vector<int>& types) {
    SetChain c;
    c.id = id;
    for (int t : types) {
      SetResidue r;
      r.type = t;
      c.res.push_back(r);
    }
    return c;
  };
  std::vector<int> a, mutant, other;
  for (int i = 0; i < 60; ++i) {
    a.push_back((i * 7 + 3) % 20);
    mutant.push_back(i % 6 == 0 ? (i * 7 + 4) % 20 : (i * 7 + 3) % 20);  // every sixth residue changed
    other.push_back((i * 11 + i / 5) % 20);
  }
  const std::vector<SetChain> set = {make("a_A", a), make("m_A", mutant), make("o_A", other)};
  EXPECT_EQ(tablegen::held_out(set, {"a_A"}), (std::set<std::string>{"a_A", "m_A"}));
  EXPECT_EQ(tablegen::held_out(set, {}), std::set<std::string>{});
}

// The tables of the bundled examples are what the builder writes from the repository's copy of the
// set, less the chains of data/holdout.txt, with the table scales of data/table_scales.txt.
TEST(ShippedTables, AreTheBuildersOutputOfTheRepositorysSet) {
  const std::string root = TORVEL_SOURCE_DIR;
  const auto all = tablegen::read_set_file(root + "/data/structures.tsv.xz");
  ASSERT_EQ(all.size(), 2336u);
  const auto out = tablegen::held_out(all, tablegen::read_hold_out(root + "/data/holdout.txt"));
  std::vector<SetChain> kept;
  for (const auto& c : all)
    if (!out.count(c.id)) kept.push_back(c);
  const auto files = tablegen::build_tables(kept, nullptr, tablegen::read_scales(root + "/data/table_scales.txt"));
  for (const char* dir : {"villin", "il2"})
    for (const char* f : tablegen::kTableFiles) {
      std::ifstream in(root + "/examples/" + dir + "/" + f, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      EXPECT_TRUE(ss.str() == files.at(f))
          << dir << "/" << f << ": rerun make_tables --from-structures data/structures.tsv.xz data/holdout.txt "
          << "examples/villin examples/il2 --scales data/table_scales.txt";
    }
}

}  // namespace
