// Run parameters and the sequence: the twenty records of in.dd, the chain length and target name
// of rmsinp, the values set_common derives from them, and the residue types and secondary
// structure of seq.stru. Every layer reads them; run/config.h reads them from their files.
#pragma once

#include <array>   // std::array
#include <string>  // std::string
#include <vector>  // std::vector

namespace torvel {

// Secondary-structure codes of seq.stru.
inline constexpr int kCoil = 1, kHelix = 2, kStrand = 4;

// Largest number of replica slots after the length adjustment.
inline constexpr int kMaxReplicas = 80;

// Reference-structure switches and weights (in.dd record 19): members 1 and 3 switch the reference
// distance and reference fit terms on (value 1), members 2 and 4 weight them.
struct Stick1 {
  int m1 = 0;
  float m2 = 0.0f;
  int m3 = 0;
  float m4 = 0.0f;
};

struct RunConfig {
  // in.dd record 1
  float hour_max = 0.0f;  // `hours`: processor-time budget, hours
  // record 2
  int random_seed = 0, ncycle = 0, N_swap = 0, N_rep = 0, iter = 0;
  // record 3: `moveretio1` members 1..8 and 10 (member 9 neither read nor used)
  std::array<float, 11> moveretio1{};
  // record 4
  float t_max = 0.0f, t_min = 0.0f;
  std::array<float, 4> looks{};  // member 1 is `dmin2`; members 2, 3 unused
  int end_max = 0;               // `moverange` member 3
  float defoangle = 0.0f;
  // record 5: `frozen`, `bigbond` member 2
  float shift0 = 0.0f, angle0 = 0.0f;
  int min_aligned_seg = 0;
  std::array<int, 3> bigbond{};  // member 1 set by set_common, member 2 read
  // record 6: `dallocpara`
  int n_bins = 0;
  float bin_width = 0.0f;
  int per_bin = 0;
  // record 7
  int initialinput = 0, tfirst = 0, tlast = 0, ssp = 0;
  int tmpuse = 0;  // `templuse` member 3: the template index in hand
  // records 8, 9: hydrogen-bond terms, members 1..6
  std::array<float, 7> hba{}, hbb{};
  // records 10..13: weights (`energy` members 2..7, `pair1` 1..2, `shortcom` 1..4, `distres` 1..2)
  std::array<float, 8> energy{};
  std::array<float, 3> pair1{};
  std::array<float, 5> shortcom{};
  std::array<float, 3> distres{};
  // record 14: environment, contact-order and contact-number weights (`order` members 2, 8)
  float w_env = 0.0f, w_co = 0.0f, w_ncont = 0.0f;
  // record 15
  float weight = 0.0f;
  // record 16: ends of the Gaussian-divisor ladder (`ats` slots 1 and 0)
  float ats_hi = 0.0f, ats_lo = 0.0f;
  // records 17, 18: read, not used
  std::array<float, 2> atts{};
  int nana1 = 0;
  // record 19
  Stick1 stick1;
  // record 20
  int ltype = 0;

  // Set by set_common.
  int L = 0;                         // `lengths`: L, L - 1, L - 2
  std::array<int, 4> lengths{};
  float ncont_ref = 0.0f;            // `one` member 2: 1.5 L
  std::string target_name;           // 10 characters
  std::array<std::string, 101> movename;  // members 2..27 set, 6 characters
  float fractpair2 = 0.0f;           // `fractpair` member 2
  float rcn1 = 0.0f;                 // `rcn1` member 1
  std::array<float, 5> res{};        // `res` members 1 and 4
  float dmin2() const { return looks[1]; }
};

// Residue types 0..19 and the sequence records (`seqe`, `aminoacid`), indexed 1..L.
struct Sequence {
  std::vector<int> res_type, sec_pred, sec_tpl;
  std::vector<std::string> aminoacid;
};

// Three-letter names of residue types 0..19.
extern const std::array<const char*, 20> kResidueNames;
// Code of a three-letter name, compared exactly; MSE is methionine, any other name outside the
// twenty is glycine, 0.
int residue_code(const std::string& name);

// The restraint weights the energy reads, made from record 15's weight w: rcn1 = 2.7 w,
// res[1] = 0.4 w, res[4] = 5 w, distres[1] = 0.27 w.
void derive_restraint_weights(RunConfig& c);

}  // namespace torvel
