// Least-squares superposition.
#include "superpose/u3b.h"

namespace superpose {

void u3b(const double* w, const double* x, const double* y, int n, int mode, double& rms, double u[3][3],
         double t[3], int& ier) {
  (void)w, (void)x, (void)y, (void)n, (void)mode, (void)u, (void)t;
  rms = 0.0;
  ier = -1;
}

}  // namespace superpose
