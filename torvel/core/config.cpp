// Residue names and codes of the sequence records.
#include "torvel/core/config.h"

namespace torvel {

const std::array<const char*, 20> kResidueNames = {"GLY", "ALA", "SER", "CYS", "VAL", "THR", "ILE",
                                                   "PRO", "MET", "ASP", "ASN", "LEU", "LYS", "GLU",
                                                   "GLN", "ARG", "HIS", "PHE", "TYR", "TRP"};

int residue_code(const std::string& name) {
  for (int k = 0; k < 20; ++k)
    if (name == kResidueNames[static_cast<std::size_t>(k)]) return k;
  if (name == "MSE") return 8;  // a selenomethionine is a methionine to this model
  return 0;
}

}  // namespace torvel
