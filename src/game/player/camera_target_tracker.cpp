/*
 * Turns the pose of a tracked entity, or a fixed point, into one smoothed look point. Each Update
 * reads the pose, runs the target spring, lets one of the goal methods place the offset goal,
 * moves currentOffset towards that goal and adds the two. The screen side is chosen by the
 * target's facing in the screen-space step and by its position at the end of Update, so the second
 * choice takes effect a tick later. The resets either snap through the same Update or keep the old
 * look point and leave the offset spring to close the gap.
 */
#include "game/player/camera_target_tracker.h"

#include <algorithm>
#include <cmath>

#include "core/math_util.h"
#include "game/player/camera_settings.h"
#include "game/player/co_camera.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

const vec3 kUp{0.0f, 1.0f, 0.0f};
// Facing is trusted for the side only while it turned little this tick.
constexpr float kSteadyFacing = 0.95f;
// A pan this close to its goal is put exactly on it and stopped, because Update lets position
// choose a side freely only at a pan velocity of exactly 0.
constexpr float kPanSettle = 1e-5f;
// Shifts of the offset smaller than this are not followed.
constexpr float kYawFollowMin = 0.005f;
// An offset velocity below this in every component stops the spring.
constexpr float kOffsetRest = 0.005f;
// A target nearer the view line than this keeps the preferred side.
constexpr float kSideDeadZone = 0.1f;

vec3 RightOf(CoTransform& transform) { return -transform.GetAbsNegXAxis(); }

}  // namespace

// Copies tuning values only. Spring positions and velocities stay as they are, so changing
// settings in mid-motion does not itself move the look point.
void CameraTargetTracker::ApplySettings(const CameraSettings& settings, int32_t i) {
    if (i < 0 || i >= kCameraTargetCount)
        return;
    offset = settings.targetOffsets[i];
    maxWorldOffset = settings.maxTargetWorldOffsets[i];
    worldOriented = settings.targetOffsetsWorldOriented[i];
    screenSpace = settings.targetScreenSpaceOffsets[i];
    facingThreshold = settings.screenSpaceOffsetFacingThresholds[i];
    offsetSpringK = settings.targetOffsetSpringKs[i];
    panSpring.k = settings.targetPanningSpringKs[i];
    targetSpringOn = settings.enableTargetSpring;
    verticalOnly = settings.verticalOnlyTargetSpring;
    targetSpring.k = settings.targetSpringK;
    idealRadius = settings.naturalIdealSettings[kCAMAXIS_Radius].ideal;
}

CoCamera* CameraTargetTracker::Camera() {
    Entity* entity = camera.Get();
    return entity != nullptr ? entity->GetComponent<CoCamera>() : nullptr;
}

// Without a camera the stored direction is returned, so storing the result again changes nothing.
vec3 CameraTargetTracker::CameraViewDirection() {
    CoCamera* view = Camera();
    return view != nullptr ? view->GetForward() : storedViewDirection;
}

void CameraTargetTracker::ZeroPan() {
    panSpring.position = 0.0f;
    panSpring.goal = 0.0f;
    panSpring.velocity = 0.0f;
}

// The target is released before Update runs, so UpdateOffsetGoal finds no transform and keeps the
// zero goal set here. Without snap, currentOffset takes up the jump: an old look point of (4, 0,
// 0) and a new point of (1, 0, 0) give (3, 0, 0), which the offset spring then eases to zero.
// point may refer to lookPoint itself; it is read before Update writes there.
void CameraTargetTracker::ResetToPoint(const vec3& point, bool snap) {
    const vec3 oldLook = lookPoint;
    rawPosition = point;
    rawForward = vec3();
    previousPosition = lookPoint;
    previousForward = vec3();
    target.Reset();
    targetSpring.goal = rawPosition;
    targetSpring.position = rawPosition;
    targetSpring.velocity = vec3();
    ZeroPan();
    offsetGoal = vec3();
    // holdOffset must be false here, since the snap of the offset sits inside the branch that a
    // held offset skips.
    if (snap)
        Update(0.0f, false, false, true, true);
    else
        currentOffset = oldLook - targetSpring.position;
    // The next screen-space step turns the offset by the yaw since this direction, so yaw from
    // before the reset must not be left in it.
    storedViewDirection = CameraViewDirection();
}

// An entity without a transform is handled like null. The offset goal is not cleared, because the
// next Update works it out again from the transform.
void CameraTargetTracker::ResetToEntity(Entity* entity, bool snap) {
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (transform == nullptr) {
        ResetToPoint(lookPoint, snap);
        return;
    }
    const vec3 oldLook = lookPoint;
    rawPosition = transform->GetAbsPosition();
    rawForward = transform->GetAbsZAxis();
    previousPosition = lookPoint;
    previousForward = vec3();
    target.Set(entity);
    targetSpring.goal = rawPosition;
    targetSpring.position = rawPosition;
    targetSpring.velocity = vec3();
    ZeroPan();
    if (snap)
        Update(0.0f, false, false, true, true);
    else
        currentOffset = oldLook - targetSpring.position;
    storedViewDirection = CameraViewDirection();
}

