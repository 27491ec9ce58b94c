/*
 * Turns requests to move, path, follow or stop into states of the entity's state machine and
 * reports how each move ends by message. A request aborts the running move and goes idle in
 * BeginMove, stores its target, is checked by AcceptRequest and then enters its state through
 * EnterState, which computes the goal from the target stored before. Tick renews that goal and
 * stops the entity when the state calls its target invalid. GetDesiredSpeed joins the limits for
 * turns, corners, stopping and following, with figures from the locomotion and physics components.
 */
#include "navigation/co_navigation.h"

#include <cfloat>
#include <cmath>

#include "core/seam_registry.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation_states.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/movement_path.h"
#include "navigation/nav_movement_action.h"
#include "navigation/nav_position_queries.h"
#include "navigation/navigation_messages.h"
#include "navigation/navigation_queries.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_state.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "object/text/finite_attribute.h"
#include "physics/components/co_physics.h"

namespace Yx {

YX_RTTI_DEFINE(CoNavigation, Component)
YX_RTTI_DEFINE(OnMoveCompletedMessage, Message)
YX_RTTI_DEFINE(OnMoveFailedMessage, Message)
YX_RTTI_DEFINE(OnMoveAbortedMessage, Message)
YX_RTTI_DEFINE(StuckEntityMessage, Message)
YX_RTTI_DEFINE(UpdateFormationMessage, Message)

namespace {

// One hook shared by all navigation components; while it is null, CallPathMoveHook does nothing.
PathMoveHook g_pathMoveHook = nullptr;

// The states OnAdded makes, in this order.
const RTTIType* const* NavigationStateTypes(uint32_t& outCount) {
    // EnterState and SwitchToIdle look their state up in the machine by type, so a new state class
    // has to be listed here before it can be entered.
    static const RTTIType* const types[] = {
        &CoNavigation::Idle::StaticType(),
        &CoNavigation::MoveToPointState::StaticType(),
        &CoNavigation::MoveToEntityState::StaticType(),
        &CoNavigation::PathToPointState::StaticType(),
        &CoNavigation::PathToEntityState::StaticType(),
        &CoNavigation::FollowInFormationState::StaticType(),
        &CoNavigation::GetBackOnPath::StaticType(),
        &CoNavigation::FollowSpecificPathState::StaticType(),
    };
    outCount = uint32_t(sizeof types / sizeof types[0]);
    return types;
}

// Whether an action of type lives anywhere below action (action itself not
// looked at).
bool HasLiveDescendant(const Action& action, const RTTIType& type) {
    // Searches depth first. A destroyed child does not count itself, but its own children are
    // still searched.
    for (const Action* child = action.FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->GetStatus() != Action::Destroyed && child->IsA(type))
            return true;
        if (HasLiveDescendant(*child, type))
            return true;
    }
    return false;
}

const CoPhysics* PhysicsOf(const Entity* entity) {
    return static_cast<const CoPhysics*>(Entity::GetComponent(entity, CoPhysics::StaticType()));
}

}  // namespace

PathMoveHook SetPathMoveHook(PathMoveHook hook) {
    // The former hook is handed back so that a caller can put it in place again afterwards.
    const PathMoveHook previous = g_pathMoveHook;
    g_pathMoveHook = hook;
    return previous;
}
// No controller or agent answers the notice in the game: its empty state is
// the game's behaviour, and tests fill it to see the notices.
YX_OPTIONAL_SEAM("SetPathMoveHook", "navigation", g_pathMoveHook != nullptr);

PathMoveHook GetPathMoveHook() { return g_pathMoveHook; }

