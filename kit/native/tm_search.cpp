// The TM-score search one frame at a time: per-residue moments whose sums give a set's
// superposition, the rotation from the quaternion key matrix, every pair's distance scored per
// superposition, and a table of the sets a frame has superposed on so no search repeats another.
#include "kit/native/tm_search.h"

#include <algorithm>  // std::max
#include <bit>        // std::popcount
#include <cmath>      // std::sqrt, std::cbrt, std::abs
#include <cstdint>    // std::uint64_t, std::uint32_t
#include <cstring>    // std::memcpy, std::memcmp
#include <new>        // std::bad_alloc
#include <vector>     // std::vector

namespace tmsearch {

namespace {

// Per-residue moments: 1, p (3), q (3) and the products p_i q_j (9, at 3 i + j); their sums over a
// set of pairs give the set's superposition.
constexpr int kTerms = 16;

// Moving the frame onto the reference: x -> R x + t.
struct Fit {
  double R[3][3];
  double t[3];
};

inline double det3(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Determinant of a 4x4 matrix by products of 2x2 minors.
double det4(const double a[4][4]) {
  const double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  const double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  const double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  const double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  const double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  const double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  const double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  const double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  const double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  const double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  const double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  const double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

// The rotation R with R p closest to q in the least-squares sense, from the correlation matrix
// H = sum (p - cp)(q - cq)^T: the unit quaternion of the largest eigenvalue of the 4x4 key matrix,
// that eigenvalue by Newton's method on its characteristic polynomial from above (sqrt(3)|H| bounds
// it), the vector from the adjugate of K - lambda I.
void fit_rotation(const double H[3][3], double R[3][3]) {
  const double Sxx = H[0][0], Sxy = H[0][1], Sxz = H[0][2];
  const double Syx = H[1][0], Syy = H[1][1], Syz = H[1][2];
  const double Szx = H[2][0], Szy = H[2][1], Szz = H[2][2];
  double K[4][4];
  K[0][0] = Sxx + Syy + Szz;
  K[0][1] = K[1][0] = Syz - Szy;
  K[0][2] = K[2][0] = Szx - Sxz;
  K[0][3] = K[3][0] = Sxy - Syx;
  K[1][1] = Sxx - Syy - Szz;
  K[1][2] = K[2][1] = Sxy + Syx;
  K[1][3] = K[3][1] = Szx + Sxz;
  K[2][2] = -Sxx + Syy - Szz;
  K[2][3] = K[3][2] = Syz + Szy;
  K[3][3] = -Sxx - Syy + Szz;
  double h2 = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) h2 += H[i][j] * H[i][j];
  const double C2 = -2.0 * h2;
  const double C1 = -8.0 * det3(Sxx, Sxy, Sxz, Syx, Syy, Syz, Szx, Szy, Szz);
  const double C0 = det4(K);
  double lam = std::sqrt(3.0 * h2);
  for (int it = 0; it < 50; ++it) {
    const double x2 = lam * lam;
    const double p = (x2 + C2) * x2 + C1 * lam + C0;
    const double dp = 4.0 * x2 * lam + 2.0 * C2 * lam + C1;
    const double step = dp > 0.0 ? p / dp : 0.0;
    lam -= step;
    if (!(std::abs(step) > 1e-15 * lam)) break;
  }
  double A[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) A[i][j] = K[i][j] - (i == j ? lam : 0.0);
  // A is singular: every column of its adjugate is a multiple of the eigenvector; the column with
  // the largest diagonal entry is the one least disturbed by rounding
  double adj[4][4];
  for (int r = 0; r < 4; ++r) {
    int rows[3], k = 0;
    for (int x = 0; x < 4; ++x)
      if (x != r) rows[k++] = x;
    for (int c = r; c < 4; ++c) {
      int cols[3], m = 0;
      for (int x = 0; x < 4; ++x)
        if (x != c) cols[m++] = x;
      auto e = [&](int i, int j) { return A[rows[i]][cols[j]]; };
      const double d = det3(e(0, 0), e(0, 1), e(0, 2), e(1, 0), e(1, 1), e(1, 2), e(2, 0), e(2, 1), e(2, 2));
      adj[r][c] = adj[c][r] = ((r + c) % 2 ? -d : d);
    }
  }
  int col = 0;
  for (int k = 1; k < 4; ++k)
    if (std::abs(adj[k][k]) > std::abs(adj[col][col])) col = k;
  double v[4];
  double norm2 = 0.0;
  for (int i = 0; i < 4; ++i) {
    v[i] = adj[i][col];
    norm2 += v[i] * v[i];
  }
  const double norm = std::sqrt(norm2);
  for (double& x : v) x /= norm;
  const double q0 = v[0], qx = v[1], qy = v[2], qz = v[3];
  R[0][0] = q0 * q0 + qx * qx - qy * qy - qz * qz;
  R[0][1] = 2 * (qx * qy - q0 * qz);
  R[0][2] = 2 * (qx * qz + q0 * qy);
  R[1][0] = 2 * (qx * qy + q0 * qz);
  R[1][1] = q0 * q0 - qx * qx + qy * qy - qz * qz;
  R[1][2] = 2 * (qy * qz - q0 * qx);
  R[2][0] = 2 * (qx * qz - q0 * qy);
  R[2][1] = 2 * (qy * qz + q0 * qx);
  R[2][2] = q0 * q0 - qx * qx - qy * qy + qz * qz;
}

// The superposition of a set from its moments S (sums of the per-residue terms over its pairs).
Fit superpose(const double S[kTerms]) {
  const double sw = S[0];
  const double cp[3] = {S[1] / sw, S[2] / sw, S[3] / sw};
  const double cq[3] = {S[4] / sw, S[5] / sw, S[6] / sw};
  double H[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) H[i][j] = S[7 + 3 * i + j] - sw * cp[i] * cq[j];
  Fit f;
  fit_rotation(H, f.R);
  for (int i = 0; i < 3; ++i) f.t[i] = cq[i] - (f.R[i][0] * cp[0] + f.R[i][1] * cp[1] + f.R[i][2] * cp[2]);
  return f;
}

// The sets of pairs one frame has superposed on, each with the earliest step of a search that
// reached it: open addressing over the sets' bit words, entries of earlier frames told apart by a
// stamp so a new frame clears nothing. Grows (rarely) when half full.
class SetTable {
 public:
  explicit SetTable(int words) : words_(words) { resize(1024); }

  void new_frame() {
    used_ = 0;
    if (++now_ == 0) {  // stamps wrapped: forget every entry
      std::fill(stamp_.begin(), stamp_.end(), 0u);
      now_ = 1;
    }
  }

  // Records that a search superposes on `set` at step `step`; false when the frame already has,
  // at this step or an earlier one (the search would only repeat what that one tries).
  bool visit(const std::uint64_t* set, int step) {
    std::size_t i = hash(set) & (capacity_ - 1);
    while (stamp_[i] == now_) {
      if (std::memcmp(&keys_[i * words_], set, words_ * sizeof(std::uint64_t)) == 0) {
        if (step_[i] <= step) return false;
        step_[i] = step;
        return true;
      }
      i = (i + 1) & (capacity_ - 1);
    }
    stamp_[i] = now_;
    step_[i] = step;
    std::memcpy(&keys_[i * words_], set, words_ * sizeof(std::uint64_t));
    if (2 * ++used_ > capacity_) resize(2 * capacity_);
    return true;
  }

 private:
  std::size_t hash(const std::uint64_t* set) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (int w = 0; w < words_; ++w) {
      h ^= set[w] + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
      h *= 0xbf58476d1ce4e5b9ull;
      h ^= h >> 31;
    }
    return static_cast<std::size_t>(h);
  }

  // A table of `capacity` slots (a power of two) holding the current frame's entries.
  void resize(std::size_t capacity) {
    std::vector<std::uint64_t> keys(capacity * words_);
    std::vector<std::uint32_t> stamp(capacity, 0u);
    std::vector<int> step(capacity);
    for (std::size_t j = 0; j < capacity_; ++j) {
      if (stamp_[j] != now_) continue;
      std::size_t i = hash(&keys_[j * words_]) & (capacity - 1);
      while (stamp[i] == now_) i = (i + 1) & (capacity - 1);
      stamp[i] = now_;
      step[i] = step_[j];
      std::memcpy(&keys[i * words_], &keys_[j * words_], words_ * sizeof(std::uint64_t));
    }
    keys_.swap(keys);
    stamp_.swap(stamp);
    step_.swap(step);
    capacity_ = capacity;
  }

  int words_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::uint32_t now_ = 1;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> stamp_;
  std::vector<int> step_;
};

// Four pairs at a time: the coordinate arrays are padded to a multiple of 4 with pairs so far
// apart (kFar) that they add nothing to a score and are never close.
typedef double Quad __attribute__((vector_size(32)));
typedef long long QuadMask __attribute__((vector_size(32)));
constexpr int kLanes = 4;
constexpr double kFar = 1e30;

// The centred frame and reference, structure of arrays, `padded` pairs each.
struct Pairs {
  const double *px, *py, *pz, *qx, *qy, *qz;
  int padded;
};

// What one superposition scores: the sum of the TM terms and the GDT counts (1, 2, 4, 8 Angstrom).
struct Tally {
  double tm_sum;
  int gdt[4];
};

// Moves the frame by f and scores every pair: the squared distances into d2, the TM terms
// 1 / (1 + d2 / d0^2) and the GDT counts into the tally, the pairs with d2 < cut2 into `set` (bits,
// padded / 64 words rounded up). Each lane sums its own pairs, the lanes are added at the end: a
// fixed order whatever the instruction set. Built for 256-bit vectors too (no fused multiply-add).
__attribute__((target_clones("avx2", "default"))) Tally score_pairs(const Pairs& pr, const Fit& f, double inv_d02,
                                                                   double cut2, double* d2, std::uint64_t* set) {
  // (no helper functions taking or returning vectors: their calling convention differs by clone)
  const Quad zero = {0.0, 0.0, 0.0, 0.0};
  const Quad r00 = zero + f.R[0][0], r01 = zero + f.R[0][1], r02 = zero + f.R[0][2];
  const Quad r10 = zero + f.R[1][0], r11 = zero + f.R[1][1], r12 = zero + f.R[1][2];
  const Quad r20 = zero + f.R[2][0], r21 = zero + f.R[2][1], r22 = zero + f.R[2][2];
  const Quad t0 = zero + f.t[0], t1 = zero + f.t[1], t2 = zero + f.t[2];
  const Quad one = zero + 1.0, four = zero + 4.0, sixteen = zero + 16.0, sixty_four = zero + 64.0;
  const Quad inv = zero + inv_d02, cut = zero + cut2;
  Quad sum = zero;
  QuadMask g1 = {0, 0, 0, 0}, g2 = g1, g4 = g1, g8 = g1;
  // the arrays in locals: the stores to d2 and set cannot then make the loop reload them
  const double *__restrict ppx = pr.px, *__restrict ppy = pr.py, *__restrict ppz = pr.pz;
  const double *__restrict pqx = pr.qx, *__restrict pqy = pr.qy, *__restrict pqz = pr.qz;
  const int padded = pr.padded;
  for (int k = 0; k < padded; k += kLanes) {
    Quad px, py, pz, qx, qy, qz;
    std::memcpy(&px, ppx + k, sizeof px);
    std::memcpy(&py, ppy + k, sizeof py);
    std::memcpy(&pz, ppz + k, sizeof pz);
    std::memcpy(&qx, pqx + k, sizeof qx);
    std::memcpy(&qy, pqy + k, sizeof qy);
    std::memcpy(&qz, pqz + k, sizeof qz);
    const Quad x = r00 * px + r01 * py + r02 * pz + t0 - qx;
    const Quad y = r10 * px + r11 * py + r12 * pz + t1 - qy;
    const Quad z = r20 * px + r21 * py + r22 * pz + t2 - qz;
    const Quad dd = x * x + y * y + z * z;
    std::memcpy(d2 + k, &dd, sizeof dd);
    sum += one / (one + dd * inv);
    g1 -= dd <= one;  // a true comparison is -1
    g2 -= dd <= four;
    g4 -= dd <= sixteen;
    g8 -= dd <= sixty_four;
    const QuadMask c = dd < cut;
    const std::uint64_t bits = (c[0] & 1) | (c[1] & 2) | (c[2] & 4) | (c[3] & 8);
    if (k % 64 == 0) set[k / 64] = 0;
    set[k / 64] |= bits << (k % 64);
  }
  Tally out;
  out.tm_sum = (sum[0] + sum[1]) + (sum[2] + sum[3]);
  const QuadMask* g[4] = {&g1, &g2, &g4, &g8};
  for (int i = 0; i < 4; ++i) out.gdt[i] = static_cast<int>((*g[i])[0] + (*g[i])[1] + (*g[i])[2] + (*g[i])[3]);
  return out;
}

// d0 of the TM-score for a reference of `length` residues.
double tm_d0(double length) {
  const double d0 = length > 15 ? 1.24 * std::cbrt(length - 15) - 1.8 : 0.5;
  return std::max(d0, 0.5);
}

// One frame's search state, sized once from n.
class FrameSearch {
 public:
  FrameSearch(const Problem& p)
      : p_(p),
        n_(static_cast<int>(p.n)),
        padded_((n_ + kLanes - 1) / kLanes * kLanes),
        words_((padded_ + 63) / 64),
        qx_(padded_, kFar), qy_(padded_, kFar), qz_(padded_, kFar),
        px_(padded_, 0.0), py_(padded_, 0.0), pz_(padded_, 0.0), d2_(padded_),
        terms_(static_cast<std::size_t>(n_) * kTerms),
        prefix_(static_cast<std::size_t>(n_ + 1) * kTerms),
        cut_(words_), next_(words_),
        table_(words_) {
    const double d0 = tm_d0(p.norm_length);
    inv_d02_ = 1.0 / (d0 * d0);
    d0_search_ = std::min(std::max(d0, 4.5), 8.0);
    // a translation of either structure changes no superposition's distances: both are centred
    double c[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3 * n_; ++k) ref_finite_ = ref_finite_ && std::isfinite(p.ref[k]);
    for (int k = 0; k < n_; ++k)
      for (int i = 0; i < 3; ++i) c[i] += p.ref[3 * k + i];
    for (double& x : c) x /= n_;
    for (int k = 0; k < n_; ++k) {
      qx_[k] = p.ref[3 * k] - c[0];
      qy_[k] = p.ref[3 * k + 1] - c[1];
      qz_[k] = p.ref[3 * k + 2] - c[2];
    }
  }

