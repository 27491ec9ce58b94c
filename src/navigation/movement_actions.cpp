/*
 * Turns a navigation move into an action that ends when the move does. The base class runs the
 * shared protocol: activation checks CanRequest, starts listening and calls Request, and
 * HandleMessage later maps the move's final message to success or failure. The derived classes
 * supply only the check and the navigation call with their stored parameters. The active flag and
 * the recorded listening entity tie the steps together, and the order in which they change decides
 * which messages count.
 */
#include "navigation/movement_actions.h"

#include "navigation/co_navigation.h"
#include "navigation/path_request_manager.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(MovementAction, Action)
YX_RTTI_DEFINE(MoveToPointAction, MovementAction)
YX_RTTI_DEFINE(MoveToEntityAction, MovementAction)
YX_RTTI_DEFINE(PathToPointAction, MovementAction)
YX_RTTI_DEFINE(PathToEntityAction, MovementAction)
YX_RTTI_DEFINE(FollowEntityAction, MovementAction)

// ---- MovementAction.

MovementAction::MovementAction(float distance, float completion, bool stop)
    : distanceTolerance(distance), completionTolerance(completion), stopAtGoal(stop ? 1 : 0) {}

// The entity was handed a raw pointer to this action, so it must be taken back even when
// destruction comes without a deactivation.
MovementAction::~MovementAction() { StopListening(); }

bool MovementAction::IsPathFindingDisabled() { return PathRequestManager::IsPathFindingDisabled(); }

CoNavigation* MovementAction::Navigation() const {
    return GetOwner() != nullptr ? CoNavigation::Of(GetOwner()->GetEntity()) : nullptr;
}

// Works on the entity recorded at activation instead of asking for the owner again. The reset
// makes a second call harmless, which matters because message handling, deactivation and
// destruction can follow one another.
void MovementAction::StopListening() {
    if (Entity* entity = m_listening.Get())
        entity->RemoveMessageListener(this);
    m_listening.Reset();
}

void MovementAction::HandleMessage(Message& message) {
    if (active == 0)
        return;
    const bool completed = message.IsA(OnMoveCompletedMessage::StaticType());
    if (!completed && !message.IsA(OnMoveFailedMessage::StaticType()) &&
        !message.IsA(OnMoveAbortedMessage::StaticType()))
        return;
    // Cleared before the outcome is set: a deactivation that follows then leaves the navigation
    // alone, and a second final message is ignored.
    active = 0;
    StopListening();
    if (completed)
        Succeed();
    else
        Fail();
}

void MovementAction::OnActivate() {
    Action::OnActivate();
    CoNavigation* navigation = Navigation();
    if (navigation == nullptr || !CanRequest()) {
        // active is still 0 here, so deactivating an action that never made its request does not
        // stop the navigation.
        Fail();
        return;
    }
    // Stopping comes before active is set and before listening starts, so whatever the stop
    // reports about an earlier move cannot end this action.
    navigation->Stop();
    active = 1;
    // Listening before the request: a move already at its goal reports
    // during the request.
    Entity* owner = navigation->GetEntity();
    m_listening.Set(owner);
    owner->AddMessageListener(this);
    // Must stay the last step: the move may end inside this call, leaving active at 0 and the
    // status already decided.
    Request(*navigation);
}

void MovementAction::OnDeactivate() {
    // Listening ends before the navigation is stopped, so the abort caused here does not come back
    // as a failure of this action.
    StopListening();
    if (active != 0) {
        active = 0;
        if (CoNavigation* navigation = Navigation())
            navigation->Stop();
    }
    Action::OnDeactivate();
}

Action::Status MovementAction::OnTick(float dt) {
    if (active != 0)
        if (CoNavigation* navigation = Navigation())
            navigation->UpdateMove(dt);
    // Read after the update, so a message delivered during UpdateMove already shows in this tick's
    // status.
    return GetStatus();
}

// The messages decide: still waiting is still in progress.
Action::Status MovementAction::OnThink(float) { return GetStatus(); }

// ---- The requests.

