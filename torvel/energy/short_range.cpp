// Short-range energy.
#include "torvel/energy/short_range.h"

#include "torvel/run/model.h"

namespace torvel {

float eshort(Model& m, int i1, int i2, int mode) {
  (void)m, (void)i1, (void)i2, (void)mode;
  return 0.0f;
}

}  // namespace torvel
