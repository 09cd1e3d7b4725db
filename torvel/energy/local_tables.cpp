// Local distance tables: i,i+2, i,i+3 and i,i+4 scores per chain position.
#include "torvel/energy/tables.h"
#include "torvel/run/model.h"

namespace torvel {

void read_e13(Model& m) { (void)m; }
void read_e14(Model& m) { (void)m; }
void read_e15(Model& m) { (void)m; }

}  // namespace torvel
