// A short or malformed table file ends the set-up with an input error that names the file and the
// line where the reading stopped.
#include <gtest/gtest.h>

#include <map>     // std::map
#include <string>  // std::string

#include "tests/energy/table_text.h"
#include "tests/support/tmpdir.h"
#include "torvel/energy/tables.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

using namespace torvel;
using namespace tabletest;

namespace {

// Every group value is 1; the group files here only need the right shape to read.
float one(int, int, int) { return 1.0f; }

std::string quasi_ok() {
  // Tables 0 to 2, the energies, hold "-5" in every field; tables 3 to 5, the distances, hold
  // "55".
  return quasi_text([](int k, int, int) { return std::string(k < 3 ? "-5" : "55"); });
}

// Valid text of every table file, so that each case spoils exactly one.
struct Texts {
  std::string profile = profile_text([](int, int, int, int) { return 0.5f; });
  std::string quasi = quasi_ok();
  std::string contact = contact_text();
  // Each r13 group is one record of two values, each r14 group three records of eight, and each
  // r15 group two records of eight.
  std::string r13 = groups_text(1, 2, one);
  std::string r14 = groups_text(3, 8, one);
  std::string r15 = groups_text(2, 8, one);
  std::string side = sidechain_text([](int, int, int) { return 0.5f; });
};

// Runs the readers of the start-up in their order on the given texts.
void read_all(Model& m, const std::map<std::string, std::string>& files) {
  // files.at throws std::out_of_range for a name not in the map, so every one of the eleven names
  // must be present.
  auto get = [&](const char* name) { return text(name, files.at(name)); };
  m.files.profile3 = get("profile3.comm");
  m.files.quasi3 = get("quasi3.comm");
  m.files.contact = get("contact.comm");
  m.files.r13 = get("r13.comm");
  m.files.r14 = get("r14.comm");
  m.files.r14h = get("r14h.comm");
  m.files.r14e = get("r14e.comm");
  m.files.r15 = get("r15.comm");
  m.files.r15h = get("r15h.comm");
  m.files.r15e = get("r15e.comm");
  m.files.sidechain = get("sidechain.comm");
  // The readers run in this order, and the first to throw ends the set-up, so each case's expected
  // line comes from the reader of its spoiled file.
  read_profile(m);
  read_e13(m);
  read_e14(m);
  read_e15(m);
  read_quarsi3(m);
  read_concut(m);
  prepare_beta(m);
}

}  // namespace

TEST(TableFiles, ShortOrMalformedFilesNameFileAndLine) {
  const Texts t;
  struct Case {
    const char* file;
    std::string text;
    int line;
  };
  // Expected lines follow from the writers: profile is 20 types × (title + 9 × 10 + closing) =
  // 1840 lines, quasi is 6 × 22 = 132, contact 2 × 21 = 42, r14 400 × 4 = 1600, r15 400 × 3 =
  // 1200, sidechain 40 × 2 = 80.
  const Case cases[] = {
      {"profile3.comm", drop_last_lines(t.profile, 1), 1840},
      {"profile3.comm", replace_line(t.profile, 2, "1 2 3 4 5 six 7 8 9"), 2},
      {"quasi3.comm", drop_last_lines(t.quasi, 1), 132},
      {"quasi3.comm", replace_line(t.quasi, 3, "AAA   -5 1.2.   -5"), 3},
      {"quasi3.comm", replace_line(t.quasi, 92, "AAA   55   x5"), 92},  // a distance row
      {"contact.comm", drop_last_lines(t.contact, 1), 42},
      {"r13.comm", replace_line(t.r13, 2, "0.5 abc"), 2},
      {"r14h.comm", drop_last_lines(t.r14, 2), 1600 - 1},
      {"r14e.comm", replace_line(t.r14, 1600, "1 1 1 1 1 1 1 --1"), 1600},
      {"r15.comm", drop_last_lines(t.r15, 1), 1200},
      {"r15e.comm", replace_line(t.r15, 5, "1 1 1 1 1 1 1"), 7},  // seven values: the read runs on
      {"sidechain.comm", drop_last_lines(t.side, 1), 80},
      {"sidechain.comm", replace_line(t.side, 42, "1 2 3 4 5 *"), 42},
  };
  for (const auto& c : cases) {
    testsupport::TmpDir d;
    Model m;
    // Each case gets a new model and directory, so nothing read in an earlier case remains.
    size_chain(m, 6);
    m.files.dir = d.str();
    std::map<std::string, std::string> files = {
        {"profile3.comm", t.profile}, {"quasi3.comm", t.quasi}, {"contact.comm", t.contact},
        {"r13.comm", t.r13},          {"r14.comm", t.r14},      {"r14h.comm", t.r14},
        {"r14e.comm", t.r14},         {"r15.comm", t.r15},      {"r15h.comm", t.r15},
        {"r15e.comm", t.r15},         {"sidechain.comm", t.side}};
    // Only the named key is replaced, so spoiling r14h leaves the r14 and r14e copies intact.
    files[c.file] = c.text;
    try {
      read_all(m, files);
      // Reached only when every reader returns, so a spoiled file that reads without error fails
      // here.
      ADD_FAILURE() << c.file << " line " << c.line << ": no error";
    } catch (const textio::InputError& e) {
      // Any other exception type escapes the catch and fails the test.
      EXPECT_EQ(e.file, c.file) << e.what();
      EXPECT_EQ(e.line, c.line) << e.what();
    }
  }
}

TEST(TableFiles, CompleteFilesReadWithoutComplaint) {
  const Texts t;
  testsupport::TmpDir d;
  Model m;
  size_chain(m, 6);
  m.files.dir = d.str();
  m.lat.nwmax1 = 0;  // no lattice yet: no bond vectors to build frames from, the offsets are read
  EXPECT_NO_THROW(read_all(m, {{"profile3.comm", t.profile}, {"quasi3.comm", t.quasi}, {"contact.comm", t.contact},
                               {"r13.comm", t.r13}, {"r14.comm", t.r14}, {"r14h.comm", t.r14}, {"r14e.comm", t.r14},
                               {"r15.comm", t.r15}, {"r15h.comm", t.r15}, {"r15e.comm", t.r15},
                               {"sidechain.comm", t.side}}));
  // The profile text holds 0.5 everywhere, and the table gives back its negation.
  EXPECT_EQ(m.tab.pmf(0, 0, kParallel), -0.5f);
  // Type 19's sixth C-beta value: the third value of its second row.
  EXPECT_EQ(m.tab.beta[19].cb[1][2], 0.5f);
}
