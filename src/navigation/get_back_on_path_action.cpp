/*
 * Moves a unit from ground it cannot navigate to a nearby point it can, by walking, by probing
 * other directions when it stalls, or by teleporting. Activation computes the search width, turns
 * the stored hint into a real recovery point and builds the probe fan before it starts the first
 * drive. Each tick then tests for success, advances the teleport or stuck rules and samples
 * progress. A stalled sample picks a new recovery point and restarts the drive. The width must be
 * set before any search, because every search and the success test use it.
 */
#include "navigation/get_back_on_path_action.h"

#include <cmath>

#include "core/math_util.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/move_to_point_action.h"
#include "navigation/navigation_messages.h"
#include "navigation/navigation_queries.h"
#include "navigation/player_visibility.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(NavCore::GetBackOnPathAction, NavCore::MovementAction)

namespace NavCore {

namespace {

// The horizontal unit vector from from to to; +z when they coincide.
vec3 HorizontalUnit(const vec3& from, const vec3& to) {
    vec3 d(to.x - from.x, 0.0f, to.z - from.z);
    if (d.Normalize() < kSmallNumber)
        return vec3(0.0f, 0.0f, 1.0f);
    return d;
}

}  // namespace

GetBackOnPathAction::GetBackOnPathAction() { stopAtEnd = 0; }

// The hint is kept in recoveryPoint until activation, which reads it as the search direction and
// overwrites it with the result.
GetBackOnPathAction::GetBackOnPathAction(const vec3& hint) : recoveryPoint(hint) { stopAtEnd = 0; }

vec3 GetBackOnPathAction::OwnerPosition() const {
    Entity* owner = OwnerEntity();
    CoTransform* transform = owner != nullptr ? owner->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsPosition() : vec3();
}

float GetBackOnPathAction::GameTime() const {
    Entity* owner = OwnerEntity();
    const EntityWorld* world = owner != nullptr ? owner->GetWorld() : nullptr;
    return world != nullptr ? float(world->ElapsedTime()) : 0.0f;
}

vec3 GetBackOnPathAction::FindRecoveryPoint(const vec3& hint, float a, float b, float c, float d, bool retry) const {
    const vec3 position = OwnerPosition();
    const vec3 toward = HorizontalUnit(position, hint);
    const NavigationQueries& queries = GetNavigationQueries();
    vec3 found;
    if (queries.FindNavigablePositionAround(position, toward, a, found, width, b, c, d))
        return found;
    if (retry) {
        // The cut stops at zero: a width of 3 retries with 1, a width of 1.5 with 0.
        const float narrower = width - kRetryNarrowing > 0.0f ? width - kRetryNarrowing : 0.0f;
        if (queries.FindNavigablePositionAround(position, toward, a, found, narrower, b, c, d))
            return found;
    }
    return hint;
}

void GetBackOnPathAction::Go() {
    // The old move must end first, or two children would drive the unit to different points.
    AbortChildren();
    if (CoLocomotion* locomotion = Locomotion())
        locomotion->SetLookAtPosition(recoveryFacing, recoveryPoint, kFacingKinds, kFacingPriority, false);
    AddChild(new MoveToPointAction(OwnerEntity(), recoveryPoint, true, false, true, true));
}

void GetBackOnPathAction::OnActivate() {
    MovementAction::OnActivate();
    const CoNavigation* navigation = Navigation();
    width = navigation != nullptr ? navigation->GetDefaultDistanceTolerance() + navigation->GetRadius() + kWidthMargin
                                  : kWidthMargin;
    // A negative tolerance must not reach the searches as a negative radius.
    if (!(width > 0.0f))
        width = 0.0f;
    recoveryPoint = FindRecoveryPoint(recoveryPoint, 0.0f, 8.0f, 0.5f, 180.0f, true);

    const vec3 position = OwnerPosition();
    const vec3 d = HorizontalUnit(position, recoveryPoint);
    // A quarter turn in the horizontal plane: d = (0, 0, 1) gives s = (-1, 0, 0).
    vec3 s(-d.z, 0.0f, d.x);
    s.Normalize();
    probeDirections[0] = d;
    probeDirections[1] = s;
    probeDirections[2] = -s;
    probeDirections[3] = -d;
    probeDirections[4] = s;
    probeDirections[5] = -s;
    // Probe advances the index before using it, so the first probe goes to s. Direction d is
    // already covered by the drive started below.
    probeIndex = 0;
    probeDistance = kFirstProbeDistance;

    Go();
    // An absolute game time, not a countdown: activation at 12 seconds gives up at 18, even if the
    // unit is still making progress.
    timeout = GameTime() + kStuckSeconds;
    lastSample = position;
    teleportTimer = 0.0f;
    sampleTimer = 0.0f;
    forceTimer = 0.0f;
}

void GetBackOnPathAction::OnDeactivate() {
    MovementAction::OnDeactivate();
    if (recoveryFacing == -1)
        return;
    if (CoLocomotion* locomotion = Locomotion())
        locomotion->ReleaseLookRequest(recoveryFacing);
    recoveryFacing = -1;
}

void GetBackOnPathAction::OnChildSucceeded(Action&) { Succeed(); }

Action::Status GetBackOnPathAction::OnTick(float dt) {
    Entity* owner = OwnerEntity();
    CoNavigation* navigation = Navigation();
    CoTransform* transform = owner != nullptr ? owner->GetCoTransform() : nullptr;
    if (navigation == nullptr || transform == nullptr)
        return Failed;
    const vec3 position = transform->GetAbsPosition();
    // Tested before the timers, so a unit that reaches navigable ground on the very tick its time
    // runs out still succeeds.
    if (GetNavigationQueries().IsNavigablePosition(position, width))
        return Succeeded;

    const bool mayTeleport = navigation->GetAllowTeleportBackToPath();
    // Forced: the force time has passed, and being seen no longer matters.
    bool forced = false;
    bool seen = false;
    if (mayTeleport) {
        forceTimer += dt;
        if (forceTimer > std::trunc(navigation->GetTimeTilForceTeleportBackToPath())) {
            // Filling the timer lets a forced teleport pass the same threshold test as an unseen
            // one.
            teleportTimer = kTeleportSeconds;
            forced = true;
        } else {
            teleportTimer += dt;
            // One sighting restarts the unseen count, so the six seconds must be unbroken. The
            // force timer keeps running.
            seen = IsSeenByAnyPlayer(*owner);
            if (seen)
                teleportTimer = 0.0f;
        }
    }

    if (!mayTeleport) {
        if (GameTime() >= timeout) {
            SendMessage(new StuckEntityMessage(), owner);
            return Failed;
        }
    } else if (teleportTimer >= kTeleportSeconds) {
        recoveryPoint = FindRecoveryPoint(recoveryPoint, 0.0f, 10.0f, 0.5f, 180.0f, true);
        if (forced || !seen) {
            transform->SetAbsPosition(recoveryPoint);
            return Succeeded;
        }
    }

    sampleTimer += dt;
    if (sampleTimer > kSampleSeconds) {
        sampleTimer = 0.0f;
        // Straight-line displacement since the last sample: 0.7 gives 0.49 and probes, 0.8 gives
        // 0.64 and lets the drive continue.
        const vec3 moved = position - lastSample;
        if (moved.LengthSquared() < kLeastProgressSquared)
            Probe();
        lastSample = position;
    }
    return InProgress;
}

void GetBackOnPathAction::Probe() {
    if (++probeIndex >= kProbeCount) {
        probeIndex = 0;
        const float c = Cos(kProbeTurn * kDegToRad);
        const float s = Sin(kProbeTurn * kDegToRad);
        for (vec3& d : probeDirections) {
            // Both old components are saved because the new z still needs the old x.
            const float x = d.x;
            const float z = d.z;
            d.x = x * c + z * s;
            d.z = z * c - x * s;
        }
        // Successive rounds use 45, 35, 25, 15 and then 10, where the floor holds.
        probeDistance -= kProbeDistanceStep;
        if (probeDistance < kLeastProbeDistance)
            probeDistance = kLeastProbeDistance;
    }
    // The search uses this point for its direction, but if it fails the unit drives to this very
    // point, 5 units away.
    const vec3 hint = OwnerPosition() + probeDirections[probeIndex] * 5.0f;
    recoveryPoint = FindRecoveryPoint(hint, 5.0f, 10.0f, 2.0f, probeDistance, false);
    Go();
}

}  // namespace NavCore
}  // namespace Yx