// holdOffset stops the offset spring and the pan spring, but the goal is still computed and the
// screen-space yaw step can still turn currentOffset.
void CameraTargetTracker::Update(float dt, bool keepSide, bool holdOffset, bool useTargetSpring, bool snap) {
    // 1. The target's pose this tick.
    previousPosition = rawPosition;
    previousForward = rawForward;
    Entity* tracked = target.Get();
    CoTransform* targetTransform = tracked != nullptr ? tracked->GetCoTransform() : nullptr;
    // If the target is gone, the raw pose keeps its last values and the look point settles there.
    if (targetTransform != nullptr) {
        rawPosition = targetTransform->GetAbsPosition();
        rawForward = targetTransform->GetAbsZAxis();
    }

    // 2. The target spring.
    if (targetSpringOn && useTargetSpring && !snap) {
        targetSpring.goal = rawPosition;
        // A tick of 0.016 s runs as eight steps of 0.002 s.
        for (int step = 0; step < kTargetSpringSteps; ++step)
            targetSpring.Update(dt / float(kTargetSpringSteps));
        if (verticalOnly) {
            // Only the height lags. The sideways velocity is cleared too, so none is left over
            // when verticalOnly is switched off.
            targetSpring.position.x = targetSpring.goal.x;
            targetSpring.position.z = targetSpring.goal.z;
            targetSpring.velocity.x = 0.0f;
            targetSpring.velocity.z = 0.0f;
        }
    } else {
        // Keeping the idle spring on the target means that it starts without a gap when it is next
        // used.
        targetSpring.goal = rawPosition;
        targetSpring.position = rawPosition;
        targetSpring.velocity = vec3();
    }

    // 3-4. The offset goal and the pan.
    UpdateOffsetGoal(dt, keepSide, holdOffset, snap);

    // 5. The offset spring.
    if (!holdOffset) {
        const vec3 displacement = currentOffset - offsetGoal;
        offsetVelocity.x += SpringRK4Delta(offsetVelocity.x, displacement.x, offsetSpringK, dt, 1.0f);
        offsetVelocity.y += SpringRK4Delta(offsetVelocity.y, displacement.y, offsetSpringK, dt, 1.0f);
        offsetVelocity.z += SpringRK4Delta(offsetVelocity.z, displacement.z, offsetSpringK, dt, 1.0f);
        if (snap) {
            offsetVelocity = vec3();
            currentOffset = offsetGoal;
        } else if (std::fabs(offsetVelocity.x) < kOffsetRest && std::fabs(offsetVelocity.y) < kOffsetRest &&
                   std::fabs(offsetVelocity.z) < kOffsetRest) {
            // The offset stays where it is instead of jumping to the goal. A gap too small to lift
            // the velocity to kOffsetRest within one tick simply remains.
            offsetVelocity = vec3();
        } else {
            currentOffset += offsetVelocity * dt;
        }
    }

    // 6. The side the target prefers, from where it stands.
    if (CoCamera* view = Camera()) {
        const float l = vec3::Dot(RightOf(*view), rawPosition - view->GetAbsPosition());
        // While the pan moves, position may only confirm the side it is heading for, never turn it
        // back: a positive velocity needs l below 0, which selects +1. For a resting pan, a target
        // 2 m to the right gives l = 2 and side -1, so the look point shifts left and the target
        // stays right on screen.
        const bool opposite = (panSpring.velocity > 0.0f && l < 0.0f) || (panSpring.velocity < 0.0f && l > 0.0f);
        if (std::fabs(l) > kSideDeadZone && (panSpring.velocity == 0.0f || opposite))
            preferredSide = l >= 0.0f ? -1.0f : 1.0f;
    }

    // 7.
    lookPoint = targetSpring.position + currentOffset;
}

