// TurnToAction and OrientWithAction (registered under these names with
// factories, no attributes).
//
// TurnToAction turns its owner to face a point, an entity (its position
// plus an offset) or a direction, flattened to the ground and then turned
// by a rotation. With a CoLocomotion it places a body-facing direction
// request (kind mask 4, priority 8) and succeeds once the forward axis is
// within 1 degree of the wanted heading; without one it sets the
// orientation at once and succeeds in the same tick: the half angle h is in
// degrees, converted with 0.017453292 per degree before SinD and CosD. Its
// end, also when aborted, releases the request and sends
// UpdateFormationMessage to the owner.
//
// OrientWithAction keeps its owner facing as its target does: whenever the
// two forward axes differ by more than 15 degrees it adds a TurnToAction
// child. It never succeeds by itself (its parent ends it) and fails at once
// when the target is gone or has no transform.
//
// Ownership: targets are counted references, released by the destructor.
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "core/quat.h"
#include "core/vec3.h"
#include "object/entity/action.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class TurnToAction : public Action {
    YX_RTTI_DECLARE(TurnToAction)
public:
    // Heading error (degrees) that counts as facing.
    static constexpr float kDoneAngle = 1.0f;
    static constexpr int32_t kFacingKinds = 4;
    static constexpr int32_t kFacingPriority = 8;
    static constexpr float kRadiansPerDegree = 0.017453292f;

    TurnToAction() = default;
    // Faces target's position plus aim; with a null or gone target, the
    // world point aim.
    TurnToAction(const Entity* target, const vec3& aim);
    // Faces the direction turned by rotation.
    TurnToAction(const quat& rotation, const vec3& direction);
    ~TurnToAction() override;

    Status OnTick(float dt) override;
    // A leaf: the tick decides.
    Status OnThink(float dt) override { return GetStatus(); }
    void OnDeactivate() override;

    // The ground heading wanted now (unit, or zero when the aim gives none).
    vec3 WantedDirection() const;

    EntityRef target;
    vec3 aim;
    uint8_t isDirection = 0;
    quat rotation = quat::Identity();
    int32_t facingRequest = -1;
};

class OrientWithAction : public Action {
    YX_RTTI_DECLARE(OrientWithAction)
public:
    static constexpr float kDefaultThreshold = 15.0f;

    OrientWithAction() = default;
    explicit OrientWithAction(const Entity* target);
    ~OrientWithAction() override;

    Status OnThink(float dt) override;

    EntityRef target;
    // Degrees.
    float threshold = kDefaultThreshold;
};

}  // namespace Yx
