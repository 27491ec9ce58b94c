#include "navigation/co_navigation_states.h"

#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoNavigation::BaseState, State)
YX_RTTI_DEFINE(CoNavigation::Idle, CoNavigation::BaseState)
YX_RTTI_DEFINE(CoNavigation::MoveToPointState, CoNavigation::BaseState)
YX_RTTI_DEFINE(CoNavigation::MoveToEntityState, CoNavigation::BaseState)
YX_RTTI_DEFINE(CoNavigation::PathToPointState, CoNavigation::BaseState)
YX_RTTI_DEFINE(CoNavigation::PathToEntityState, CoNavigation::BaseState)
YX_RTTI_DEFINE(CoNavigation::FollowInFormationState, CoNavigation::BaseState)
YX_RTTI_DEFINE(CoNavigation::GetBackOnPath, CoNavigation::BaseState)
YX_RTTI_DEFINE(CoNavigation::FollowSpecificPathState, CoNavigation::BaseState)

// ---- BaseState.

void CoNavigation::BaseState::SendMoveCompleted() { Navigation().SendMoveMessage(kMove_Completed); }

void CoNavigation::BaseState::SendMoveFailed() { Navigation().SendMoveMessage(kMove_Failed); }

void CoNavigation::BaseState::SendMoveAborted() { Navigation().SendMoveMessage(kMove_Aborted); }

void CoNavigation::BaseState::SwitchToIdle() {
    StateMachine* machine = GetStateMachine();
    if (machine != nullptr)
        machine->SwitchTo(machine->FindState(Idle::StaticType()));
}

void CoNavigation::BaseState::Judge(float tolerance) {
    if (tolerance >= Navigation().goalDistance)
        SendMoveCompleted();
    else
        SendMoveFailed();
    SwitchToIdle();
}

bool CoNavigation::BaseState::ArrivedAtStart() {
    CoNavigation& navigation = Navigation();
    // Without a target there is no goal to measure: the move fails.
    if (!IsTargetValid()) {
        SendMoveFailed();
        SwitchToIdle();
        return true;
    }
    if (navigation.distanceTolerance < navigation.goalDistance)
        return false;
    SendMoveCompleted();
    SwitchToIdle();
    return true;
}

// Entity targets: the live target with a transform, its point with the
// request's offset.
namespace {

bool HasLiveTarget(CoNavigation& navigation) {
    const Entity* target = navigation.targetEntity.Get();
    return target != nullptr && target->GetCoTransform() != nullptr;
}

vec3 EntityGoal(const CoNavigation& navigation) {
    return CoNavigation::GetTargetPoint(navigation.targetEntity.Peek(), navigation.targetPoint,
                                        navigation.offsetInTargetFrame);
}

}  // namespace

// ---- Idle.

void CoNavigation::Idle::GetGoalPosition(vec3& outGoal) {
    const Entity* entity = Navigation().GetEntity();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    outGoal = transform != nullptr ? transform->GetAbsPosition() : vec3();
}

void CoNavigation::Idle::Tick(float dt) {
    BaseState::Tick(dt);
    CoNavigation& navigation = Navigation();
    navigation.wasIdle = true;
    if (!navigation.inControl)
        return;
    if (CoLocomotion* locomotion = CoLocomotion::Of(navigation.GetEntity()))
        locomotion->SetThrottle(vec3());
}

// ---- Direct moves.

void CoNavigation::MoveToPointState::Start(bool failIfPassedArg, bool freeMoveArg) {
    failIfPassed = failIfPassedArg;
    freeMove = freeMoveArg;
    ArrivedAtStart();
}

void CoNavigation::MoveToPointState::GetGoalPosition(vec3& outGoal) { outGoal = Navigation().targetPoint; }

void CoNavigation::MoveToPointState::OnThink(float) { Judge(Navigation().completionTolerance); }

void CoNavigation::MoveToEntityState::Start(bool freeMoveArg) {
    freeMove = freeMoveArg;
    ArrivedAtStart();
}

bool CoNavigation::MoveToEntityState::IsTargetValid() { return HasLiveTarget(Navigation()); }

void CoNavigation::MoveToEntityState::GetGoalPosition(vec3& outGoal) { outGoal = EntityGoal(Navigation()); }

void CoNavigation::MoveToEntityState::OnThink(float) { Judge(Navigation().completionTolerance); }

// ---- Path moves.

void CoNavigation::PathToPointState::Start() { ArrivedAtStart(); }

void CoNavigation::PathToPointState::GetGoalPosition(vec3& outGoal) { outGoal = Navigation().targetPoint; }

void CoNavigation::PathToPointState::OnThink(float) { Judge(Navigation().distanceTolerance); }

void CoNavigation::PathToEntityState::Start() { ArrivedAtStart(); }

bool CoNavigation::PathToEntityState::IsTargetValid() { return HasLiveTarget(Navigation()); }

void CoNavigation::PathToEntityState::GetGoalPosition(vec3& outGoal) { outGoal = EntityGoal(Navigation()); }

void CoNavigation::PathToEntityState::Tick(float dt) {
    BaseState::Tick(dt);
    if (Navigation().targetEntity.Get() != nullptr)
        return;
    SendMoveFailed();
    SwitchToIdle();
}

void CoNavigation::PathToEntityState::OnThink(float) { Judge(Navigation().distanceTolerance); }

// ---- Formation following.

void CoNavigation::FollowInFormationState::Start(bool orientArg) {
    orient = orientArg;
    ArrivedAtStart();
}

bool CoNavigation::FollowInFormationState::IsTargetValid() { return HasLiveTarget(Navigation()); }

void CoNavigation::FollowInFormationState::GetGoalPosition(vec3& outGoal) { outGoal = EntityGoal(Navigation()); }

void CoNavigation::FollowInFormationState::OnThink(float) { Judge(Navigation().distanceTolerance); }

// ---- Getting back on the path.

void CoNavigation::GetBackOnPath::GetGoalPosition(vec3& outGoal) { outGoal = Navigation().lastNavigablePosition; }

void CoNavigation::GetBackOnPath::OnThink(float) {
    if (Navigation().IsOnNavigableGround())
        SwitchToIdle();
}

// ---- A given path.

CoNavigation::FollowSpecificPathState::~FollowSpecificPathState() { delete object; }

void CoNavigation::FollowSpecificPathState::OnEnter() {
    BaseState::OnEnter();
    delete object;
    object = nullptr;
}

void CoNavigation::FollowSpecificPathState::OnExit() {
    delete object;
    object = nullptr;
    BaseState::OnExit();
}

void CoNavigation::FollowSpecificPathState::GetGoalPosition(vec3& outGoal) { outGoal = Navigation().targetPoint; }

void CoNavigation::FollowSpecificPathState::OnThink(float) { Judge(Navigation().distanceTolerance); }

}  // namespace Yx
