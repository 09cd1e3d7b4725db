// The two error types of the text layer. InputError: a file that is missing, ends too early or
// holds a malformed value; it names the file, the line and what was expected. WriteError: output
// that could not be created or written; it names the file and the system's reason. main turns
// either into one line on stderr and its own exit status.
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

struct WriteError : std::runtime_error {
  // `action` is "create", "open", "cut back" or "write"; `err` the system's error number.
  WriteError(std::string file, const char* action, int err);
  std::string file;  // file name as opened, or "standard output"
  int err;           // the system's error number
};

}  // namespace textio