const AttributeList& CoNavigation::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoNavigation, Component>([](AttributeDeclarer<CoNavigation>& d) {
        constexpr const char* kRecord = "CoNavigation";
        const auto number = [&](const char* name, float CoNavigation::*member, float value) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<CoNavigation>(member), name, kRecord))
                .SetDefault(Any::MakeFloat(value));
        };
        // Here and for FollowDistance, -1 means not set; OnAdded replaces it with the built-in
        // constant.
        number("DefaultDistanceTolerance", &CoNavigation::m_defaultDistanceTolerance, -1.0f)
            .SetDescription("Default distance tolerance to use if none is specified.");
        number("FollowDistance", &CoNavigation::m_followDistance, -1.0f)
            .SetDescription("Special distance tolerance to use while following.  Should be large for vehicles.");
        number("FollowerCohesionTime", &CoNavigation::m_followerCohesionTime, 5.0f)
            .SetDescription("We slow down for a follower who could not reach us at max speed in this amount of time.");
        number("SerpentineMagnitude", &CoNavigation::m_serpentineMagnitude, 7.0f);
        number("SerpentinePeriod", &CoNavigation::m_serpentinePeriod, 40.0f);
        // -1 is replaced in OnSiblingAdded, once the physics component can supply a radius.
        number("DesiredInvalidDistance", &CoNavigation::m_desiredInvalidDistance, -1.0f)
            .SetDescription("Distance to attempt to keep from invalid nodes.");
        // -1 stays in place here: GetRadius tests for it on each call and then uses the collision
        // radius.
        number("MovementWidthOverride", &CoNavigation::m_movementWidthOverride, -1.0f)
            .SetDescription("If set, use this for the movement widht instead of the collision radius.");
        number("StopTime", &CoNavigation::m_stopTime, 0.2f)
            .SetDescription("Distance (in seconds * speed) to begin slowing down to stop.");
        number("LeaderSpeedCap", &CoNavigation::m_leaderSpeedCap, 1000000000.0f)
            .SetDescription("Hack to allow BattleGroups to cap their leader speed when they don't have any followers.");
        d.Member("AllowTeleportBackToPath", &CoNavigation::m_allowTeleportBackToPath)
            .SetDefault(Any::Make(true))
            .SetDescription("Can this unit teleport back to a valid path node if it gets stuck off the path.");
        number("TimeTilForceTeleportBackToPath", &CoNavigation::m_timeTilForceTeleportBackToPath, 5.0f);
        d.Member("IgnorePathObstructions", &CoNavigation::m_ignorePathObstructions).SetDefault(Any::Make(false));
        d.Member("IgnorePath", &CoNavigation::m_ignorePath).SetDefault(Any::Make(false));
    });
}

CoNavigation::CoNavigation() = default;

CoNavigation::~CoNavigation() = default;

CoNavigation* CoNavigation::Of(const Entity* entity) {
    if (entity == nullptr)
        return nullptr;
    return static_cast<CoNavigation*>(entity->GetCachedComponent(kEntityCache_Navigation, CoNavigation::StaticType()));
}

vec3 CoNavigation::OwnerPosition() const {
    // Without a transform the answer is the origin, which can't be told from a real position. Stop
    // therefore looks for the transform itself before using this.
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsPosition() : vec3();
}

// ---- Component.

void CoNavigation::OnAdded() {
    Component::OnAdded();
    StateMachine& machine = GetOrCreateStateMachine();
    uint32_t count = 0;
    const RTTIType* const* types = NavigationStateTypes(count);
    // The states have to exist before SwitchToIdle below looks for Idle.
    for (uint32_t i = 0; i < count; ++i)
        machine.AddState(*types[i]);
    // The exact comparison works because -1 is stored without rounding; other negative values are
    // kept as given.
    if (m_defaultDistanceTolerance == -1.0f)
        m_defaultDistanceTolerance = kDefaultDistanceTolerance;
    if (m_followDistance == -1.0f)
        m_followDistance = kDefaultFollowDistance;
    SwitchToIdle();
}

void CoNavigation::OnRemoved() {
    // SendMoveMessage needs the entity to address its message, so the move is aborted before the
    // base class handles the removal.
    AbortMove();
    Component::OnRemoved();
}

