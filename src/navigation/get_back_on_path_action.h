// NavCore::GetBackOnPathAction: brings a unit that stands off navigable
// ground back onto it (registered as "NavCore::GetBackOnPathAction" with a
// factory, no attributes). It picks a navigable recovery point near the
// owner towards a hint (the navigation goal), faces it (kind mask 4,
// priority 7) and drives there with a free NavCore::MoveToPointAction
// child. Every second without 0.75 of progress it probes the next of six
// directions (d, s, -s, -d, s, -s: d towards the first recovery point, s
// square to it); after a full round the fan turns by 45 degrees and the
// probe distance, the widest angle of the probe's search, drops by 10 from
// 45 down to 10.
//
// It succeeds once the owner stands on navigable ground for its width
// (DefaultDistanceTolerance + the navigation radius + 2, never below 0), or
// when its child arrives. A unit whose navigation does not allow teleports
// sends StuckEntityMessage to itself 6 seconds of game time after
// activation and fails. One that may teleport is moved to a recovery point
// after 6 seconds that no player saw it (IsSeenByAnyPlayer), or, once
// TimeTilForceTeleportBackToPath (whole seconds; a negative value at once)
// has passed since activation, even where it is seen.
//
// Game time is the owner world's simulated time (its ticks times the tick
// length), never a clock. The recovery searches are the high-level graph's
// FindNavigablePositionAround from the owner's position towards the hint,
// with the width as the unit radius; a failed search (and its retry with
// the width less 2) falls back to the hint itself.
//
// Threading: main thread, inside the navigation pass.
#pragma once
#include <cstdint>

#include "navigation/nav_movement_action.h"

namespace Yx::NavCore {

class GetBackOnPathAction : public MovementAction {
    YX_RTTI_DECLARE(NavCore::GetBackOnPathAction)
public:
    static constexpr int32_t kProbeCount = 6;
    static constexpr float kFirstProbeDistance = 45.0f;
    static constexpr float kProbeDistanceStep = 10.0f;
    static constexpr float kLeastProbeDistance = 10.0f;
    // Degrees the probe fan turns after each full round.
    static constexpr float kProbeTurn = 45.0f;
    // Seconds of game time before a unit without teleport gives up.
    static constexpr float kStuckSeconds = 6.0f;
    // Seconds unseen that allow a teleport.
    static constexpr float kTeleportSeconds = 6.0f;
    // Progress samples: every second, at least 0.75 (squared 0.5625).
    static constexpr float kSampleSeconds = 1.0f;
    static constexpr float kLeastProgressSquared = 0.5625f;
    // The width's margin over tolerance and radius, and the retry's cut.
    static constexpr float kWidthMargin = 2.0f;
    static constexpr float kRetryNarrowing = 2.0f;
    // Facing request on the recovery point.
    static constexpr int32_t kFacingKinds = 4;
    static constexpr int32_t kFacingPriority = 7;

    GetBackOnPathAction();
    explicit GetBackOnPathAction(const vec3& hint);

    void OnActivate() override;
    // Releases both facing requests.
    void OnDeactivate() override;
    Status OnTick(float dt) override;
    // Succeeds.
    void OnChildSucceeded(Action& child) override;

    // A navigable point around the owner towards hint: the graph's search
    // with first distance a, greatest distance b, height tolerance c and
    // greatest angle d (degrees); when it fails and retry is set, once more
    // with the width less 2; failing that, hint.
    vec3 FindRecoveryPoint(const vec3& hint, float a, float b, float c, float d, bool retry) const;
    // Aborts the children, faces the recovery point and drives to it.
    void Go();
    // The next probe direction (turning the fan after a full round), a
    // recovery point that way, Go.
    void Probe();
    // The owner world's simulated seconds, 0 without a world.
    float GameTime() const;

    vec3 probeDirections[kProbeCount];
    // The slot of the facing request on the recovery point; -1 none.
    int32_t recoveryFacing = -1;
    int32_t probeIndex = 0;
    float probeDistance = kFirstProbeDistance;
    vec3 recoveryPoint;
    float timeout = 0.0f;
    float teleportTimer = 0.0f;
    float width = 0.0f;
    vec3 lastSample;
    float sampleTimer = 0.0f;
    float forceTimer = 0.0f;

private:
    // The owner's position (zero without a transform).
    vec3 OwnerPosition() const;
};

}  // namespace Yx::NavCore
