// Text helpers shared by the tests that run torvel and compare what it wrote.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// out.d with the clock lines (starting and ending time, processor time used) masked, so that two
// runs of the same inputs compare equal.
inline std::string masked(const std::string& text) {
  std::string out;
  for (const auto& l : lines_of(text)) {
    if (l.rfind(" starting time:", 0) == 0 || l.rfind(" ending time:", 0) == 0 || l.rfind(" hour_real=", 0) == 0)
      out += "<clock>\n";
    else
      out += l + "\n";
  }
  return out;
}

}  // namespace testsupport
