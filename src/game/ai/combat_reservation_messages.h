// The combat reservation's messages, none with fields of its own:
// NewCombatSlotMessage to an attacker whose slot changed by reassignment,
// CombatReservationRevokedMessage to the attackers whose reservations one
// pass revoked (one shared message), CombatRegionChangedMessage to the
// target after a region change.
#pragma once

#include "object/entity/message.h"

namespace Yx {

class NewCombatSlotMessage : public Message {
    YX_RTTI_DECLARE(NewCombatSlotMessage)
};

class CombatReservationRevokedMessage : public Message {
    YX_RTTI_DECLARE(CombatReservationRevokedMessage)
};

class CombatRegionChangedMessage : public Message {
    YX_RTTI_DECLARE(CombatRegionChangedMessage)
};

}  // namespace Yx
