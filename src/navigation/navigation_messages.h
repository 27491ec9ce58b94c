// The navigation's messages, registered by name with factories; none
// carries data.
// - OnMoveCompletedMessage, OnMoveFailedMessage, OnMoveAbortedMessage: one
//   of them ends every move, sent by the navigation's states to the moving
//   entity itself, synchronously.
// - StuckEntityMessage: sent to itself by an entity that cannot get back to
//   its path.
// - UpdateFormationMessage: sent to its own entity when a turn action ends.
#pragma once

#include "object/entity/message.h"

namespace Yx {

class OnMoveCompletedMessage : public Message {
    YX_RTTI_DECLARE(OnMoveCompletedMessage)
public:
    OnMoveCompletedMessage() = default;
};
class OnMoveFailedMessage : public Message {
    YX_RTTI_DECLARE(OnMoveFailedMessage)
public:
    OnMoveFailedMessage() = default;
};
class OnMoveAbortedMessage : public Message {
    YX_RTTI_DECLARE(OnMoveAbortedMessage)
public:
    OnMoveAbortedMessage() = default;
};
class StuckEntityMessage : public Message {
    YX_RTTI_DECLARE(StuckEntityMessage)
public:
    StuckEntityMessage() = default;
};
class UpdateFormationMessage : public Message {
    YX_RTTI_DECLARE(UpdateFormationMessage)
public:
    UpdateFormationMessage() = default;
};

}  // namespace Yx
