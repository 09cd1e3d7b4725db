// Output forms: free-form lines, fixed fields with rounding and asterisks, the date-time form.
#include "textio/writer.h"
#include "textio/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/tmpdir.h"

// Each item follows exactly one blank, so the line begins " E_final=" with no padding around
// numbers; real_text prints 0.1f as "0.1", not its full float expansion, and names infinity and
// NaN in words.
TEST(Writer, FreeLineHasOneLeadingBlankAndBlankSeparatedItems) {
  textio::FreeLine l;
  l << "E_final=" << -12.5f << "n=" << 3;
  EXPECT_EQ(l.str(), " E_final= -12.5 n= 3");
  EXPECT_EQ(textio::real_text(0.1f), "0.1");
  EXPECT_EQ(textio::real_text(std::numeric_limits<float>::infinity()), "Infinity");
  EXPECT_EQ(textio::real_text(std::nanf("")), "NaN");
}

// Values round to d decimals and right-justify in w columns: 2.26 becomes "2.3" behind three
// blanks, and 1234567.0 needs nine characters against eight, so the field becomes all asterisks;
// -0.04 keeps its minus after rounding to zero.
TEST(Writer, FixedFields) {
  struct Case {
    double v;
    int w, d;
    const char* text;
  };
  const Case cases[] = {
      {-12.34567, 10, 3, "   -12.346"}, {0.5, 4, 1, " 0.5"},     {2.26, 6, 1, "   2.3"},
      {1234567.0, 8, 1, "********"},     {-0.04, 5, 1, " -0.0"},   {99.95, 7, 2, "  99.95"},
  };
  for (const auto& c : cases) EXPECT_EQ(textio::fixed_real(c.v, c.w, c.d), c.text) << c.v;
  EXPECT_EQ(textio::fixed_int(42, 5), "   42");
  EXPECT_EQ(textio::fixed_int(123456, 4), "****");
  EXPECT_EQ(textio::fixed_int(-7, 2), "-7");
  EXPECT_EQ(textio::fixed_text("move2a", 9), "   move2a");
  EXPECT_EQ(textio::fixed_real(std::numeric_limits<double>::infinity(), 15, 1), "       Infinity");
  EXPECT_EQ(textio::fixed_real(std::nan(""), 8, 1), "     NaN");
}

// Only the length and the separators at offsets 3, 7, 13 and 16 are checked, so the test passes at
// any clock time.
TEST(Writer, DateTimeIs24Characters) {
  std::string t = textio::local_time24();
  ASSERT_EQ(t.size(), 24u);
  EXPECT_EQ(t[3], ' ');
  EXPECT_EQ(t[7], ' ');
  EXPECT_EQ(t[13], ':');
  EXPECT_EQ(t[16], ':');
}

// The old content must be replaced, not appended to, and flush must make the line readable while
// the writer is still open.
TEST(Writer, FileIsCreatedOverwrittenAndFlushed) {
  testsupport::TmpDir d;
  d.write("out.d", "old content\n");
  textio::TextWriter w(d.file("out.d"));
  w.line(" a");
  w.flush();
  EXPECT_EQ(d.read("out.d"), " a\n");
  EXPECT_THROW(textio::TextWriter w2("/nonexistent/dir/out.d"), textio::WriteError);
}
