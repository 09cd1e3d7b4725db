// The run's input file list: the kit writes the tables a run opens, by the same names.
#include <gtest/gtest.h>

#include <cstddef>   // std::size_t
#include <fstream>   // std::ifstream
#include <iterator>  // std::istreambuf_iterator
#include <string>    // std::string
#include <vector>    // std::vector

#include "torvel/run/files.h"

namespace {

// The quoted names of the Python tuple `NAME = (...)` in a source file (read by hand: std::regex
// trips GCC 12's maybe-uninitialized warning in the sanitizer build).
std::vector<std::string> python_tuple(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto skip_blanks = [&](std::size_t p) {
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    return p;
  };
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    if (at > 0 && text[at - 1] != '\n') continue;  // the assignment starts a line
    std::size_t p = skip_blanks(at + name.size());
    if (p >= text.size() || text[p] != '=') continue;
    p = skip_blanks(p + 1);
    if (p >= text.size() || text[p] != '(') continue;
    const std::size_t end = text.find(')', p);
    if (end == std::string::npos) return {};
    std::vector<std::string> names;
    for (std::size_t q = text.find('"', p); q != std::string::npos && q < end; q = text.find('"', q + 1)) {
      const std::size_t close = text.find('"', q + 1);
      if (close == std::string::npos || close > end) break;
      names.push_back(text.substr(q + 1, close - q - 1));
      q = close;
    }
    return names;
  }
  return {};
}

}  // namespace

// torvel-kit copies into a new run directory exactly the tables torvel opens, in its order: a table
// added to one list and not the other fails here rather than in a run.
TEST(InputFiles, KitCopiesTheTables) {
  std::vector<std::string> tables;
  for (const torvel::InputFile& f : torvel::kInputFiles)
    if (f.table) tables.emplace_back(f.name);
  const auto kit = python_tuple(std::string(TORVEL_SOURCE_DIR) + "/kit/torvel_kit/writer.py", "TABLE_FILES");
  ASSERT_FALSE(kit.empty()) << "TABLE_FILES not found in kit/torvel_kit/writer.py";
  EXPECT_EQ(kit, tables);
}
