// Long-range energy.
#include "torvel/energy/long_range.h"

#include "torvel/run/model.h"

namespace torvel {

float ehb(Model& m, int i1, int i2, int mode) {
  (void)m, (void)i1, (void)i2, (void)mode;
  return 0.0f;
}

}  // namespace torvel
