// The one index helper: the records are indexed by residue, slot or template number (int, as the
// loops count them) into std::vector, whose index is std::size_t.
#pragma once

#include <cstddef>  // std::size_t

namespace torvel {

constexpr std::size_t at(int i) { return static_cast<std::size_t>(i); }

}  // namespace torvel
