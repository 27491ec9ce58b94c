// The spawn manager's messages, without data, registered by name with a
// factory so that scripts can name and make them:
// - DefenseConfigurationCompleteMessage: the defense mission is won; sent
//   to the first four players' entities every tick after the victory cue.
// - DefenseTargetsDestroyed: a defense target fell; sent to the same
//   entities before the defeat.
#pragma once

#include "object/entity/message.h"

namespace Yx {

class DefenseConfigurationCompleteMessage : public Message {
    YX_RTTI_DECLARE(DefenseConfigurationCompleteMessage)
};

class DefenseTargetsDestroyed : public Message {
    YX_RTTI_DECLARE(DefenseTargetsDestroyed)
};

}  // namespace Yx
