// Potential tables: environment profile, pair energies and contact distances, per-target constants.
#include "torvel/energy/tables.h"
#include "torvel/run/model.h"

namespace torvel {

void read_centro(Model& m) { (void)m; }
void read_profile(Model& m) { (void)m; }
void read_quarsi3(Model& m) { (void)m; }
void read_concut(Model& m) { (void)m; }
void set_ehb(Model& m) { (void)m; }
void prepare_frg(Model& m) { (void)m; }
void get_acorder(Model& m) { (void)m; }

}  // namespace torvel