  void run(std::int64_t f, double* tm, double* gdt_ts) {
    if (!load(p_.model + f * n_ * 3) || !ref_finite_) {
      // no distance is a number: nothing to score, and a set of close pairs would never grow to 3
      tm[f] = gdt_ts[f] = std::nan("");
      return;
    }
    best_tm_ = -1.0;
    for (int& g : best_gdt_) g = 0;
    table_.new_frame();
    for (std::int64_t s = 0; s < p_.seeds; ++s) {
      const double* hi = &prefix_[(p_.seed_start[s] + p_.seed_length[s]) * kTerms];
      const double* lo = &prefix_[p_.seed_start[s] * kTerms];
      double S[kTerms];
      for (int j = 0; j < kTerms; ++j) S[j] = hi[j] - lo[j];
      int count = score(superpose(S), d0_search_ - 1.0, cut_.data());
      for (int step = 0; step < p_.iterations; ++step) {
        // with at most 3 pairs the set is not widened and may be empty: nothing to superpose on
        if (count == 0 || !table_.visit(cut_.data(), step)) break;
        set_moments(cut_.data(), S);
        count = score(superpose(S), d0_search_ + 1.0, next_.data());
        if (next_ == cut_) break;
        cut_.swap(next_);
      }
    }
    tm[f] = best_tm_;
    gdt_ts[f] = (best_gdt_[0] + best_gdt_[1] + best_gdt_[2] + best_gdt_[3]) / (4.0 * p_.norm_length);
  }