MoveToPointAction::MoveToPointAction(const vec3& goalArg, float distance, float completion, bool stop,
                                     bool failIfPassedArg, bool freeMoveArg)
    : MovementAction(distance, completion, stop),
      goal(goalArg),
      failIfPassed(failIfPassedArg ? 1 : 0),
      freeMove(freeMoveArg ? 1 : 0) {}

// The forced free move is written to the member, so it stays set if the same action is activated
// again later.
void MoveToPointAction::Request(CoNavigation& navigation) {
    if (IsPathFindingDisabled())
        freeMove = 1;
    navigation.MoveToPoint(goal, distanceTolerance, completionTolerance, stopAtGoal != 0, failIfPassed != 0,
                           freeMove != 0);
}

MoveToEntityAction::MoveToEntityAction(const vec3& offsetArg, float completion, const Entity* targetEntity,
                                       float distance)
    : MovementAction(distance, completion, true), target(targetEntity), offset(offsetArg) {}

// The delegated constructor takes the distances in the opposite order: a stopDistance of 2 and a
// slowDownDistance of 5 become distanceTolerance 2 and completionTolerance 5.
MoveToEntityAction::MoveToEntityAction(const Entity* targetEntity, float stopDistance, float slowDownDistance)
    : MoveToEntityAction(vec3(), slowDownDistance, targetEntity, stopDistance) {}

MoveToEntityAction::~MoveToEntityAction() = default;

// Asked at each activation, because the target can disappear between construction and activation.
bool MoveToEntityAction::CanRequest() { return target.Get() != nullptr; }

void MoveToEntityAction::Request(CoNavigation& navigation) {
    if (IsPathFindingDisabled())
        freeMove = 1;
    navigation.MoveToEntity(target.Get(), offset, offsetInTargetFrame != 0, distanceTolerance, completionTolerance,
                            stopAtGoal != 0, freeMove != 0);
}

PathToPointAction::PathToPointAction(const vec3& goalArg, float distance, float completion, bool stop)
    : MovementAction(distance, completion, stop), goal(goalArg) {}

// Unlike the direct moves, a path request has no free move to fall back on, so it is refused.
bool PathToPointAction::CanRequest() { return !IsPathFindingDisabled(); }

void PathToPointAction::Request(CoNavigation& navigation) {
    navigation.PathToPoint(goal, distanceTolerance, completionTolerance, stopAtGoal != 0);
}

PathToEntityAction::PathToEntityAction(const vec3& offsetArg, bool inTargetFrame, const Entity* targetEntity,
                                       float distance, float completion, bool stop)
    : MovementAction(distance, completion, stop),
      target(targetEntity),
      offset(offsetArg),
      offsetInTargetFrame(inTargetFrame ? 1 : 0) {}

// Only reorders the arguments: a stopDistance of 2 and a secondDistance of 5 arrive as distance 2
// and completion 5.
PathToEntityAction::PathToEntityAction(const vec3& offsetArg, bool inTargetFrame, float stopDistance,
                                       float secondDistance, const Entity* targetEntity, bool stop)
    : PathToEntityAction(offsetArg, inTargetFrame, targetEntity, stopDistance, secondDistance, stop) {}

PathToEntityAction::~PathToEntityAction() = default;

bool PathToEntityAction::CanRequest() { return target.Get() != nullptr && !IsPathFindingDisabled(); }

void PathToEntityAction::Request(CoNavigation& navigation) {
    navigation.PathToEntity(target.Get(), offset, offsetInTargetFrame != 0, distanceTolerance, completionTolerance,
                            stopAtGoal != 0);
}

FollowEntityAction::FollowEntityAction(const vec3& offsetArg, const Entity* targetEntity)
    : target(targetEntity), offset(offsetArg) {}

FollowEntityAction::~FollowEntityAction() = default;

bool FollowEntityAction::CanRequest() { return target.Get() != nullptr && !IsPathFindingDisabled(); }

// The last argument is orient, in the place where the other entity requests pass a stop or free
// move flag.
void FollowEntityAction::Request(CoNavigation& navigation) {
    navigation.FollowInFormation(target.Get(), offset, offsetInTargetFrame != 0, distanceTolerance,
                                 completionTolerance, orient != 0);
}

}  // namespace Yx
