// Bad input: the one error type for a file that is missing, ends too early or holds a malformed
// value. It names the file, the line and what was expected; main turns it into one line on stderr.
#pragma once

#include <stdexcept>  // std::runtime_error
#include <string>     // std::string

namespace textio {

struct InputError : std::runtime_error {
  InputError(std::string file, int line, std::string expected);
  std::string file;      // file name as opened
  int line;              // 1-based line number; 0 when the file itself is the problem
  std::string expected;  // what the reader was looking for
};

}  // namespace textio