void CoNavigation::OnSiblingAdded(Component& sibling) {
    Component::OnSiblingAdded(sibling);
    if (!sibling.IsA(CoPhysics::StaticType()))
        return;
    // Waits for physics because GetRadius gives 0 without it, unless a width override is set. A
    // radius of 2 gives a distance of 8.
    if (m_desiredInvalidDistance == -1.0f)
        m_desiredInvalidDistance = GetRadius() + 6.0f;
    // A starting value taken without a check of the ground; Tick replaces it at the first position
    // that passes.
    lastNavigablePosition = OwnerPosition();
}

void CoNavigation::HashSyncState(SyncStateHash& hash) const {
    hash.Int(m_move);
    hash.Int(targetEntity.Handle());
    hash.Vec3(targetPoint);
    // One bit per flag: inControl and stopAtGoal alone give 4 + 16 = 20. A further flag needs a
    // bit of its own, from 9 up.
    hash.Word(uint32_t(offsetInTargetFrame) | uint32_t(inFormation) << 1 | uint32_t(inControl) << 2 |
              uint32_t(wasIdle) << 3 | uint32_t(stopAtGoal) << 4 | uint32_t(ignorePathUntilNavigable) << 5 |
              uint32_t(m_ignorePath) << 6 | uint32_t(m_ignorePathObstructions) << 7 |
              uint32_t(m_allowTeleportBackToPath) << 8);
    hash.Int(navigabilityCountdown);
    hash.Vec3(lastNavigablePosition);
    hash.Vec3(goalPosition);
    hash.Float(goalDistance);
    hash.Float(followGap);
    hash.Float(distanceTolerance);
    hash.Float(completionTolerance);
    hash.Int(facingRequest);
    hash.Float(m_desiredInvalidDistance);
    hash.Float(m_movementWidthOverride);
    // The presence of a path is hashed by itself, so that having none differs from having one
    // whose values are all zero.
    hash.Bool(currentPath != nullptr);
    if (currentPath != nullptr) {
        hash.Int(currentPath->GetWaypointCount());
        hash.Float(currentPath->GetOffset());
        hash.Vec3(currentPath->GetPosition());
        hash.Bool(currentPath->IsComplete());
    }
}

void CoNavigation::Tick(float dt) {
    Component::Tick(dt);
    taskRequested = false;
    // The target was lost. Stop aborts the move and goes idle, and the ground check is left out
    // for this tick.
    if (!UpdateGoal()) {
        Stop();
        return;
    }
    // Counted down first, so that the first check falls on the first tick.
    if (--navigabilityCountdown > 0)
        return;
    // Reloaded before the tests below, so a failed check also waits a full period before the next
    // one.
    navigabilityCountdown = kNavigabilityPeriod;
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    const vec3 position = transform->GetAbsPosition();
    // On bad ground lastNavigablePosition keeps the last place that passed.
    if (!GetNavigationQueries().IsNavigablePosition(position, GetRadius()))
        return;
    lastNavigablePosition = position;
    // Ignoring paths was granted only until the entity stands on navigable ground, so both flags
    // are cleared together. Without ignorePathUntilNavigable, m_ignorePath stays set.
    if (m_ignorePath && ignorePathUntilNavigable) {
        m_ignorePath = false;
        ignorePathUntilNavigable = false;
    }
}

// ---- States.

CoNavigation::BaseState* CoNavigation::GetCurrentState() const {
    StateMachine* machine = GetStateMachine();
    // Null without a machine, without a current state, or when that state is not a BaseState;
    // callers have to test for it.
    return machine != nullptr ? RTTICast<BaseState>(machine->GetCurrentState()) : nullptr;
}

CoNavigation::StateKind CoNavigation::GetState() const {
    const BaseState* state = GetCurrentState();
    // A missing state counts as idle, and anything that is neither idle nor recovery counts as
    // moving.
    if (state == nullptr || state->IsA(Idle::StaticType()))
        return kState_Idle;
    return state->IsA(GetBackOnPath::StaticType()) ? kState_GetBackOnPath : kState_Moving;
}

