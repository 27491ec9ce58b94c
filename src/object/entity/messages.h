// The message classes of the object model. Each is registered under its
// class name with a factory. Payloads are plain public fields; the subject
// entity is the base's.
#pragma once
#include <cstdint>

#include "object/entity/message.h"

namespace Yx {

// Declares a message class without fields of its own.
#define YX_EMPTY_MESSAGE(Class)    \
    class Class : public Message { \
        YX_RTTI_DECLARE(Class)     \
    public:                        \
        Class() = default;         \
    };

// Sent to an entity taken out of the simulation (status 1) and back (0).
class SimulationStatusMessage : public Message {
    YX_RTTI_DECLARE(SimulationStatusMessage)
public:
    SimulationStatusMessage() = default;
    explicit SimulationStatusMessage(uint32_t value) : status(value) {}
    uint32_t status = 0;
};
YX_EMPTY_MESSAGE(TeamMateAddedMessage)
YX_EMPTY_MESSAGE(TeamMateRemovedMessage)
YX_EMPTY_MESSAGE(PhysicsStateChanged)
YX_EMPTY_MESSAGE(PhysicsStopRootMotion)
YX_EMPTY_MESSAGE(ResourceChangedMessage)
YX_EMPTY_MESSAGE(InteractionMessage)
YX_EMPTY_MESSAGE(EndImpactReflexMessage)
// Carries nothing; the simulation manager's placeholder message.
YX_EMPTY_MESSAGE(DummyMessage)

#undef YX_EMPTY_MESSAGE

// Delivered to an entity's components when it is killed.
class KilledMessage : public Message {
    YX_RTTI_DECLARE(KilledMessage)
public:
    KilledMessage() = default;
    EntityRef victim;
    EntityRef killer;
    EntityRef weapon;
};

// Delivered to an entity whose team changed (the subject entity).
class TeamChangedMessage : public Message {
    YX_RTTI_DECLARE(TeamChangedMessage)
public:
    TeamChangedMessage() = default;
    int32_t newTeam = -1;
    int32_t oldTeam = -1;
    bool flag = false;  // passed through from the team change
};

class BeginImpactReflexMessage : public Message {
    YX_RTTI_DECLARE(BeginImpactReflexMessage)
public:
    BeginImpactReflexMessage() = default;
    float duration = 0.0f;  // seconds
    bool firstFlag = false;
    bool secondFlag = false;
};

}  // namespace Yx
