// The run's input file list: the kit writes the tables a run opens, by the same names.
#include <gtest/gtest.h>

#include <fstream>   // std::ifstream
#include <iterator>  // std::istreambuf_iterator
#include <regex>     // std::regex
#include <string>    // std::string
#include <vector>    // std::vector

#include "torvel/run/files.h"

namespace {

// The quoted names of the Python tuple `NAME = (...)` in a source file.
std::vector<std::string> python_tuple(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(name + R"(\s*=\s*\(([^)]*)\))"))) return {};
  std::vector<std::string> names;
  const std::string body = m[1];
  const std::regex quoted(R"re("([^"]*)")re");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), quoted); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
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