void CoNavigation::SwitchToIdle() {
    StateMachine* machine = GetStateMachine();
    if (machine == nullptr)
        return;
    machine->SwitchTo(machine->FindState(Idle::StaticType()));
    machine->SetPending(false);
}

void CoNavigation::SendMoveMessage(MoveState outcome) {
    // Recorded first, so the outcome is kept even when there is no entity to receive a message.
    m_move = outcome;
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    Message* message = nullptr;
    switch (outcome) {
        case kMove_Completed:
            message = new OnMoveCompletedMessage();
            break;
        case kMove_Failed:
            message = new OnMoveFailedMessage();
            break;
        case kMove_Aborted:
            message = new OnMoveAbortedMessage();
            break;
        default:
            // Other values, such as kMove_Running, are stored but have no message.
            return;
    }
    SendMessage(message, entity);
}

CoNavigation::BaseState* CoNavigation::EnterState(const RTTIType& type) {
    StateMachine* machine = GetStateMachine();
    if (machine == nullptr)
        return nullptr;
    machine->SwitchTo(machine->FindState(type));
    // Actions left under the root by the previous move are aborted before the new state's Start is
    // called.
    machine->GetRootAction().AbortChildren();
    // Read back from the machine instead of assumed. With no state or Idle, no facing request is
    // made and the move is not marked as running.
    BaseState* state = GetCurrentState();
    if (state == nullptr || state->IsA(Idle::StaticType()))
        return state;
    if (CoLocomotion* locomotion = CoLocomotion::Of(GetEntity()))
        locomotion->SetLookAtEntity(facingRequest, GetEntity(), CoLocomotion::kKind_Body, 1, vec3());
    // Recovery is not a move somebody asked for, so it leaves m_move as it was.
    if (!state->IsA(GetBackOnPath::StaticType()))
        m_move = kMove_Running;
    // Gives the caller's Start a current goalPosition and goalDistance. The target must already be
    // stored at this point.
    UpdateGoal();
    return state;
}

// ---- Requests.

void CoNavigation::AbortCurrentMove() {
    BaseState* state = GetCurrentState();
    if (state != nullptr)
        state->SendMoveAborted();
    // A move begun with the plain BeginMove() runs while the machine is in Idle, so it is reported
    // here. The test for Idle leaves the message to the state in all other cases.
    if (m_move == kMove_Running && GetState() == kState_Idle)
        SendMoveMessage(kMove_Aborted);
}

void CoNavigation::BeginMove() {
    // Running is set afterwards: set before, the abort inside this call would take the new move
    // for the old one and report it as aborted.
    BeginMove(-1.0f, -1.0f, true);
    m_move = kMove_Running;
}

void CoNavigation::EndMove(MoveState outcome) {
    // The outcome is stored and sent before the switch, so m_move no longer reads Running when the
    // state is left.
    SendMoveMessage(outcome);
    SwitchToIdle();
}

void CoNavigation::BeginMove(float tolerance, float completion, bool stop) {
    // The old move is ended before its tolerances are overwritten below.
    AbortCurrentMove();
    SwitchToIdle();
    const float fallback = m_defaultDistanceTolerance;
    // The default is also the lower bound: with a default of 2, a request of 0.5 gives 2 and a
    // request of 3 gives 3.
    distanceTolerance = tolerance == -1.0f ? fallback : (tolerance > fallback ? tolerance : fallback);
    // An explicit completion is kept only when it is below the distance tolerance. With a default
    // of 2 and a tolerance of 3, completion 1 stays 1, 4 becomes 2.25, and -1 becomes 1.5, which
    // is taken from the default and not from the 3.
    if (completion == -1.0f)
        completionTolerance = 0.75f * fallback;
    else if (!(completion < distanceTolerance))
        completionTolerance = 0.75f * (distanceTolerance < 0.0f ? fallback : distanceTolerance);
    else
        completionTolerance = completion;
    stopAtGoal = stop;
    followGap = 0.0f;
}

