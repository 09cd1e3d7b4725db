// make_tables: writes the suite's potential tables, regenerates the bundled examples, or derives
// the source of an example target from a PDB structure.
#include <algorithm>   // std::remove
#include <cstdio>      // std::printf, std::fprintf
#include <exception>   // std::exception
#include <filesystem>  // std::filesystem::create_directories
#include <fstream>     // std::ifstream
#include <sstream>     // std::ostringstream
#include <string>      // std::string

#include "tools/structures.h"
#include "tools/tablegen.h"

namespace {

// The message goes to stderr with exit status 2 for a malformed command line. main returns 1 when
// a mode throws.
int usage() {
  std::fprintf(stderr,
               "usage: make_tables DIR                 write the eleven synthetic table files into DIR\n"
               "       make_tables --from-structures SET HOLDOUT DIR... [--scales FILE]\n"
               "                                       write the eleven table files counted on the chains of\n"
               "                                       SET (.xz read through xz), less those of HOLDOUT ('-':\n"
               "                                       none) and their homologues, into every DIR; FILE gives\n"
               "                                       the depth of each table (data/table_scales.txt)\n"
               "       make_tables --examples DIR      write the five inputs of DIR/villin and DIR/il2\n"
               "       make_tables --target WHO DIR [--extended]\n"
               "                                       write the five inputs of a benchmark run and native.ca\n"
               "                                       into DIR; WHO is villin, il2 or SET:ID (a chain of a set);\n"
               "                                       --extended places only the first and last three residues\n"
               "       make_tables --derive NAME PDB   print the example data derived from a PDB file\n");
  return 2;
}

// The file is read whole in binary mode. A file that cannot be opened throws, and main reports it.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One-letter code of a residue name, '?' for a name outside the table.
char letter(const std::string& name) {
  // This is the inverse of residues_from_letters: kLetters[k] stands for kTypes[k].
  static constexpr const char* kLetters = "GASCVTIPMDNLKEQRHFYW";
  for (std::size_t k = 0; k < tablegen::kTypes.size(); ++k)
    if (name == tablegen::kTypes[k]) return kLetters[k];
  return '?';
}

// Prints the arrays that an example target is built from (tools/examples.cpp); residues missing
// from the structure show as '?' in the sequence and are filled in by hand.
void derive(const std::string& name, const std::string& pdb_path) {
  std::vector<std::string> names;
  const auto atoms = tablegen::read_pdb_ca(slurp(pdb_path), names);
  const int L = static_cast<int>(names.size());
  const auto codes = tablegen::assign_secondary(atoms, L);
  const auto pairs = tablegen::restraint_pairs(atoms, codes);
  std::string seq, ss;
  for (const auto& n : names) seq += letter(n);
  for (int c : codes) ss += static_cast<char>('0' + c);
  std::printf("// %s: %d residues, %zu with coordinates.\n", name.c_str(), L, atoms.size());
  std::printf("constexpr std::string_view k%sSequence = \"%s\";\n", name.c_str(), seq.c_str());
  std::printf("constexpr std::string_view k%sSecondary = \"%s\";\n", name.c_str(), ss.c_str());
  std::printf("constexpr CaAtom k%sCa[] = {", name.c_str());
  // Atoms are printed three per line and pairs ten per line. Each line break comes before the
  // element whose index is a multiple of the count.
  for (std::size_t k = 0; k < atoms.size(); ++k)
    std::printf("%s{%d, %.3f, %.3f, %.3f},", k % 3 == 0 ? "\n    " : " ", atoms[k].residue, atoms[k].x, atoms[k].y,
                atoms[k].z);
  std::printf("};\nconstexpr std::pair<int, int> k%sPairs[] = {", name.c_str());
  for (std::size_t k = 0; k < pairs.size(); ++k)
    std::printf("%s{%d, %d},", k % 10 == 0 ? "\n    " : " ", pairs[k].first, pairs[k].second);
  std::printf("};\n");
}

// Counts the tables on the set less the held-out chains and writes them into every directory.
void from_structures(const std::string& set, const std::string& holdout, const std::vector<std::string>& dirs,
                     const tablegen::TableScales& scales) {
  // Every named hold-out must be in the set, otherwise this throws before any counting. "-" means
  // none.
  const auto all = tablegen::read_set_file(set);
  const std::set<std::string> named = holdout == "-" ? std::set<std::string>{} : tablegen::read_hold_out(holdout);
  for (const auto& id : named) {
    bool found = false;
    for (const auto& c : all) found = found || c.id == id;
    if (!found) throw std::runtime_error("held-out chain " + id + " is not in " + set);
  }
  // held_out adds the homologues of the named chains. kept keeps the remaining chains in set-file
  // order.
  const std::set<std::string> out = tablegen::held_out(all, named);
  std::vector<tablegen::SetChain> kept;
  for (const auto& c : all)
    if (!out.count(c.id)) kept.push_back(c);
  tablegen::BuildStats st;
  const auto files = tablegen::build_tables(kept, &st, scales);
  // The same texts are written into every directory, and missing directories are created first.
  for (const auto& dir : dirs) {
    std::filesystem::create_directories(dir);
    for (const auto& [name, text] : files) tablegen::write_text(dir + "/" + name, text);
  }
  // out.size() - named.size() counts the homologues. This holds because the check above puts every
  // named chain into out.
  std::fprintf(stderr,
               "%zu chains read, %zu held out (%zu named, %zu sharing their 3-mers); %d chains, %d residues used, %d placed "
               "on the lattice (%.2f A rmsd), %d segments dropped; contact distance %.3f x median, %.3f contacts per "
               "residue, %.3f of them inside the lower bound\n",
               all.size(), out.size(), named.size(), out.size() - named.size(), st.chains, st.residues, st.placed,
               st.lattice_rmsd, st.dropped_segments, st.contact_scale, st.contacts_per_residue, st.clash_fraction);
  for (const auto& id : out)
    if (!named.count(id)) std::fprintf(stderr, "homologue held out: %s\n", id.c_str());
}

// The inputs of a benchmark run: the native trace as the starting structure (or only its first and
// last three residues), the secondary structure of the native (the set's DSSP codes; the examples'
// own codes) and the restraints between its helix and strand residues; native.ca holds the native
// alpha carbons ("residue x y z", Angstrom) for scoring the run.
void target_dir(const std::string& who, const std::string& dir, bool extended) {
  // villin and il2 are built in. Any other WHO is split at its last colon, so
  // "data/set.txt:1abc_A" reads set "data/set.txt" and chain "1abc_A". If an id repeats, the last
  // match is used.
  tablegen::Target t;
  if (who == "villin") {
    t = tablegen::villin();
  } else if (who == "il2") {
    t = tablegen::il2();
  } else {
    const auto colon = who.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("target " + who + ": villin, il2 or SET:ID");
    const std::string id = who.substr(colon + 1);
    const auto set = tablegen::read_set_file(who.substr(0, colon));
    const tablegen::SetChain* found = nullptr;
    for (const auto& c : set)
      if (c.id == id) found = &c;
    if (found == nullptr) throw std::runtime_error("no chain " + id + " in " + who.substr(0, colon));
    std::vector<std::string> names;
    std::vector<int> codes;
    std::vector<tablegen::CaAtom> atoms;
    for (std::size_t i = 0; i < found->res.size(); ++i) {
      const auto& r = found->res[i];
      // Residues are numbered 1..n by their position in the set file.
      names.push_back(tablegen::kTypes[static_cast<std::size_t>(r.type)]);
      codes.push_back(tablegen::ss_code(r.dssp));
      atoms.push_back({static_cast<int>(i) + 1, r.ca[0], r.ca[1], r.ca[2]});
    }
    std::string name = id;
    // Underscores are removed and the name is cut to 10 characters to meet check_target's name
    // rule, so "1abc_A" becomes "1abcA".
    name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
    t = tablegen::make_target(name.substr(0, 10), names, codes, atoms);
  }
  std::filesystem::create_directories(dir);
  std::string native;
  // native.ca is written from the full structure before --extended trims it, so it holds every
  // native atom.
  for (const auto& a : t.structures.at(0).atoms) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d %.3f %.3f %.3f\n", a.residue, a.x, a.y, a.z);
    native += buf;
  }
  tablegen::write_text(dir + "/native.ca", native);
  if (extended) {
    const int L = t.length();
    auto& atoms = t.structures.at(0).atoms;
    std::vector<tablegen::CaAtom> ends;
    for (const auto& a : atoms)
      if (a.residue <= 3 || a.residue > L - 3) ends.push_back(a);
    atoms = ends;
  }
  tablegen::write_inputs(dir, t);
}

}  // namespace

