/*
 * Supplies the out-of-line RTTI definitions of the message classes declared in the header; each
 * names Message as its direct parent, so an IsA test against Message also holds for them.
 */
#include "object/entity/messages.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(SimulationStatusMessage, Message)
YX_RTTI_DEFINE(KilledMessage, Message)
YX_RTTI_DEFINE(TeamChangedMessage, Message)
YX_RTTI_DEFINE(TeamMateAddedMessage, Message)
YX_RTTI_DEFINE(TeamMateRemovedMessage, Message)
YX_RTTI_DEFINE(PhysicsStateChanged, Message)
YX_RTTI_DEFINE(PhysicsStopRootMotion, Message)
YX_RTTI_DEFINE(ResourceChangedMessage, Message)
YX_RTTI_DEFINE(InteractionMessage, Message)
YX_RTTI_DEFINE(BeginImpactReflexMessage, Message)
YX_RTTI_DEFINE(EndImpactReflexMessage, Message)
YX_RTTI_DEFINE(DummyMessage, Message)

}  // namespace Yx
