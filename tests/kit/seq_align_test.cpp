// The compiled sequence aligner: a gap opens only where it pays and grows by its extension cost,
// overhangs cost nothing, a library scan scores each sequence as the alignment of that pair does
// (working rows reused across sequences of every length), and arguments that would read outside
// the matrix or the library are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kit/native/seq_align.h"

namespace {

// Four residue types: 0..3; identical residues score 5, different ones -2.
struct Toy {
  std::vector<std::int32_t> matrix;
  seqalign::Scoring scoring;
  Toy(std::int32_t open, std::int32_t extend) : matrix(16, -2) {
    for (int k = 0; k < 4; ++k) matrix[5 * k] = 5;
    scoring = seqalign::Scoring{matrix.data(), 4, open, extend};
  }
};

std::vector<std::uint8_t> codes(const std::string& s) {
  std::vector<std::uint8_t> out;
  for (char c : s) out.push_back(static_cast<std::uint8_t>(c - '0'));
  return out;
}

struct Result {
  std::int32_t score = 0;
  std::vector<std::int64_t> pairs;
};

Result align(const Toy& t, const std::string& a, const std::string& b) {
  const auto x = codes(a), y = codes(b);
  Result r;
  r.pairs.assign(2 * std::max<std::size_t>(1, std::min(x.size(), y.size())), -1);
  std::int64_t n = 0;
  EXPECT_EQ(seqalign::align(t.scoring, x.data(), static_cast<std::int64_t>(x.size()), y.data(),
                            static_cast<std::int64_t>(y.size()), &r.score, r.pairs.data(), &n),
            seqalign::kOk);
  r.pairs.resize(static_cast<std::size_t>(2 * n));
  return r;
}

struct Case {
  const char* what;
  std::int32_t open, extend;
  const char *a, *b;
  std::int32_t score;
  std::vector<std::int64_t> pairs;  // a0 b0 a1 b1 ...
};

TEST(SeqAlign, HandWorkedAlignments) {
  const Case cases[] = {
      // 01 2 3 0 against 01 33 2 3 0: a gap of two (6 + 2 x 1) leaves five identities, 25 - 8
      {"two-residue gap", 6, 1, "01230", "0133230", 17, {0, 0, 1, 1, 2, 4, 3, 5, 4, 6}},
      // at 13 + 2 x 1 the gap leaves 10; two placements without it score 11 (three identities,
      // two mismatches, b's overhang free): the one ending at the last residue of both is taken
      {"opening too dear", 13, 1, "01230", "0133230", 11, {0, 2, 1, 3, 2, 4, 3, 5, 4, 6}},
      {"free overhangs", 6, 1, "12", "0001222", 10, {0, 3, 1, 4}},
      {"nothing to align", 6, 1, "", "0123", 0, {}},
  };
  for (const Case& c : cases) {
    const Result r = align(Toy(c.open, c.extend), c.a, c.b);
    EXPECT_EQ(r.score, c.score) << c.what;
    EXPECT_EQ(r.pairs, c.pairs) << c.what;
  }
}

TEST(SeqAlign, LibraryScoresMatchPairAlignments) {
  const Toy t(6, 1);
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int> residue(0, 3), length(0, 70);
  std::vector<std::uint8_t> query(40);
  for (auto& q : query) q = static_cast<std::uint8_t>(residue(rng));
  std::vector<std::uint8_t> library;
  std::vector<std::int64_t> offsets{0};
  for (int k = 0; k < 60; ++k) {
    const int m = length(rng);
    for (int i = 0; i < m; ++i) library.push_back(static_cast<std::uint8_t>(residue(rng)));
    offsets.push_back(static_cast<std::int64_t>(library.size()));
  }
  std::vector<std::int32_t> scores(60);
  ASSERT_EQ(seqalign::score_library(t.scoring, query.data(), 40, library.data(), offsets.data(), 60, scores.data()),
            seqalign::kOk);
  for (int k = 0; k < 60; ++k) {
    const std::int64_t m = offsets[k + 1] - offsets[k];
    std::int32_t score = 0;
    std::int64_t n = 0;
    std::vector<std::int64_t> pairs(2 * 70 + 2);
    ASSERT_EQ(seqalign::align(t.scoring, query.data(), 40, library.data() + offsets[k], m, &score, pairs.data(), &n),
              seqalign::kOk);
    EXPECT_EQ(scores[k], score) << "library sequence " << k;
  }
}

TEST(SeqAlign, RefusesArgumentsOutsideTheMatrixOrLibrary) {
  Toy t(6, 1);
  const std::vector<std::uint8_t> good{0, 1, 2}, bad{0, 4, 2};
  std::int32_t score = 0;
  std::int64_t pairs[6], n = 0;
  EXPECT_EQ(seqalign::align(t.scoring, bad.data(), 3, good.data(), 3, &score, pairs, &n), seqalign::kBadArgument);
  EXPECT_EQ(seqalign::align(t.scoring, good.data(), -1, good.data(), 3, &score, pairs, &n), seqalign::kBadArgument);
  const std::int64_t backwards[] = {0, 3, 2};
  std::int32_t scores[2];
  EXPECT_EQ(seqalign::score_library(t.scoring, good.data(), 3, good.data(), backwards, 2, scores),
            seqalign::kBadArgument);
  t.scoring.open = -1;
  EXPECT_EQ(seqalign::align(t.scoring, good.data(), 3, good.data(), 3, &score, pairs, &n), seqalign::kBadArgument);
}

}  // namespace
