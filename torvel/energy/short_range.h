// Short-range energy of a stretch: local distance scores, local helix and strand geometry, targets,
// zig-zag penalty, restraints, frozen-piece fit and reference-structure terms; refreshes the
// burial factors of the stretch.
#pragma once

namespace torvel {

struct Model;

// Short-range energy of residues i1..i2; mode 10 for a whole-chain evaluation, +1 / -1 for the
// trial / committed conformation of a move. Reads the centroid of the preceding ehb call.
float eshort(Model& m, int i1, int i2, int mode);

}  // namespace torvel
