// How a combat reservation lays its slots out around its target.
#pragma once
#include <cstdint>

namespace Yx {

enum ReservationSlotPatterns : int32_t { kRSP_Circle = 0, kRSP_Rectangle = 1, kRSP_Points = 2 };

// Registers the enumeration's names (the game's registration runs it in its
// fixed place). Registering again keeps the values.
void RegisterReservationSlotPatterns();

}  // namespace Yx
