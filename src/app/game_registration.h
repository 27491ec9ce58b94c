// The game's type and enum registration, run once by the configure step
// after the engine's own registrations and before any configuration,
// prototype or script names a value.
//
// RegisterGameTypes is one ordered table: each subsystem's routine takes its
// fixed place when the subsystem lands, and entries already there keep
// their order and values.
#pragma once
#include <cstdint>

#include "game/combat/weapon_enums.h"
#include "game/ai/reservation_slot_patterns.h"
#include "game/components/data/resource_type.h"

namespace Yx {

// The enumerations this routine registers itself (their owners read them).
// StickInputs is app/input/controller_config.h's, registered in its place
// here as well. SlotStatus and EmplacementUpgradeType are the mech items'
// (game/mechs/data/mech_item_enums.h), registered in their places here,
// BuffStackType is the buffs' (game/buffs/buff_enums.h), CameraAimMode
// the weapon's (game/combat/weapon_enums.h), ReservationSlotPatterns the
// combat reservation's (game/ai/reservation_slot_patterns.h) and
// TargetModes the combo data's (game/ai/target_modes.h). ResourceType is
// the pickups' (game/components/data/resource_type.h), registered in its
// place here.

// Registers the game's enumerations in their fixed order. Registering a
// name again keeps its value, so a second run changes nothing.
void RegisterGameTypes();

}  // namespace Yx
