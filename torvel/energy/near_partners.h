// The partners of one residue within the cut of the long-range pair loop.
#pragma once

namespace torvel {

// Squared cut of the pair loop: pairs at or beyond it are skipped before any side-chain work.
inline constexpr float kPairCut2 = 120.0f;

// Squared distances from (x, y, z) to the positions (px, py, pz)[lo..hi] plus a millionth, into
// r2s[lo..hi]; the partners among lo..hi whose value is below the cut are appended, in order, to
// near after its first n entries. Returns the new count. near must have room for four entries
// past the list (the lane form stores four at a time, whether or not they are partners).
//
// Lane form: four partners at a time, the same operations per lane as the term-by-term form's for
// one partner, so the same bits; the partners within the cut are appended with one store of four.
// Built for AVX2 as well where the processor has it, chosen at load time.
int near_partners(const float* px, const float* py, const float* pz, float x, float y, float z, int lo, int hi,
                  int n, float* r2s, int* near);
// Term-by-term form: one partner at a time. The reference the lane form is tested against.
int near_partners_by_term(const float* px, const float* py, const float* pz, float x, float y, float z, int lo,
                          int hi, int n, float* r2s, int* near);

}  // namespace torvel
