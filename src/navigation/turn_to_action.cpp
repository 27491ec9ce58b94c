/*
 * Turns an entity towards a heading, either through its locomotion over several ticks or at once
 * by setting the orientation. OrientWithAction compares headings on each think and leaves the
 * turning to a TurnToAction child. The request id in facingRequest links the ticks of one turn to
 * the release at its end.
 */
#include "navigation/turn_to_action.h"

#include <cmath>

#include "core/math_util.h"
#include "navigation/co_locomotion.h"
#include "navigation/nav_movement_action.h"
#include "navigation/navigation_messages.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(TurnToAction, Action)
YX_RTTI_DEFINE(OrientWithAction, Action)

namespace {

const vec3 kUp(0.0f, 1.0f, 0.0f);
const vec3 kForward(0.0f, 0.0f, 1.0f);

Entity* ActionOwner(const Action& action) {
    return action.GetOwner() != nullptr ? action.GetOwner()->GetEntity() : nullptr;
}

CoTransform* TransformOf(const Entity* entity) { return entity != nullptr ? entity->GetCoTransform() : nullptr; }

}  // namespace

TurnToAction::TurnToAction(const Entity* targetEntity, const vec3& aimArg) : target(targetEntity), aim(aimArg) {}

TurnToAction::TurnToAction(const quat& rotationArg, const vec3& direction)
    : aim(direction), isDirection(1), rotation(rotationArg) {}

TurnToAction::~TurnToAction() = default;

// A target that still has a transform wins over isDirection; without one, aim is read as a
// direction or as a world point. The height is dropped before normalizing, so a target straight
// above gives no heading.
vec3 TurnToAction::WantedDirection() const {
    CoTransform* own = TransformOf(ActionOwner(*this));
    const vec3 ownPosition = own != nullptr ? own->GetAbsPosition() : vec3();
    vec3 wanted;
    if (CoTransform* other = TransformOf(target.Peek()))
        wanted = other->GetAbsPosition() + aim - ownPosition;
    else if (isDirection != 0)
        wanted = aim;
    else
        wanted = aim - ownPosition;
    wanted.y = 0.0f;
    wanted.Normalize();
    return quat::Rotate(wanted, rotation);
}

Action::Status TurnToAction::OnTick(float) {
    Entity* owner = ActionOwner(*this);
    CoTransform* transform = TransformOf(owner);
    if (transform == nullptr)
        return Failed;
    const vec3 wanted = WantedDirection();
    if (CoLocomotion* locomotion = CoLocomotion::Of(owner)) {
        // Tested before the request is placed again, so an owner that already faces the heading
        // succeeds without one.
        if (std::fabs(SignedAngleAroundAxis(wanted, transform->GetAbsZAxis(), kUp)) <= kDoneAngle)
            return Succeeded;
        locomotion->SetLookAtPosition(facingRequest, wanted, kFacingKinds, kFacingPriority, true);
        return InProgress;
    }
    // No locomotion to turn it: face the heading now. h is the half angle
    // in degrees; the quaternion takes radians.
    float h = SignedAngleAroundAxis(kForward, wanted, kUp) / 2.0f;
    // Adding 180 degrees to the half angle negates both sine and cosine, which is the same
    // rotation. A heading of -90 gives h = -45, then 135: sine 0.707 and cosine -0.707.
    if (h < 0.0f)
        h += 180.0f;
    const double radians = double(h * kRadiansPerDegree);
    transform->SetAbsOrientation(quat(0.0f, float(SinD(radians)), 0.0f, float(CosD(radians))));
    return Succeeded;
}

void TurnToAction::OnDeactivate() {
    Entity* owner = ActionOwner(*this);
    if (CoLocomotion* locomotion = CoLocomotion::Of(owner))
        locomotion->ReleaseLookRequest(facingRequest);
    // Forgets the released id, so a later activation does not hand it in again.
    facingRequest = -1;
    if (owner != nullptr)
        SendMessage(new UpdateFormationMessage(), owner);
    Action::OnDeactivate();
}

OrientWithAction::OrientWithAction(const Entity* targetEntity) : target(targetEntity) {}

OrientWithAction::~OrientWithAction() = default;

Action::Status OrientWithAction::OnThink(float) {
    CoTransform* other = TransformOf(target.Get());
    CoTransform* own = TransformOf(ActionOwner(*this));
    if (other == nullptr || own == nullptr)
        return Failed;
    const vec3 heading = NavCore::MovementAction::HorizontalForward(*other);
    // The child keeps a copy of the heading as it is now; if the target turns further, a later
    // think has to notice.
    if (AngleBetween(heading, own->GetAbsZAxis()) > threshold)
        AddChild(new TurnToAction(quat::Identity(), heading));
    return InProgress;
}

}  // namespace Yx
