// Residue names and codes of the sequence records; the restraint weights made from record 15.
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

void derive_restraint_weights(RunConfig& c) {
  const float w = c.weight;
  c.rcn1 = 2.7f * w;
  c.res[1] = 0.4f * w;
  c.res[4] = 5.0f * w;
  c.distres[1] = 0.27f * w;
}

}  // namespace torvel
