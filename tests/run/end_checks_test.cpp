// End-of-run chain checks: the fatal bond-pair check with its out.d line, and the clash report.
#include "torvel/run/end_checks.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tests/lattice/tables_fixture.h"
#include "tests/support/tmpdir.h"
#include "torvel/lattice/chain.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"
#include "torvel/core/stop.h"

using namespace torvel;

namespace {

std::unique_ptr<Model> chain_model(int L) {
  auto m = std::make_unique<Model>();
  m->cfg.L = L;
  m->cfg.looks[1] = 12.0f;
  m->lat = testsupport::tables(1).lat;
  size_chain_records(*m, L, 1);
  return m;
}

}  // namespace

TEST(TestNeighbor, StopsAtTheFirstDisallowedPairWithItsLine) {
  using V = std::array<int, 3>;
  const V a{5, 0, 0}, b{0, 5, 0}, c{-5, 0, 0}, d{0, 0, 5};
  struct Case {
    const char* what;
    std::vector<V> ivec;  // ivec(0..L); (0, 0, 0) stands for vector 0
    const char* line;     // nullptr: the chain passes
  } cases[] = {
      // End copies that no pair would allow are not part of the check.
      {"sound chain", {c, a, b, c, d, c, a}, nullptr},
      {"last pair straight on", {b, a, b, c, d, d, c},
       "     warning2 -wrong input chain - vectors    4   5   0   0   5   0   0   5"},
      {"first of two bad pairs", {b, a, b, b, d, d, c},
       "     warning2 -wrong input chain - vectors    2   3   0   5   0   0   5   0"},
      {"a bond that is no vector", {b, a, {0, 0, 0}, c, d, a, c},
       "     warning2 -wrong input chain - vectors    1   2   5   0   0   0   0   0"},
      {"two residues are not checked", {a, a, a}, nullptr},
  };
  for (const Case& t : cases) {
    testsupport::TmpDir dir;
    const int L = static_cast<int>(t.ivec.size()) - 1;
    auto m = chain_model(L);
    m->files.out = textio::TextWriter(dir.file("out.d"));
    for (int i = 0; i <= L; ++i) {
      const V& v = t.ivec[static_cast<std::size_t>(i)];
      m->chain1.ivec[static_cast<std::size_t>(i)] = m->lat.vindex(v[0], v[1], v[2]);
    }
    int status = -1;
    try {
      test_neighbor(*m);
    } catch (const RunStop& s) {
      status = s.status;
    }
    m->files.out.close();
    if (t.line) {
      EXPECT_EQ(status, 1) << t.what;
      EXPECT_EQ(dir.read("out.d"), std::string(t.line) + "\n") << t.what;
    } else {
      EXPECT_EQ(status, -1) << t.what;
      EXPECT_EQ(dir.read("out.d"), "") << t.what;
    }
  }
}

TEST(TestOverlap, ReportsPairsThreeApartCloserThanDmin2) {
  // Residues 10 lattice units apart along x, then a few moved next to others.
  const int L = 9;
  auto m = chain_model(L);
  for (int i = 1; i <= L; ++i) {
    const auto u = static_cast<std::size_t>(i);
    m->chain1.x[u] = 10 * i;
    m->chainm.movable[u] = 1;
  }
  auto put_lattice = [&m](int i, int x) { m->chain1.x[static_cast<std::size_t>(i)] = x; };
  auto put_off = [&m](int i, int mask, float x, float y, float z) {
    const auto u = static_cast<std::size_t>(i);
    m->chainm.movable[u] = mask;
    m->echain1.ex[u] = x, m->echain1.ey[u] = y, m->echain1.ez[u] = z;
  };
  put_lattice(3, 11);              // squared distance 1 from residue 1, two apart: not reported
  put_lattice(5, 21);              // 1 from residue 2, three apart: reported
  put_off(6, 0, 20.5f, 0, 0);      // off the lattice, 0.25 from residue 2: reported
  put_off(9, -1, 42.0f, 2, 2);     // rigid piece, exactly dmin2 from residue 4: not reported
  put_lattice(9, 40);              // (its lattice point, on residue 4, is not its position)
  testing::internal::CaptureStdout();
  test_overlap(*m);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " 2 5 1   Ca-Ca overlap\n 2 6 0.25   Ca-Ca overlap\n");
}
