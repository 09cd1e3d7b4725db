// Side-chain geometry: centres, C-beta, normals and bisectors per pair of bond vectors.
#include "torvel/energy/tables.h"
#include "torvel/run/model.h"

namespace torvel {

void prepare_beta(Model& m) { (void)m; }

}  // namespace torvel
