// The messages a player's mech sends its teammates when it goes down:
// TeammateDownMessage to every other player's entity, and
// AllTeammatesDownMessage to every player's entity once none is standing.
// Payload-free; mission scripts wait for them by type name.
#pragma once

#include "object/entity/message.h"

namespace Yx {

class TeammateDownMessage : public Message {
    YX_RTTI_DECLARE(TeammateDownMessage)
public:
    TeammateDownMessage() = default;
};

class AllTeammatesDownMessage : public Message {
    YX_RTTI_DECLARE(AllTeammatesDownMessage)
public:
    AllTeammatesDownMessage() = default;
};

}  // namespace Yx
