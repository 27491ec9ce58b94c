/*
 * Runs the direct moves, the path moves and the recovery to navigable ground as states that turn
 * the navigation's request fields into actions. A point or entity move first checks whether it has
 * already arrived and otherwise adds an action; its think later judges the goal distance, reports
 * completed or failed and switches to Idle. That distance is the one the navigation last measured,
 * so the goal must be refreshed before a Start. An entity chase also renews its path from the
 * tick, and a given path is owned by its state.
 */
#include "navigation/co_navigation_states.h"

#include "navigation/co_locomotion.h"
#include "navigation/follow_path_action.h"
#include "navigation/get_back_on_path_action.h"
#include "navigation/move_to_entity_action.h"
#include "navigation/move_to_point_action.h"
#include "navigation/movement_path.h"
#include "navigation/path_to_actions.h"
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

// Callers hand the action over for good: it goes to the root action, or is deleted here when the
// state has no machine, so they must not keep using the pointer.
void CoNavigation::BaseState::AddAction(Action* action) {
    if (StateMachine* machine = GetStateMachine())
        machine->GetRootAction().AddChild(action);
    else
        delete action;
}

void CoNavigation::BaseState::RemoveActions() {
    if (StateMachine* machine = GetStateMachine())
        machine->GetRootAction().AbortChildren();
}

Action* CoNavigation::BaseState::LeadingAction() const {
    StateMachine* machine = GetStateMachine();
    return machine != nullptr ? machine->GetRootAction().FirstLiveChild() : nullptr;
}

// True means the move is already over, completed or failed, and Idle was asked for, so a Start
// must return without adding an action. Equality with distanceTolerance counts as arrived.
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
    // wasIdle is set even without control, but the throttle is then left to whatever is moving the
    // entity.
    if (!navigation.inControl)
        return;
    if (CoLocomotion* locomotion = CoLocomotion::Of(navigation.GetEntity()))
        locomotion->SetThrottle(vec3());
}

// ---- Direct moves.

void CoNavigation::MoveToPointState::Start(bool failIfPassedArg, bool freeMoveArg) {
    failIfPassed = failIfPassedArg;
    freeMove = freeMoveArg;
    if (ArrivedAtStart())
        return;
    const CoNavigation& navigation = Navigation();
    AddAction(new NavCore::MoveToPointAction(navigation.GetEntity(), navigation.goalPosition, navigation.stopAtGoal,
                                             failIfPassed, freeMove, false));
}

void CoNavigation::MoveToPointState::GetGoalPosition(vec3& outGoal) { outGoal = Navigation().targetPoint; }

// Direct moves are judged by completionTolerance, path moves by distanceTolerance. With 0.4 and 2
// for these, ending 1 unit away fails a direct move but completes a path move.
void CoNavigation::MoveToPointState::OnThink(float) { Judge(Navigation().completionTolerance); }

void CoNavigation::MoveToEntityState::Start(bool freeMoveArg) {
    freeMove = freeMoveArg;
    if (ArrivedAtStart())
        return;
    const CoNavigation& navigation = Navigation();
    AddAction(new NavCore::MoveToEntityAction(navigation.targetPoint, navigation.offsetInTargetFrame, false, freeMove,
                                              navigation.stopAtGoal, navigation.targetEntity.Peek()));
}

bool CoNavigation::MoveToEntityState::IsTargetValid() { return HasLiveTarget(Navigation()); }

void CoNavigation::MoveToEntityState::GetGoalPosition(vec3& outGoal) { outGoal = EntityGoal(Navigation()); }

void CoNavigation::MoveToEntityState::OnThink(float) { Judge(Navigation().completionTolerance); }

// ---- Path moves.

void CoNavigation::PathToPointState::Start() {
    if (ArrivedAtStart())
        return;
    const CoNavigation& navigation = Navigation();
    AddAction(new NavCore::PathToPointAction(navigation.stopAtGoal, navigation.goalPosition));
}

void CoNavigation::PathToPointState::GetGoalPosition(vec3& outGoal) { outGoal = Navigation().targetPoint; }

void CoNavigation::PathToPointState::OnThink(float) { Judge(Navigation().distanceTolerance); }

namespace {

NavCore::PathToEntityAction* NewPathToEntity(const CoNavigation& navigation) {
    return new NavCore::PathToEntityAction(navigation.targetPoint, navigation.offsetInTargetFrame, false,
                                           navigation.stopAtGoal, navigation.targetEntity.Peek());
}

}  // namespace

