// Two-bond alternatives: `mov2` keyed by the pair of bonds replaced, `w2c`/`w2a`/`w2b` keyed by the
// span of two bonds.
#pragma once

namespace torvel {

struct Model;

struct TwoBond {};

// Builds the two-bond tables and writes their three report lines.
void prepare_move2(Model& m);

}  // namespace torvel