 private:
  // The frame centred, its per-residue moments and their prefix sums (for the fragments); false
  // when a coordinate is not a finite number.
  bool load(const double* x) {
    for (int k = 0; k < 3 * n_; ++k)
      if (!std::isfinite(x[k])) return false;
    double c[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < n_; ++k)
      for (int i = 0; i < 3; ++i) c[i] += x[3 * k + i];
    for (double& v : c) v /= n_;
    for (int k = 0; k < n_; ++k) {
      px_[k] = x[3 * k] - c[0];
      py_[k] = x[3 * k + 1] - c[1];
      pz_[k] = x[3 * k + 2] - c[2];
      double* t = &terms_[static_cast<std::size_t>(k) * kTerms];
      const double pk[3] = {px_[k], py_[k], pz_[k]}, qk[3] = {qx_[k], qy_[k], qz_[k]};
      t[0] = 1.0;
      for (int i = 0; i < 3; ++i) t[1 + i] = pk[i], t[4 + i] = qk[i];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[7 + 3 * i + j] = pk[i] * qk[j];
    }
    for (int j = 0; j < kTerms; ++j) prefix_[j] = 0.0;
    for (int k = 0; k < n_; ++k)
      for (int j = 0; j < kTerms; ++j)
        prefix_[(k + 1) * kTerms + j] = prefix_[k * kTerms + j] + terms_[k * kTerms + j];
    return true;
  }