bool CoNavigation::AcceptRequest(const vec3& point, float tolerance, float completion) {
    // Runs after the target has been stored, so a refused request still ends the old move. The new
    // one is reported as failed and the machine stays in Idle. NaN or infinity would otherwise
    // spread into the goal, the distances and the speeds.
    if (IsFinite(point) && std::isfinite(tolerance) && std::isfinite(completion))
        return true;
    SendMoveMessage(kMove_Failed);
    return false;
}

void CoNavigation::SetTargetPoint(const vec3& point, float tolerance, float completion, bool stop) {
    // This only prepares a move: the machine is in Idle afterwards, until EnterState is called.
    // Stop relies on that by calling nothing further.
    BeginMove(tolerance, completion, stop);
    targetPoint = point;
    targetEntity.Reset();
    inFormation = false;
}

void CoNavigation::SetTargetEntity(const Entity* entity, const vec3& offset, bool inTargetFrame, bool formation,
                                   float tolerance, float completion, bool stop) {
    BeginMove(tolerance, completion, stop);
    targetEntity.Set(entity);
    // For entity targets this field holds the offset, not a world point; GetTargetPoint shows how
    // the two are joined.
    targetPoint = offset;
    offsetInTargetFrame = inTargetFrame;
    inFormation = formation;
}

void CoNavigation::MoveToPoint(const vec3& point, float tolerance, float completion, bool stop, bool failIfPassed,
                               bool freeMove) {
    SetTargetPoint(point, tolerance, completion, stop);
    if (!AcceptRequest(point, tolerance, completion))
        return;
    // The result is null without a state machine, and then nothing is started. An entity that
    // ignores paths moves freely whatever the caller passed.
    if (auto* state = static_cast<MoveToPointState*>(EnterState(MoveToPointState::StaticType())))
        state->Start(failIfPassed, freeMove || m_ignorePath);
}

void CoNavigation::MoveToEntity(const Entity* entity, const vec3& offset, bool inTargetFrame, float tolerance,
                                float completion, bool stop, bool freeMove) {
    SetTargetEntity(entity, offset, inTargetFrame, false, tolerance, completion, stop);
    // Only the offset and the tolerances are checked. A target the state calls invalid is found by
    // UpdateGoal, and the next tick stops the move.
    if (!AcceptRequest(offset, tolerance, completion))
        return;
    if (auto* state = static_cast<MoveToEntityState*>(EnterState(MoveToEntityState::StaticType())))
        state->Start(freeMove || m_ignorePath);
}

void CoNavigation::CallPathMoveHook() {
    // Called before the running move is aborted and before the request is checked, so the notice
    // also comes for requests that are then refused or turned into direct moves. A
    // skipPathMoveHook other than 0 mutes it.
    if (g_pathMoveHook != nullptr && skipPathMoveHook == 0 && GetEntity() != nullptr)
        g_pathMoveHook(*GetEntity());
}

void CoNavigation::PathToPoint(const vec3& point, float tolerance, float completion, bool stop) {
    CallPathMoveHook();
    // Tested after the hook, so a change the hook makes to the flag already counts for this
    // request.
    if (m_ignorePath) {
        // Falls back to a direct move that is free of the path and does not fail when the point is
        // passed.
        MoveToPoint(point, tolerance, completion, stop, false, true);
        return;
    }
    SetTargetPoint(point, tolerance, completion, stop);
    if (!AcceptRequest(point, tolerance, completion))
        return;
    if (auto* state = static_cast<PathToPointState*>(EnterState(PathToPointState::StaticType())))
        state->Start();
}