// The mode is chosen from the argument count and the first argument. An exception prints
// "make_tables: ..." and returns 1. Any form that matches no mode ends in usage.
int main(int argc, char** argv) {
  try {
    const std::string a1 = argc > 1 ? argv[1] : "";
    // A single argument that does not start with '-' is the table directory.
    if (argc == 2 && !a1.empty() && a1[0] != '-') {
      std::filesystem::create_directories(a1);
      tablegen::write_tables(a1);
      return 0;
    }
    if (argc == 3 && a1 == "--examples") {
      const std::string root = argv[2];
      // Each built-in target is written into ROOT/villin or ROOT/il2.
      for (const auto& [sub, target] : {std::pair{"villin", tablegen::villin()}, std::pair{"il2", tablegen::il2()}}) {
        const std::string dir = root + "/" + sub;
        std::filesystem::create_directories(dir);
        tablegen::write_inputs(dir, target);
        std::printf("%s: %d residues\n", dir.c_str(), target.length());
      }
      return 0;
    }
    if (argc >= 5 && a1 == "--from-structures") {
      // Every argument after HOLDOUT is a directory. The first "--scales" and the file after it
      // are removed, so they may stand anywhere: "A --scales s.txt B" leaves directories A and B.
      std::vector<std::string> dirs(argv + 4, argv + argc);
      tablegen::TableScales scales;
      for (std::size_t k = 0; k < dirs.size(); ++k)
        if (dirs[k] == "--scales") {
          if (k + 1 >= dirs.size()) return usage();
          scales = tablegen::read_scales(dirs[k + 1]);
          dirs.erase(dirs.begin() + static_cast<std::ptrdiff_t>(k), dirs.begin() + static_cast<std::ptrdiff_t>(k + 2));
          break;
        }
      if (dirs.empty()) return usage();
      from_structures(argv[2], argv[3], dirs, scales);
      return 0;
    }
    // --extended is accepted only as the fifth argument, so argc == 5 means extended.
    if ((argc == 4 || (argc == 5 && std::string(argv[4]) == "--extended")) && a1 == "--target") {
      target_dir(argv[2], argv[3], argc == 5);
      return 0;
    }
    if (argc == 4 && a1 == "--derive") {
      derive(argv[2], argv[3]);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_tables: %s\n", e.what());
    return 1;
  }
  return usage();
}
