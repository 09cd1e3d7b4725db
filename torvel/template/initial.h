// Starting conformations: reference marks and positions per starting replica, the movable list,
// chain-end counts and the movable-window lists of the local moves.
#pragma once

namespace torvel {

struct Start {};

}  // namespace torvel
