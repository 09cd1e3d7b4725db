// skelvin: pairwise C-alpha RMSD statistics over a set of decoy structures.
#include <iostream>  // std::cout, std::cerr
#include <string>    // std::string
#include <vector>    // std::vector

#include "skelvin/skelvin.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = skelvin::run(args, ".", std::cout, std::cerr);
  std::cout.flush();
  return status;
}