void CoNavigation::PathToEntity(const Entity* target, const vec3& offset, bool inTargetFrame, float tolerance,
                                float completion, bool stop) {
    CallPathMoveHook();
    // As in PathToPoint, the path is replaced by a free direct move, here to the entity.
    if (m_ignorePath) {
        MoveToEntity(target, offset, inTargetFrame, tolerance, completion, stop, true);
        return;
    }
    SetTargetEntity(target, offset, inTargetFrame, false, tolerance, completion, stop);
    if (!AcceptRequest(offset, tolerance, completion))
        return;
    if (auto* state = static_cast<PathToEntityState*>(EnterState(PathToEntityState::StaticType())))
        state->Start();
}

void CoNavigation::FollowInFormation(const Entity* leader, const vec3& offset, bool inTargetFrame, float tolerance,
                                     float completion, bool orient) {
    // A follower is set to stop at its goal. The formation flag turns on the follow limit in
    // GetDesiredSpeed, which reads the followGap that BeginMove has just set to 0.
    SetTargetEntity(leader, offset, inTargetFrame, true, tolerance, completion, true);
    if (!AcceptRequest(offset, tolerance, completion))
        return;
    if (auto* state = static_cast<FollowInFormationState*>(EnterState(FollowInFormationState::StaticType())))
        state->Start(orient);
}

void CoNavigation::Stop() {
    // The place where the entity stands becomes the target, so no old goal remains. Without a
    // transform that place would read as the origin, so only the move is aborted.
    if (GetEntity() != nullptr && GetEntity()->GetCoTransform() != nullptr)
        SetTargetPoint(OwnerPosition(), m_defaultDistanceTolerance, -1.0f, true);
    else
        AbortMove();
}

void CoNavigation::AbortMove() {
    // Unlike Stop, this leaves the target and the tolerances as they are.
    AbortCurrentMove();
    SwitchToIdle();
}

void CoNavigation::StartGetBackOnPath() {
    // A second call during recovery must not restart it, since BeginMove would abort it first.
    const BaseState* current = GetCurrentState();
    if (current != nullptr && current->IsA(GetBackOnPath::StaticType()))
        return;
    // The recovery action may already run below the leading action.
    StateMachine* machine = GetStateMachine();
    // Looked up by name; when no such type is registered, the search below is skipped.
    const RTTIType* recovery = TypeRegistry::FindByName("NavCore::GetBackOnPathAction");
    const Action* leading = machine != nullptr ? machine->GetRootAction().FirstLiveChild() : nullptr;
    if (recovery != nullptr && leading != nullptr && HasLiveDescendant(*leading, *recovery))
        return;
    // Only the tolerances, the stop flag and the follow gap are reset. The target entity and point
    // keep their values, because neither SetTarget function is called.
    BeginMove(-1.0f, -1.0f, true);
    EnterState(GetBackOnPath::StaticType());
}

// ---- Queries and services.

float CoNavigation::GetRadius() const {
    // Any other value counts as a width, 0 included.
    if (m_movementWidthOverride != -1.0f)
        return m_movementWidthOverride;
    const CoPhysics* physics = PhysicsOf(GetEntity());
    return physics != nullptr ? physics->GetCollisionRadius() : 0.0f;
}

bool CoNavigation::IsOnNavigableGround() const {
    // While paths are ignored, every place counts as navigable, even without a transform.
    if (m_ignorePath)
        return true;
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    return transform != nullptr && GetNavigationQueries().IsNavigablePosition(transform->GetAbsPosition(), GetRadius());
}

float CoNavigation::GetClearanceHere() const {
    int32_t clearance = 0;
    // A failed lookup gives 0 and can't be told from a clearance of 0.
    return GetClearanceAt(OwnerPosition(), clearance) ? float(clearance) : 0.0f;
}

HLGCostModifier* CoNavigation::CreateHighLevelCostModifier() const {
    return new HLGCostModifier(m_ignorePathObstructions, GetRadius(), m_desiredInvalidDistance);
}