// Without a target transform the goal keeps its last value. Screen-space framing without a camera
// falls back to the world or target frame.
void CameraTargetTracker::UpdateOffsetGoal(float dt, bool keepSide, bool holdOffset, bool snap) {
    Entity* tracked = target.Get();
    CoTransform* targetTransform = tracked != nullptr ? tracked->GetCoTransform() : nullptr;
    if (targetTransform == nullptr) {
        ZeroPan();
        return;
    }
    CoCamera* view = Camera();
    if (screenSpace && view != nullptr) {
        UpdateScreenSpaceGoal(dt, keepSide, holdOffset, snap, *view);
        return;
    }
    ZeroPan();
    if (worldOriented) {
        // Only the heading of the facing counts, so a pitching or rolling target does not tilt the
        // offset. Facing (0, 0, 1) gives side (-1, 0, 0) and flatForward (0, 0, 1), the same
        // handedness as the target's own axes below.
        const vec3 side = vec3::Cross(rawForward, kUp).SafeNormalize();
        const vec3 flatForward = vec3::Cross(kUp, side).SafeNormalize();
        offsetGoal = side * offset.x + vec3(0.0f, offset.y, 0.0f) + flatForward * offset.z;
    } else {
        offsetGoal = targetTransform->GetAbsNegXAxis() * offset.x + targetTransform->GetUp() * offset.y +
                     targetTransform->GetAbsZAxis() * offset.z;
    }
}

void CameraTargetTracker::UpdateScreenSpaceGoal(float dt, bool keepSide, bool holdOffset, bool snap,
                                                CoCamera& view) {
    const vec3 lift(0.0f, offset.y, 0.0f);
    const vec3 point = targetSpring.position + lift;
    const vec3 viewDirection = view.GetForward();
    if (vec3::Dot(point - view.GetAbsPosition(), viewDirection) < 0.0f) {
        // Behind the camera: centred, lifted only.
        ZeroPan();
        offsetGoal = lift;
        // Stored here as well, so that yaw gathered while the target was behind is not applied in
        // one jump later.
        storedViewDirection = viewDirection;
        return;
    }
    const vec3 right = RightOf(view);

    // a. The pan.
    switch (panningMode) {
        case kCTP_Left:
        case kCTP_Right:
        case kCTP_None: {
            // The fixed modes set the pan outright, without the spring and even while the offset
            // is held.
            const float side = panningMode == kCTP_Left ? -1.0f : (panningMode == kCTP_Right ? 1.0f : 0.0f);
            panSpring.position = side;
            panSpring.goal = side;
            panSpring.velocity = 0.0f;
            break;
        }
        case kCTP_Freeze:
            break;
        default: {
            // A dot product above 0.95 means a turn of less than about 18 degrees since the last
            // tick.
            if (vec3::Dot(rawForward, previousForward) > kSteadyFacing) {
                const float f = vec3::Dot(rawForward, right);
                // With a threshold of 0.5, a target facing right at f = 0.7 selects +1, which
                // moves the look point ahead of it.
                if (std::fabs(f) > facingThreshold && !keepSide)
                    preferredSide = f >= 0.0f ? 1.0f : -1.0f;
            }
            panSpring.goal = preferredSide;
            if (!holdOffset) {
                panSpring.Update(dt);
                if (snap) {
                    panSpring.position = panSpring.goal;
                    panSpring.velocity = 0.0f;
                } else if (std::fabs(std::clamp(panSpring.position, -1.0f, 1.0f) - panSpring.goal) < kPanSettle) {
                    panSpring.position = panSpring.goal;
                    panSpring.velocity = 0.0f;
                }
            }
            break;
        }
    }

    // b. The goal beside the target.
    offsetGoal = lift + right * (panSpring.position * GetMaxScreenOffset());

    // c. Follow the camera's yaw so that the offset turns with the view.
    const float degrees = SignedAngleAroundAxis(storedViewDirection, viewDirection, kUp);
    const float s = std::sin(DegToRad(degrees));
    const float c = std::cos(DegToRad(degrees));
    const vec3& g = offsetGoal;
    // dx and dz are the change in the goal when it is turned about the up axis. A goal of (2, 0,
    // 0) and 90 degrees give -2 and -2, that is (0, 0, -2). Adding the change to currentOffset
    // spares the spring from chasing the camera's turn.
    const float dx = g.z * s + g.x * c - g.x;
    const float dz = g.z * c - g.x * s - g.z;
    if (std::max(std::fabs(dx), std::fabs(dz)) >= kYawFollowMin) {
        currentOffset.x += dx;
        currentOffset.z += dz;
    }
    storedViewDirection = viewDirection;
}

// The sign of offset.x is dropped because the pan supplies the side. A 90 degree field of view,
// radius 5 and offset.x 0.4 give 2 m; offset.x 1 gives 5 m, cut to a maxWorldOffset of 2.5.
float CameraTargetTracker::GetMaxScreenOffset() const {
    Entity* entity = camera.Peek();
    const CoCamera* view = entity != nullptr ? entity->GetComponent<CoCamera>() : nullptr;
    const float fieldOfView = view != nullptr ? view->GetFieldOfView() : CoCamera::kDefaultFieldOfView;
    const float sideways = std::fabs(std::tan(DegToRad(fieldOfView * 0.5f)) * idealRadius * offset.x);
    return std::min(maxWorldOffset, sideways);
}

}  // namespace Yx
