/*
 * Puts the slot layout values into the reflection enum registry, one macro line each.
 */
#include "game/ai/reservation_slot_patterns.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

void RegisterReservationSlotPatterns() {
    YX_REGISTER_ENUM(kRSP_Circle);
    YX_REGISTER_ENUM(kRSP_Rectangle);
    YX_REGISTER_ENUM(kRSP_Points);
}

}  // namespace Yx
