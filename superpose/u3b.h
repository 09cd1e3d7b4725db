// Least-squares superposition of two point sets, with the 3 x 3 eigenvalue problem solved
// analytically (trigonometric solution of the cubic), in double precision. Shared by torvel and skelvin.
#pragma once

namespace superpose {

// x: the set to be moved, y: the target, both 3 x n (x, y, z of point 1, then point 2, ...); w: n
// weights. mode 0: residual only; mode 1: also the rotation u and translation t with y ~ u x + t.
// rms: the minimal weighted sum of squared distances (not divided by n, not rooted).
// ier: 0 success; -1 n < 1 or a degenerate set; -2 a negative weight or a total weight <= 0.
// u is left as the identity and t as zero unless mode 1 succeeds past the weight checks; either
// may be null when the caller does not want it. Allocates nothing.
void u3b(const double* w, const double* x, const double* y, int n, int mode, double& rms, double u[3][3],
         double t[3], int& ier);

}  // namespace superpose
