// The normal-mode replica-exchange driver and its per-slot records.
#pragma once

namespace torvel {

struct DriverState {};

}  // namespace torvel
