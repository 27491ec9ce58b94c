// KnockedSomeoneDownMessage: the damageable sends it to the attacker whose
// impact knocked its entity down (subject: the victim). Registered by name
// with Message as its parent and a factory; it carries no fields and nothing
// handles it yet.
#pragma once

#include "object/entity/message.h"

namespace Yx {

class KnockedSomeoneDownMessage : public Message {
    YX_RTTI_DECLARE(KnockedSomeoneDownMessage)
public:
    KnockedSomeoneDownMessage() = default;
};

}  // namespace Yx
