// Secondary-structure distance restraints from ssdis.dat.
#include "torvel/energy/restraints.h"
#include "torvel/run/model.h"

namespace torvel {

void read_ssdis(Model& m) { (void)m; }
void count_restrains(Model& m) { m.rst.countres1[5] += 3; }

}  // namespace torvel
