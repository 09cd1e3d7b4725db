// Building the two-bond alternative tables.
#include "torvel/lattice/two_bond.h"
#include "torvel/run/model.h"

namespace torvel {

void prepare_move2(Model& m) { (void)m; }

}  // namespace torvel
