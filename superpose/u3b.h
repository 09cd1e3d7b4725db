// Least-squares superposition of two point sets, with the 3 x 3 eigenvalue problem solved
// analytically (trigonometric solution of the cubic), in double precision. Shared by torvel and skelvin.
#pragma once

#include <cstddef>  // std::size_t

namespace superpose {

// x: the set to be moved, y: the target, both 3 x n (x, y, z of point 1, then point 2, ...); w: n
// weights. mode 0: residual only; mode 1: also the rotation u and translation t with y ~ u x + t.
// rms: the minimal weighted sum of squared distances (not divided by n, not rooted).
// ier: 0 success; -1 n < 1 or a degenerate set; -2 a negative weight or a total weight <= 0.
// u is left as the identity and t as zero unless mode 1 succeeds past the weight checks; either
// may be null when the caller does not want it. Allocates nothing.
void u3b(const double* w, const double* x, const double* y, int n, int mode, double& rms, double u[3][3],
         double t[3], int& ier);

// The unit-weight residual when many pairs are fitted among the same sets: each set of n points is
// centred once by centre_unit into centred_size(n) doubles (the coordinates less their centroid,
// then the sums of squares the residual needs), and residual_centred(x, y, n) of two centred sets
// returns the rms of u3b(all-1 weights, x, y, n, 0, ...) with the same bits: the same operations
// in the same order, only those that depend on one set alone are done once. 0 for n < 1.
std::size_t centred_size(int n);
void centre_unit(const double* x, int n, double* out);
double residual_centred(const double* x, const double* y, int n);

// Two first sets against one second set at once: a and b centred sets of n points each,
// interleave_pair(a, b, n, ab) lays out their coordinates and squares side by side in
// 16 * (n / 2) doubles, and interleave_pair(y, y, n, yy) the centred second set y likewise;
// residual_centred_pair(ab, a, b, yy, y, n, rms) then sets rms[0] to residual_centred(a, y, n) and
// rms[1] to residual_centred(b, y, n), with the same bits (wider vectors where the processor has them).
void interleave_pair(const double* a, const double* b, int n, double* ab);
void residual_centred_pair(const double* ab, const double* a, const double* b, const double* yy, const double* y,
                           int n, double rms[2]);

// Four first sets at once against one second set: ab from interleave_pair(a, b, n, ab) and cd from
// interleave_pair(c, d, n, cd), first = {a, b, c, d}; rms[h] is residual_centred(first[h], y, n)
// with the same bits.
void residual_centred_quad(const double* ab, const double* cd, const double* const first[4], const double* yy,
                           const double* y, int n, double rms[4]);

}  // namespace superpose
