// The lattice bond vectors: the numbered vector set with its component lookup cube, the bond-angle
// table and the allowed-pair table. Built once at start and read-only afterwards.
#pragma once

#include <cstdint>  // std::uint64_t
#include <vector>   // std::vector

namespace torvel {

struct Lattice {
  // `lattice`: set by set_common from `ltype`.
  int ltype = 0;
  int r2min = 0, r2max = 0;  // squared bond length range, inclusive
  int nwmax1 = 0;            // number of bond vectors (312 or 416)
  float fnwmax = 0.0f;       // nwmax1 - 0.00001: scales a uniform draw to a vector number

  // `vectors`: components of vectors 1..nwmax1 (index 0 unused).
  std::vector<int> vx, vy, vz;
  // `vindex`(x, y, z) for components in -5..5: the vector number, 0 when not a bond vector.
  std::vector<int> vindex_cube;
  int vindex(int x, int y, int z) const {
    if (x < -5 || x > 5 || y < -5 || y > 5 || z < -5 || z > 5) return 0;
    return vindex_cube[static_cast<std::size_t>(((x + 5) * 11 + (y + 5)) * 11 + (z + 5))];
  }

  // `three`(i, k): bond angle in degrees between arriving vector i and leaving vector k.
  std::vector<float> three_tab;
  // `logica`(i, k) = 1 when vector k may follow vector i. Rows and columns 0..nwmax1, one bit per
  // pair (bit i * stride + k): the moves test pairs many times per attempt, and 22 KB stay in the
  // first-level cache where a byte per pair would not.
  std::vector<std::uint64_t> logica_bits;
  int stride = 0;  // nwmax1 + 1
  float three(int i, int k) const { return three_tab[static_cast<std::size_t>(i * stride + k)]; }
  int logica(int i, int k) const {
    const auto b = static_cast<std::size_t>(i * stride + k);
    return static_cast<int>((logica_bits[b >> 6] >> (b & 63u)) & 1u);
  }
};

// Sets `ltype`, `r2min`, `r2max`, `nwmax1` and `fnwmax` from the lattice kind.
void set_lattice_kind(Lattice& lat, int ltype);
// What the vector set holds, for the "n1_all=" line of out.d: the number of vectors and their mean
// length in Angstrom.
struct VectorSetSummary {
  int n = 0;
  float mean_length = 0.0f;
};

// Builds the vector set.
VectorSetSummary prepare_vectors(Lattice& lat);
// Builds the angle and allowed-pair tables.
void prepare_neighbors(Lattice& lat);

}  // namespace torvel
