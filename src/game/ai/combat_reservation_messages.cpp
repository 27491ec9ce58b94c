/*
 * Defines the run-time type information of the three reservation messages, all derived from
 * Message.
 */
#include "game/ai/combat_reservation_messages.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(NewCombatSlotMessage, Message)
YX_RTTI_DEFINE(CombatReservationRevokedMessage, Message)
YX_RTTI_DEFINE(CombatRegionChangedMessage, Message)

}  // namespace Yx
