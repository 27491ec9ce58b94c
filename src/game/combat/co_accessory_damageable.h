// CoAccessoryDamageable: the damageable of an accessory (a part an
// inventory hangs on an entity). It only plays "DetachEffect" where the
// accessory is when its inventory drops it (AccessoryDroppedMessage or a
// message derived from it); every other message is ignored.
//
// The effect is presentation: nothing of the Game world reads it back.
// Main thread only.
#pragma once

#include "effects/effect.h"
#include "object/entity/component.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoAccessoryDamageable : public Component {
    YX_RTTI_DECLARE(CoAccessoryDamageable)
public:
    static const AttributeList& GetAttributeList();

    void HandleMessage(Message& message) override;

    RsRef<Effect> detachEffect;
};

}  // namespace Yx
