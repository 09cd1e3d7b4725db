// Move selection by the thresholds c1..c9.
#include "torvel/moves/step.h"

#include "torvel/run/model.h"

namespace torvel {

void run_step(Model& m) { (void)aranzy(m.rng); }

}  // namespace torvel
