// The centroid-distance restraint of template mode: each residue's squared distance from the
// chain's centroid, and a penalty factor that grows once the chain's radius exceeds the reference
// structure's. The long-range energy reads both.
#pragma once

namespace torvel {

struct EnergyView;

// `disrestr_update`: from the working chain, the centroid g (left in the bookkeeping's `center`),
// cur_cdis2(i) = |P(i) - g|^2 for residues 1..L, the radius Rc = sqrt(mean of cur_cdis2) and
// expand_pen = 0.2 (Rc / R0)^(Rc / R0) when Rc exceeds the reference radius R0, else 0.
void disrestr_update(EnergyView& ev);

}  // namespace torvel
