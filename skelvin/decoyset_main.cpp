// skelvin_decoyset: writes a generated decoy set into a directory, for measuring skelvin.
// Usage: skelvin_decoyset dir [decoys] [length] [ragged]
#include <cstdio>     // std::fprintf
#include <exception>  // std::exception
#include <string>     // std::stoi

#include "skelvin/decoyset.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: skelvin_decoyset dir [decoys] [length] [ragged]\n");
    return 2;
  }
  skelvin::DecoySetShape shape;
  try {
    if (argc > 2) shape.decoys = std::stoi(argv[2]);
    if (argc > 3) shape.length = std::stoi(argv[3]);
    shape.ragged = argc > 4 && std::string(argv[4]) == "ragged";
    skelvin::write_decoy_set(argv[1], shape);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skelvin_decoyset: %s\n", e.what());
    return 2;
  }
  return 0;
}
