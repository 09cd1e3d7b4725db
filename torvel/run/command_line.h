// torvel's command line: without arguments the run reads everything from its working directory;
// --help, --version and --progress are the only options.
#pragma once

#include <cstdio>  // std::FILE
#include <string>  // std::string
#include <vector>  // std::vector

namespace torvel {

struct CommandLine {
  bool progress = false;  // progress lines on standard error even when it is not a terminal
  bool done = false;      // the command line has been answered (help, version or an error)
  int status = 0;         // exit status when done
};

// Reads the arguments (without the program name); writes help and version to `out`, a wrong
// argument as one line to `err`.
CommandLine parse_command_line(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The version of the suite, set in one place in the build.
const char* suite_version();

}  // namespace torvel
