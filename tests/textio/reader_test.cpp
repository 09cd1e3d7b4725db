// Free-form and fixed-column reading rules, and the errors that name file, line and expectation.
#include "textio/reader.h"

#include <gtest/gtest.h>

#include "tests/support/tmpdir.h"

using textio::InputError;
using textio::TextReader;

TEST(FreeRead, ReadContinuesOnNextLineWhenValuesRunOut) {
  // Each free() starts a record at the next unread line and pulls further lines for as long as
  // values are asked for.
  auto r = TextReader::from_text("in.dd", "1 2\n3\n4 5 rest ignored\n7\n");
  {
    auto f = r.free();
    EXPECT_EQ(f.integer("a"), 1);
    EXPECT_EQ(f.integer("b"), 2);
    EXPECT_EQ(f.integer("c"), 3);
    EXPECT_EQ(f.integer("d"), 4);
  }
  {
    auto f = r.free();  // "5 rest ignored" was dropped with the rest of line 3
    EXPECT_EQ(f.integer("e"), 7);
  }
}

TEST(FreeRead, RealsWithOrWithoutPointAndExponents) {
  struct Case {
    const char* text;
    float value;
  };
  // The accepted forms include a Fortran-style d exponent, a leading plus with no integer digits,
  // and a trailing point with no fraction.
  const Case cases[] = {{"3", 3.0f},        {"-2.5", -2.5f}, {"1e-5", 1e-5f}, {"1.5E+2", 150.0f},
                        {"2.0d0", 2.0f},    {"+.5", 0.5f},   {"7.", 7.0f},    {"0.1", 0.1f}};
  for (const auto& c : cases) {
    auto r = TextReader::from_text("f", c.text);
    auto f = r.free();
    EXPECT_EQ(f.real("v"), c.value) << c.text;
  }
}

TEST(FreeRead, CharacterValueEndsAtBlankOrCommaOrQuoteAndIsCutOrPadded) {
  // chars(n) cuts a long value to n characters and pads a short one with blanks; a quoted value
  // keeps the blank inside it.
  auto r = TextReader::from_text("rmsinp", "abcdefghijklmn xyz\nab,cd\n'a b' z\n");
  EXPECT_EQ(r.free().chars(10, "name"), "abcdefghij");
  // The comma ends the value after ab, which is then padded to 10.
  EXPECT_EQ(r.free().chars(10, "name"), "ab        ");
  EXPECT_EQ(r.free().chars(4, "name"), "a b ");
}