  // Sums of the per-residue moments over the pairs of `set`.
  void set_moments(const std::uint64_t* set, double S[kTerms]) const {
    for (int j = 0; j < kTerms; ++j) S[j] = 0.0;
    for (int w = 0; w < words_; ++w) {
      for (std::uint64_t bits = set[w]; bits; bits &= bits - 1) {
        const double* t = &terms_[static_cast<std::size_t>(64 * w + std::countr_zero(bits)) * kTerms];
        for (int j = 0; j < kTerms; ++j) S[j] += t[j];
      }
    }
  }

  // Moves the frame by f and scores every pair: TM-score and GDT counts into the frame's best, and
  // `set` the pairs closer than d (widened by 0.5 while fewer than 3, when n > 3). Returns its size.
  int score(const Fit& f, double d, std::uint64_t* set) {
    const Pairs pr = {px_.data(), py_.data(), pz_.data(), qx_.data(), qy_.data(), qz_.data(), padded_};
    const Tally t = score_pairs(pr, f, inv_d02_, d * d, d2_.data(), set);
    const double tm = t.tm_sum / p_.norm_length;
    if (tm > best_tm_) best_tm_ = tm;
    for (int i = 0; i < 4; ++i) best_gdt_[i] = std::max(best_gdt_[i], t.gdt[i]);
    int count = 0;
    for (int w = 0; w < words_; ++w) count += std::popcount(set[w]);
    for (double dd = d; n_ > 3 && count < 3;) {
      dd += 0.5;
      count = close_pairs(dd * dd, set);
    }
    return count;
  }

