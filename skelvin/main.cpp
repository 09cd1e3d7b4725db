// skelvin: pairwise C-alpha RMSD statistics over a set of decoy structures.
#include <iostream>  // std::cerr
#include <sstream>   // std::ostringstream
#include <string>    // std::string
#include <vector>    // std::vector

#include "skelvin/skelvin.h"
#include "textio/error.h"
#include "textio/writer.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The report is a few lines written at the end; it goes to standard output in one checked write.
  std::ostringstream out;
  const int status = skelvin::run(args, ".", out, std::cerr);
  try {
    textio::stdout_write(out.str());
  } catch (const textio::WriteError& e) {
    std::cerr << "skelvin: " << e.what() << '\n';
    return 4;
  }
  return status;
}
