// Metropolis acceptance of a trial move (alternating Boltzmann and Gaussian weights for uphill
// moves) and the exchange test between two replica slots.
#pragma once

namespace torvel {

struct Model;

inline constexpr int kAccept = 1, kReject = 3;

inline float square2(float x) { return x * x; }

// Weight of an uphill move; flips the toggle `ichos` between the two weights.
float weight12(Model& m, float de);
// Sets result to kAccept or kReject. Draws one random number only for an uphill move.
void metro(Model& m, float de, int& result);
// Exchange test of slots i and j; draws one random number on every call.
int metro_swap(Model& m, int i, int j);
// Exchange test and, on success, exchange of conformation, energy and tracking number; counts.
void swap(Model& m, int i, int j);

}  // namespace torvel