  // The pairs with a squared distance below d2max, as bits; returns their number.
  int close_pairs(double d2max, std::uint64_t* set) const {
    int count = 0;
    for (int w = 0; w < words_; ++w) {
      std::uint64_t bits = 0;
      const int end = std::min(padded_, 64 * w + 64);
      for (int k = 64 * w; k < end; ++k) bits |= static_cast<std::uint64_t>(d2_[k] < d2max) << (k - 64 * w);
      set[w] = bits;
      count += std::popcount(bits);
    }
    return count;
  }

  const Problem& p_;
  int n_;
  int padded_;
  int words_;
  bool ref_finite_ = true;
  double inv_d02_ = 0.0;
  double d0_search_ = 0.0;
  std::vector<double> qx_, qy_, qz_, px_, py_, pz_, d2_;
  std::vector<double> terms_, prefix_;
  std::vector<std::uint64_t> cut_, next_;
  SetTable table_;
  double best_tm_ = -1.0;
  int best_gdt_[4] = {0, 0, 0, 0};
};

}  // namespace

Status tm_gdt(const Problem& p, double* tm, double* gdt_ts) {
  if (p.frames < 0 || p.n < 0 || p.seeds < 0 || p.iterations < 0 || !(p.norm_length > 0.0) ||
      p.n > (std::int64_t{1} << 30) || (p.frames > 0 && p.n > 0 && (!p.model || !p.ref || !tm || !gdt_ts)))
    return kBadArgument;
  for (std::int64_t s = 0; s < p.seeds; ++s) {
    if (p.seed_start[s] < 0 || p.seed_length[s] < 1 || p.seed_start[s] + p.seed_length[s] > p.n)
      return kBadArgument;
  }
  if (p.frames == 0) return kOk;
  if (p.n == 0) {  // nothing paired: nothing to score
    for (std::int64_t f = 0; f < p.frames; ++f) tm[f] = gdt_ts[f] = 0.0;
    return kOk;
  }
  try {
    FrameSearch search(p);
    for (std::int64_t f = 0; f < p.frames; ++f) search.run(f, tm, gdt_ts);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return kOk;
}

}  // namespace tmsearch

extern "C" int torvel_tm_gdt(const double* model, std::int64_t frames, std::int64_t n, const double* ref,
                             double norm_length, const std::int64_t* seed_start, const std::int64_t* seed_length,
                             std::int64_t seeds, std::int64_t iterations, double* tm, double* gdt_ts) {
  tmsearch::Problem p;
  p.model = model;
  p.frames = frames;
  p.n = n;
  p.ref = ref;
  p.norm_length = norm_length;
  p.seed_start = seed_start;
  p.seed_length = seed_length;
  p.seeds = seeds;
  p.iterations = iterations;
  return tmsearch::tm_gdt(p, tm, gdt_ts);
}
