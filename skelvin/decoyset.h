// A generated set of decoy structures for measuring skelvin: a native chain, decoys deformed from
// it by varying amounts, the list file and a norm.dat.
#pragma once

#include <string>  // std::string

namespace skelvin {

struct DecoySetShape {
  int decoys = 2000;
  int length = 150;        // CA per structure
  unsigned seed = 1;
  bool ragged = false;     // decoys miss a few residues, so pairs are not CA for CA
};

// Writes into the existing directory `dir`: native.pdb, decoy00001.pdb ..., list (native first)
// and norm.dat. CA-only PDB records, residues numbered from 1.
void write_decoy_set(const std::string& dir, const DecoySetShape& shape);

}  // namespace skelvin
