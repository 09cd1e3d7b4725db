// skelvin: pairwise C-alpha RMSD statistics over a set of decoy structures.
#include <cstdio>

int main() {
  std::puts("");
  std::puts(" This program aims to calculate pair-wise RMSD between pdbs");
  return 0;
}
