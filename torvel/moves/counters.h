// Move counters by move type and by replica slot.
#pragma once

namespace torvel {

struct Counters {};

}  // namespace torvel