TEST(FreeRead, ErrorsNameFileLineAndExpectation) {
  struct Case {
    const char* text;
    bool integer;
    int line;
    const char* fragment;
  };
  const Case cases[] = {
      {"1.5\n", true, 1, "an integer (N_rep), found '1.5'"},
      {"abc\n", false, 1, "a real (N_rep), found 'abc'"},
      {"\n\n", true, 3, "N_rep, found the end of the file"},
      {"1e\n", false, 1, "a real"},
      {"--3\n", true, 1, "an integer"},
      // Values that are not finite in single precision are not reals to the reader.
      {"nan\n", false, 1, "a real (N_rep), found 'nan'"},
      {"\n-Infinity\n", false, 2, "a real"},
      {"1e39\n", false, 1, "a real (N_rep), found '1e39'"},
  };
  for (const auto& c : cases) {
    auto r = TextReader::from_text("in.dd", c.text);
    try {
      auto f = r.free();
      if (c.integer)
        (void)f.integer("N_rep");
      else
        (void)f.real("N_rep");
      // Reached only when the read succeeds, which none of the cases should allow.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(e.file, "in.dd");
      EXPECT_EQ(e.line, c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
      // Every message starts with the file, the line and the word expected.
      EXPECT_EQ(std::string(e.what()).rfind("in.dd:" + std::to_string(c.line) + ": expected", 0), 0u) << e.what();
    }
  }
}

TEST(Reader, SkipTakesAnyRecordAndRewindStartsOver) {
  auto r = TextReader::from_text("f", "title with words\n\n42\n");
  r.skip("title");
  r.skip("empty record");
  EXPECT_EQ(r.free().integer("v"), 42);
  // Past the last line, skip throws instead of doing nothing.
  EXPECT_THROW(r.skip("more"), InputError);
  r.rewind();
  EXPECT_EQ(r.line_number(), 0);
  r.skip("title");
  EXPECT_EQ(r.line_number(), 1);
}

TEST(Reader, MissingFileIsAnInputError) {
  try {
    TextReader r("/nonexistent/dir/in.dd");
    FAIL();
  } catch (const InputError& e) {
    EXPECT_EQ(e.line, 0);
    EXPECT_NE(std::string(e.what()).find("/nonexistent/dir/in.dd"), std::string::npos);
  }
}

TEST(Reader, ReadsFileFromDiskWithCrLf) {
  testsupport::TmpDir d;
  // The carriage returns must not stick to the values they follow.
  d.write("x.txt", "1 2\r\n3\r\n");
  TextReader r(d.file("x.txt"));
  auto f = r.free();
  EXPECT_EQ(f.integer("a"), 1);
  EXPECT_EQ(f.integer("b"), 2);
  EXPECT_EQ(f.integer("c"), 3);
}

TEST(FixedColumns, FieldsByColumnRange) {
  struct Case {
    const char* line;
    int c1, c2, dec;
    double value;
  };
  // Columns count from 1 and include both ends; dec is the number of implied decimals, used only
  // when the field has no point, so 12345 with 3 gives 12.345 and a lone 7 gives 0.007.
  const Case cases[] = {
      {"  -12", 1, 5, 1, -1.2},           // implied decimal
      {"-1.20", 1, 5, 1, -1.2},           // explicit point wins
      {"   12345", 1, 8, 3, 12.345},      // implied decimals
      {"     ", 1, 5, 1, 0.0},            // blank field is 0
      {"1 2 3", 1, 5, 0, 123.0},          // blanks inside are ignored
      {"   5", 1, 8, 1, 0.5},             // short line reads as blank-padded
      {"xx 1.5E1", 3, 8, 3, 15.0},        // exponent with a point
      {"     7", 1, 6, 3, 0.007},         // fewer digits than decimals
  };
  for (const auto& c : cases) {
    auto r = TextReader::from_text("f", c.line);
    auto rec = r.record("record");
    // real64 is checked to 1e-12, and real, its float form, to float precision.
    EXPECT_NEAR(rec.real64(c.c1, c.c2, c.dec, "v"), c.value, 1e-12) << c.line;
    EXPECT_FLOAT_EQ(rec.real(c.c1, c.c2, c.dec, "v"), static_cast<float>(c.value)) << c.line;
  }
  // Columns 1-5 hold 12, 9-11 hold ALA and 12-16 hold the code 2; the line ends at column 16, so
  // columns 17-20 read as blank and give 0.
  auto r = TextReader::from_text("seq.stru", "   12   ALA    2\n");
  auto rec = r.record("residue");
  EXPECT_EQ(rec.integer(1, 5, "n"), 12);
  EXPECT_EQ(rec.chars(9, 11), "ALA");
  EXPECT_EQ(rec.integer(12, 16, "code"), 2);
  EXPECT_EQ(rec.integer(17, 20, "past the end"), 0);
}

TEST(FixedColumns, MalformedFieldNamesColumnsAndLine) {
  // The x field at columns 31-38 holds 1.0x0, which is not a number.
  auto r = TextReader::from_text("init.dat", "ok\nATOM      1  CA  ALA A   1      1.0x0   2.000   3.000\n");
  r.skip("count");
  auto rec = r.record("coordinate record");
  try {
    (void)rec.real(31, 38, 3, "x");
    FAIL();
  } catch (const InputError& e) {
    EXPECT_EQ(e.line, 2);
    EXPECT_NE(std::string(e.what()).find("columns 31-38"), std::string::npos) << e.what();
  }
  // The file has only two lines, so asking for another record is an error.
  EXPECT_THROW(r.record("another"), InputError);
}