vec3 CoNavigation::GetTargetPoint(const Entity* entity, const vec3& offset, bool inTargetFrame) {
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    // Without an entity or its transform the offset itself is taken as the world point.
    if (transform == nullptr)
        return offset;
    // An offset of (0, 0, 2) not in the target's frame, for a target at (10, 0, 5), gives (10, 0,
    // 7) however the target is turned.
    const vec3 turned = inTargetFrame ? quat::Rotate(offset, transform->GetAbsOrientation()) : offset;
    return transform->GetAbsPosition() + turned;
}

void CoNavigation::SetPath(MovementPath* path) {
    // Stored before UpdatePosition, which moves the path on to where the entity is now.
    currentPath = path;
    if (path != nullptr)
        path->UpdatePosition(OwnerPosition());
    // The state is told only if this path is still the current one after the update. Clearing the
    // path with null is passed on too.
    if (currentPath == path)
        if (BaseState* state = GetCurrentState())
            state->OnPathSet(path);
}

bool CoNavigation::UpdateGoal() {
    BaseState* state = GetCurrentState();
    // Without a state there is no target to lose, so this is not reported as a failure.
    if (state == nullptr)
        return true;
    if (!state->IsTargetValid())
        return false;
    state->GetGoalPosition(goalPosition);
    const vec3 position = OwnerPosition();
    // The distance is horizontal: from the origin to (3, 10, 4) it is 5, and the difference in
    // height is ignored.
    const float dx = goalPosition.x - position.x;
    const float dz = goalPosition.z - position.z;
    goalDistance = std::sqrt(dx * dx + dz * dz);
    if (currentPath != nullptr)
        currentPath->UpdatePosition(position);
    return true;
}

float CoNavigation::GetGroupBrakingSpeed(float distance, float endSpeed) const {
    const CoLocomotion* locomotion = CoLocomotion::Of(GetEntity());
    // The multiplier 1 is still capped by DecelerationMultiplier in GetStoppingSpeed.
    return locomotion != nullptr ? locomotion->GetStoppingSpeed(distance, endSpeed, 1.0f) : 0.0f;
}

