// A fresh scratch directory per test, removed at the end, and small file helpers.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace testsupport {

// Owns a scratch directory for as long as the object lives. The destructor deletes it and
// everything in it, so paths from str() and file() are only good while the TmpDir exists.
class TmpDir {
 public:
  TmpDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "scratch";
    // A '/' in the suite or test name would otherwise make nested directories under the temp path.
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / ("torvel_test_" + name + "_" + std::to_string(::getpid()));
    // The process id in the name keeps separate test processes apart. This remove_all clears
    // anything an earlier process with the same name left behind.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TmpDir() { std::filesystem::remove_all(path_); }
  std::string str() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of this statement, so a read() that follows sees
    // the whole text.
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