void CoNavigation::PathToEntityState::Start() {
    if (!ArrivedAtStart())
        AddAction(NewPathToEntity(Navigation()));
}

bool CoNavigation::PathToEntityState::IsTargetValid() { return HasLiveTarget(Navigation()); }

void CoNavigation::PathToEntityState::GetGoalPosition(vec3& outGoal) { outGoal = EntityGoal(Navigation()); }

// Keeps the chase going when its path action has ended but the target is still away: with
// completionTolerance 0.5 and the goal 3 units off a new path starts, while at 0.5 or nearer
// nothing is added.
void CoNavigation::PathToEntityState::Tick(float dt) {
    BaseState::Tick(dt);
    CoNavigation& navigation = Navigation();
    if (navigation.targetEntity.Get() == nullptr) {
        SendMoveFailed();
        SwitchToIdle();
        // Idle has been asked for, so no path action may be added below.
        return;
    }
    const Action* leading = LeadingAction();
    if (leading != nullptr && leading->IsA(NavCore::PathToEntityAction::StaticType()))
        return;
    if (navigation.completionTolerance >= navigation.goalDistance)
        return;  // the think ends the move
    RemoveActions();
    AddAction(NewPathToEntity(navigation));
}

void CoNavigation::PathToEntityState::OnThink(float) { Judge(Navigation().distanceTolerance); }

// ---- Getting back on the path.

void CoNavigation::GetBackOnPath::GetGoalPosition(vec3& outGoal) { outGoal = Navigation().lastNavigablePosition; }

// Reaching navigable ground ends the state without a message. Otherwise the think adds a recovery
// toward lastNavigablePosition and a sleep of kRecoveryPause, and a later think tests the ground
// again; no limit on the tries is kept here.
void CoNavigation::GetBackOnPath::OnThink(float) {
    if (Navigation().IsOnNavigableGround()) {
        SwitchToIdle();
        return;
    }
    vec3 goal;
    GetGoalPosition(goal);
    AddAction(new NavCore::GetBackOnPathAction(goal));
    AddAction(new SleepAction(kRecoveryPause));
}

// ---- A given path.

CoNavigation::FollowSpecificPathState::~FollowSpecificPathState() {
    delete object;
    delete path;
}

void CoNavigation::FollowSpecificPathState::OnEnter() {
    BaseState::OnEnter();
    delete object;
    object = nullptr;
}

void CoNavigation::FollowSpecificPathState::OnExit() {
    delete object;
    object = nullptr;
    // The follow action went with the switch; the path goes now.
    CoNavigation& navigation = Navigation();
    // The navigation only borrows the path, so its pointer is cleared before the delete or it
    // would dangle. The null test skips a needless SetPath when neither side holds a path.
    if (navigation.GetPath() == path && path != nullptr)
        navigation.SetPath(nullptr);
    delete path;
    path = nullptr;
    BaseState::OnExit();
}

// Takes ownership of newPath even when the move fails: a path without a last point stays in the
// member until the exit or the destructor deletes it. newPath must not be the path already held,
// since that one is deleted first.
void CoNavigation::FollowSpecificPathState::FollowPath(MovementPath* newPath, bool stopAtEnd) {
    CoNavigation& navigation = Navigation();
    if (navigation.GetPath() == path && path != nullptr)
        navigation.SetPath(nullptr);
    delete path;
    path = newPath;
    if (path == nullptr || path->GetLast() == nullptr) {
        SendMoveFailed();
        SwitchToIdle();
        return;
    }
    // The end of the path becomes the target point, so the goal and the final judgement measure to
    // it. UpdateGoal has to follow, because the distance was last measured to the earlier target.
    navigation.targetPoint = path->GetLast()->position;
    navigation.stopAtGoal = stopAtEnd;
    navigation.UpdateGoal();
    navigation.SetPath(path);
    AddAction(new NavCore::FollowPathAction(nullptr, stopAtEnd, path, false));
}

void CoNavigation::FollowSpecificPathState::GetGoalPosition(vec3& outGoal) { outGoal = Navigation().targetPoint; }

void CoNavigation::FollowSpecificPathState::OnThink(float) { Judge(Navigation().distanceTolerance); }

}  // namespace Yx