float CoNavigation::GetDesiredSpeed(const vec3& currentDirection, const vec3& desiredDirection, float stopDistance,
                                    float endSpeed) const {
    const CoLocomotion* locomotion = CoLocomotion::Of(GetEntity());
    if (locomotion == nullptr)
        return 0.0f;
    const float maxSpeed = locomotion->GetMaxSpeed(1.0f);
    // FLT_MAX stands for no limit, so a limit that is not worked out below drops out of the final
    // minimum.
    float turnLimit = FLT_MAX;
    float curveLimit = FLT_MAX;
    float stopLimit = FLT_MAX;
    float followLimit = FLT_MAX;
    // Tries a right angle: if that costs no speed, neither the present turn nor the corners ahead
    // are looked at.
    if (locomotion->GetMaxSpeedForTurn(0.0f) != maxSpeed) {
        const float cosTurn = vec3::Dot(currentDirection, desiredDirection);
        turnLimit = locomotion->GetMaxSpeedForTurn(cosTurn);
        const MovementPath::Waypoint* reached = currentPath != nullptr ? currentPath->GetCurrent() : nullptr;
        if (reached != nullptr && reached->segmentValid) {
            const float progress = currentPath->GetCurrentDistance();
            const float multiplier = locomotion->GetCurveDecelerationMultiplier();
            // Only distances already final count: beyond them lies -1.
            for (const MovementPath::Waypoint* next = reached->next; next != nullptr && next->segmentValid &&
                                                                     next->distanceValid &&
                                                                     !(progress + kCurveLookAhead < reached->distance);
                 next = next->next) {
                // A lower cosine is a sharper turn. The sharper of this corner and the turn needed
                // right now sets the speed to reach.
                const float dot = vec3::Dot(reached->direction, next->direction);
                const float corner = dot < cosTurn ? dot : cosTurn;
                // The highest speed now from which the corner speed can still be reached by the
                // next waypoint. With corner speed 4, 6 units to go and an effective deceleration
                // of 4, that is the root of 16 + 48, so 8. For a waypoint already passed the
                // distance counts as 0 and the corner speed itself is the limit.
                const float limit = locomotion->GetStoppingSpeed(next->distance - progress,
                                                                 locomotion->GetMaxSpeedForTurn(corner), multiplier);
                curveLimit = limit < curveLimit ? limit : curveLimit;
                // Moves on by one, so that each neighbouring pair is compared until the look-ahead
                // ends.
                reached = next;
            }
        }
    }
    if (stopDistance != FLT_MAX) {
        const float quarter = 0.25f * maxSpeed;
        // A quarter of the maximum speed but at most 5: a maximum of 12 gives 3, one of 40 gives
        // 5. Braking speed falls to 0 with the distance when endSpeed is 0, and this floor keeps
        // the entity moving up to its goal.
        const float floor = quarter < 5.0f ? quarter : 5.0f;
        const float braking = GetGroupBrakingSpeed(stopDistance, endSpeed);
        stopLimit = braking > floor ? braking : floor;
    }
    if (inFormation) {
        const CoPhysics* physics = PhysicsOf(targetEntity.Peek());
        // A target that is gone or has no physics counts as standing still.
        const vec3 velocity = physics != nullptr ? physics->GetVelocity() : vec3();
        const float targetSpeed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        float follow;
        if (followGap >= -0.00001f) {
            // A gap of zero or more is treated as braking distance down to the target's speed, so
            // the follower may go faster than the target until the gap closes.
            follow = locomotion->GetStoppingSpeed(followGap, targetSpeed, 1.0f);
        } else {
            // A negative gap slows the follower in proportion, fully at 5 units. With gap -2.5 and
            // target speed 9, t is 0.5 and the speed 0.5 · 8 = 4.
            float t = std::fabs(followGap) * 0.2f;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            follow = (1.0f - t) * (targetSpeed - 1.0f);
        }
        // Never below 1, so a large negative gap or a standing target does not bring the follower
        // to a halt by this limit.
        followLimit = follow > 1.0f ? follow : 1.0f;
    }
    // Starts from the full speed, so no limit can raise the result above it.
    float result = maxSpeed;
    for (const float limit : {turnLimit, curveLimit, stopLimit, followLimit})
        result = limit < result ? limit : result;
    return result;
}

bool CoNavigation::IsEntityMoving(const Entity* entity) {
    const CoNavigation* navigation = Of(entity);
    // The state is asked only while the navigation is in control; otherwise the velocity of the
    // body decides.
    if (navigation != nullptr && navigation->inControl)
        if (BaseState* state = navigation->GetCurrentState())
            return state->IsMoving();
    const CoPhysics* physics = PhysicsOf(entity);
    if (physics == nullptr)
        return false;
    const vec3 velocity = physics->GetVelocity();
    const float squared = velocity.x * velocity.x + velocity.z * velocity.z;
    // Two thresholds keep the answer from flickering: a body that was moving counts as moving
    // above speed 0.1, one at rest only above 1. A speed of 0.5 therefore keeps the former answer.
    return physics->WasMovingHorizontally() ? squared > 0.01f : squared > 1.0f;
}

void CoNavigation::RunMovementTask() {
    StateMachine* machine = GetStateMachine();
    Action* leading = machine != nullptr ? machine->GetRootAction().FirstLiveChild() : nullptr;
    // The leading action is applied only while it is in progress and is a movement action;
    // anything else is passed over.
    if (leading != nullptr && leading->GetStatus() == Action::InProgress)
        if (RTTICast<NavCore::MovementAction>(leading) != nullptr)
            NavCore::MovementAction::ApplyPendingMovement(leading, taskTimeStep);
    // Cleared even when no action was applied.
    wasIdle = false;
}

}  // namespace Yx
