// CoGameCameraController's chase: the sub-steps, the spherical axes and
// their springs, the hint ideals, collision, placement and the snap.
#include <algorithm>
#include <cmath>

#include "core/math_util.h"
#include "core/quat.h"
#include "game/combat/combat_physics.h"
#include "game/player/camera_math.h"
#include "game/player/co_camera.h"
#include "game/player/co_game_camera_controller.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "physics/world/collision_layers.h"
#include "render/scene/scene_graph.h"

namespace Yx {

namespace game_camera_chase {

// A longer tick is cut to one second and the excess is dropped, so after a stall the chase runs
// ten sub-steps at most.
constexpr float kMaxTickTime = 1.0f;
// Bounds the dt handed to the springs; a tick of 0.25 runs as 0.1, 0.1 and 0.05.
constexpr float kSubStep = 0.1f;
// What is left of a tick below this is not stepped.
constexpr float kTimeEpsilon = 1e-6f;
// Shared dead zone: errors, velocities, positions and angles smaller than this count as zero or
// unchanged, which stops the camera from creeping.
constexpr float kRest = 0.005f;
// Keeps the camera short of the poles at 90 degrees, where the azimuth has no meaning and the view
// runs parallel to the up vector.
constexpr float kAltitudeLimit = 80.0f;
// Compared with the distance the primary target's raw position covers in one sub-step, not with a
// speed.
constexpr float kMovedThreshold = 0.1f;
constexpr float kPitchInputThreshold = 0.01f;
constexpr float kNaturalAltitudeWindow = 2.0f;
// The low-radius altitude cap.
constexpr float kLowRadius = 4.0f;
// With negative altitudes the camera sits above its target, so a close camera is lifted towards a
// view from above.
constexpr float kLowRadiusAltitude = -60.0f;
constexpr float kLowRadiusSpeed = 0.6f;
// The altitude-radius adjustment.
constexpr float kAdjustAltitude = 10.0f;
// The radius reached when the altitude equals the slot's maxAltitude.
constexpr float kAdjustMinRadius = 2.0f;
constexpr float kAdjustSpeed = 2.0f;
// Input gains: with the axis spring, without it.
constexpr float kYawGainSpring = 3.75f;
// Without a spring the gain times the input is the whole change of one sub-step, unscaled by dt.
constexpr float kYawGain = 0.5f;
constexpr float kTargetChaseGain = 20.0f;
constexpr float kPitchGainSpring = 1.125f;
constexpr float kPitchGain = 0.15f;
constexpr float kInputRest = 0.001f;
// The immediate ideals' hold bands.
constexpr float kHoldBand = 0.1f;
constexpr float kHoldBandSpring = 3.0f;
// On-target tolerances outside a hint.
constexpr float kRadiusTolerance = 2.0f;
constexpr float kAngleTolerance = 5.0f;
constexpr float kCameraLimitFraction = 0.8f;
// Collision.
constexpr float kPrimaryOverlapRadius = 0.8f;
constexpr float kCastRadius = 0.4f;
constexpr float kObscuringRadius = 0.25f;
// Nearest a collision may push the camera to the target, even if the sweep hits right at its
// start.
constexpr float kMinCollisionDistance = 0.3f;
constexpr float kMinTargetDistance = 0.25f;
constexpr float kFloorClearance = 0.3f;
constexpr float kLookMinDistance = 1e-5f;
constexpr float kRadiusScaleRest = 1e-5f;
// Snap defaults.
constexpr float kDefaultRadius = 5.0f;
constexpr float kDefaultAltitude = -10.0f;
constexpr float kHoverHeight = 3.0f;
constexpr float kHoverAltitudeScale = 30.0f;
constexpr float kFovBlendRest = 0.001f;

// The array is there just because the query fills one; the count alone decides.
bool Overlaps(const vec3& centre, float radius) {
    Array<TrackedEntry> found;
    return GetCombatPhysics().GetEntitiesInRadius(centre, radius, kQUERY_StaticCamera, found) > 0;
}

// The fraction of the closest hit of a sphere swept from start to end, or
// a negative number without one.
float SweepFraction(const vec3& start, float radius, const vec3& end) {
    Array<RayHit> hits;
    const int32_t count =
        GetCombatPhysics().LinearCastSphere(start, radius, end, hits, kCollisionQuery30, false);
    // Negative marks "no hit", since a fraction of 0 is a real hit at the start of the sweep.
    float best = -1.0f;
    // The loop is bounded by both the returned count and the array's size, and takes the smallest
    // finite fraction without relying on the order of the hits.
    for (int32_t i = 0; i < count && uint32_t(i) < hits.Count(); ++i) {
        const float f = hits[uint32_t(i)].fraction;
        if (std::isfinite(f) && f >= 0.0f && (best < 0.0f || f < best))
            best = f;
    }
    return best;
}

float Sign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

// Component axis of v (radius x, azimuth y, altitude z).
float& AxisOf(vec3& v, int32_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

}  // namespace game_camera_chase

using namespace game_camera_chase;

// Unit vector from the orbit point to the camera, angles in degrees. Azimuth 0 and altitude 0 give
// (0, 0, 1); altitude -10 gives y = cos(80) = 0.17, so negative altitudes lie above the target. It
// must agree with CartesianToSpherical, which turns placed positions back into these angles.
vec3 CoGameCameraController::SphericalDirection(float azimuth, float altitude) {
    const float s = std::sin(DegToRad(altitude + 90.0f));
    return vec3(s * std::sin(DegToRad(azimuth)), std::cos(DegToRad(altitude + 90.0f)), s * std::cos(DegToRad(azimuth)));
}

// Advances the chase by at most kMaxTickTime in fixed slices. A hint whose entity is no longer
// live is ended first, so that no sub-step aims at it.
void CoGameCameraController::ChaseTick(float dt) {
    float left = std::min(dt, kMaxTickTime);
    if (m_hint.active && m_hint.hasEntity) {
        Entity* target = nullptr;
        if (EntityHandleTable::Find(m_hint.target, &target) != EntityHandleTable::kLive)
            EndCameraHint();
    }
    // Counts the clamped time; StepAxes uses it to let the natural altitude act in the first two
    // seconds even if the target stands still.
    if (left > 0.0f)
        m_cameraTime += left;
    while (left > kTimeEpsilon) {
        const float step = std::min(left, kSubStep);
        left -= step;
        SubStep(step);
    }
}

// Chases in slices of at most kSubStep, so that ChaseTick runs one sub-step per pass and the
// target offset can follow the altitude between them.
void CoGameCameraController::HoverTick(float dt) {
    float left = std::min(dt, kMaxTickTime);
    while (left > kTimeEpsilon) {
        const float step = std::min(left, kSubStep);
        left -= step;
        ChaseTick(step);
        // With nothing to follow there is no offset to set. The time was already taken off, so
        // skipping still ends the loop.
        if (m_targets[kTARGET_Primary].target.Peek() == nullptr && m_followed[0] == kNoEntity)
            continue;
        // Uses the altitude of the placed camera, after collision. At -30 the offset is (0, 3 - 1,
        // 1) = (0, 2, 1): a higher camera lowers the point and moves it along +Z.
        const float a = m_actualSpherical.z;
        const vec3 offset(0.0f, kHoverHeight + a / kHoverAltitudeScale, -a / kHoverAltitudeScale);
        CameraSettings& slot = Active();
        slot.targetOffsets[kTARGET_Primary] = offset;
        slot.targetScreenSpaceOffsets[kTARGET_Primary] = false;
        // Written to the live tracker as well as to the slot, so that the next slice already uses
        // it.
        m_targets[kTARGET_Primary].offset = offset;
        m_targets[kTARGET_Primary].screenSpace = false;
    }
}

// Brings the trackers and a hint's own record up to date and measures how far the primary target
// moved. It has to run before the axes are stepped, since they read m_targetMoved and the orbit
// point. With snap set, dt is zero.
void CoGameCameraController::UpdateTargets(float dt, bool snap) {
    const CameraSettings& slot = Active();
    const vec3 before = m_targets[kTARGET_Primary].rawPosition;
    RefreshFollowedPoints();
    for (int32_t i = 0; i < kCameraTargetCount; ++i) {
        CameraTargetTracker& record = m_targets[i];
        // The slot's override applies to the trackers as it is, except that under the default mode
        // the primary target stops panning while static geometry overlaps its look point.
        record.panningMode = slot.targetPanningOverride;
        if (slot.targetPanningOverride == kCTP_Default && i == kTARGET_Primary)
            record.panningMode = Overlaps(record.LookPoint(), kPrimaryOverlapRadius) ? kCTP_None : kCTP_Default;
        // A pan left on the side opposite to the forced one is dropped at once instead of being
        // sprung across; stiffness and damping ratio are kept.
        if ((record.panningMode == kCTP_Left && record.panSpring.position > 0.0f) ||
            (record.panningMode == kCTP_Right && record.panSpring.position < 0.0f))
            record.panSpring = SpringFloat{0.0f, 0.0f, 0.0f, record.panSpring.k, record.panSpring.dampingRatio};
        record.Update(dt, false, false, true, snap);
    }
    // A followed target's raw position was set before the update: measure
    // against the previous one.
    m_targetMoved = (m_targets[kTARGET_Primary].rawPosition - before).Length();
    if (!m_hint.active || !m_hint.ownRecord)
        return;
    // A placed, locked hint without an entity has a fixed camera, so its look point can be derived
    // from the view instead of tracked.
    if (m_hint.lock && m_hint.placed && !m_hint.hasEntity) {
        // Not advanced: kept at the primary target's depth along the view.
        CoCamera* camera = Camera();
        if (camera == nullptr)
            return;
        const vec3 eye = camera->GetAbsPosition();
        const vec3 forward = camera->GetForward();
        // A target behind the camera would turn it round: the point stays
        // in front, at least at the near clip.
        const float depth = std::max(vec3::Dot(m_targets[kTARGET_Primary].LookPoint() - eye, forward),
                                     camera->GetNearClip());
        const float own = vec3::Dot(m_hint.record.lookPoint - eye, forward);
        // Rewritten only if the depth really changed, which leaves the point still while camera
        // and target are still.
        if (std::fabs(depth - own) > 0.001f)
            m_hint.record.lookPoint = eye + forward * depth;
        return;
    }
    m_hint.record.panningMode = slot.targetPanningOverride;
    m_hint.record.Update(dt, false, false, true, snap);
}

// One slice of the chase, in a fixed order: targets, hint ideals, axes, then placement from the
// new sphere. Each stage reads what the one before it wrote, so reordering them would place the
// camera with stale values.
void CoGameCameraController::SubStep(float dt) {
    CoCamera* camera = Camera();
    const vec3 current = camera != nullptr ? camera->GetAbsPosition() : vec3();
    UpdateTargets(dt, false);
    // Pitch input latches: after the player lets go, the low-radius cap stays off until the target
    // moves, so the chosen altitude is not pulled away while standing.
    if (std::fabs(m_pitchInput) > kPitchInputThreshold)
        m_pitchInputActive = true;
    else if (m_targetMoved > kMovedThreshold)
        m_pitchInputActive = false;
    // Recomputed in each sub-step because the orbit point moves. This call may also end the hint,
    // so later code has to test m_hint.active afresh.
    if (m_hint.active)
        SetHintIdeals();

    CameraSettings& slot = Active();
    bool capActive = false;
    float cap = 0.0f;
    if (slot.useAltitudeObstacleAvoidance && !m_pitchInputActive) {
        const IdealSpherical& radiusIdeal = slot.naturalIdealSettings[kCAMAXIS_Radius];
        // The cap starts at the natural radius if that is enabled and below 4, otherwise at 4, so
        // a camera resting at a short natural radius is not capped.
        const float c = radiusIdeal.enabled && radiusIdeal.ideal < kLowRadius ? radiusIdeal.ideal : kLowRadius;
        const float r = m_spherical.x;
        // c above 1 keeps the division below from reaching zero.
        if (r < c && c > 1.0f) {
            const float e = (std::clamp(r, 1.0f, c) - 1.0f) / (c - 1.0f);
            const float a = slot.naturalIdealSettings[kCAMAXIS_Altitude].ideal;
            // Blends from -60 at radius 1 to the natural altitude at radius c. With c = 4, r = 2.5
            // and a = -10, e is 0.5 and the cap is 0.75 * -50 - 10 = -47.5.
            cap = (1.0f - e * e) * (kLowRadiusAltitude - a) + a;
            capActive = true;
        }
    }
    StepAxes(dt, capActive, cap);
    UpdateHeavyMetalDisc(dt, false);
    if (m_fovBlendActive && camera != nullptr) {
        const float fov = camera->GetFieldOfView();
        const float change = fov - m_fovBlendPrevious;
        // The altitude shifts in proportion to the size of the field of view's change, whether it
        // widens or narrows. The blend ends at the first sub-step in which the field of view has
        // practically stopped.
        m_spherical.z += m_fovBlendRate * std::fabs(change);
        m_fovBlendPrevious = fov;
        if (std::fabs(change) <= kFovBlendRest)
            m_fovBlendActive = false;
    }

    const vec3 target = OrbitPoint();
    float altitude = m_spherical.z;
    // The disc pitch is taken off for placement only. ApplyCameraTransform adds it back, so
    // m_spherical.z stays free of it and it does not build up over the sub-steps.
    if (m_discPitch.position > 0.001f && !LockedHint())
        altitude = std::clamp(altitude - m_discPitch.position, slot.minAltitude, slot.maxAltitude);
    const vec3 direction = SphericalDirection(m_spherical.y, altitude);
    vec3 desired = target + direction * m_spherical.x;
    // If no component moved by kRest, the old position is kept exactly, so tiny spring residues do
    // not reach the transform.
    if (std::fabs(desired.x - current.x) < kRest && std::fabs(desired.y - current.y) < kRest &&
        std::fabs(desired.z - current.z) < kRest)
        desired = current;
    // Cleared per sub-step; the sweeps and the floor test below set it again.
    m_collided = false;
    vec3 placed = desired;
    if (slot.enableCollision)
        placed = ResolveCollision(desired, target);
    if (const SceneGraph* scene = SceneGraph::Get()) {
        // The floor is tested after collision, since a sweep can also leave the camera too low.
        const float floor = scene->MinCameraHeight() + kFloorClearance;
        if (std::isfinite(floor) && placed.y < floor) {
            placed.y = floor;
            m_collided = true;
        }
    }
    // A placed, locked hint overrides collision and floor. Otherwise the camera is held off the
    // target, because a position on top of it would leave no view direction.
    if (LockedHint() && m_hint.placed)
        placed = m_hint.cameraPosition;
    else if ((placed - target).Length() < kMinTargetDistance)
        placed = target + direction * kMinTargetDistance;
    ApplyCameraTransform(placed, target);
    // Input is used up by one sub-step; a tick with several would otherwise apply the same input
    // repeatedly.
    m_yawInput = 0.0f;
    m_pitchInput = 0.0f;
}

// ---- The axes.

void CoGameCameraController::StepAxes(float dt, bool capActive, float cap) {
    CameraSettings& slot = Active();
    const bool hint = m_hint.active;
    const bool locked = LockedHint();
    // Once an immediate ideal has finished, its angle axis goes to the player's input and not back
    // to the natural ideal, unless a hint is active. The radius does not use this test.
    const auto allowed = [&](int32_t axis) { return !slot.immediateIdealSettings[axis].finished || hint; };

    // Radius.
    {
        const TransientIdealSpherical& immediate = slot.immediateIdealSettings[kCAMAXIS_Radius];
        const IdealSpherical& natural = slot.naturalIdealSettings[kCAMAXIS_Radius];
        AxisStep step;
        const float r = m_spherical.x;
        const float altitude = m_spherical.z;
        if (slot.enableAltitudeRadiusAdjustment && !locked && altitude > kAdjustAltitude &&
            slot.maxAltitude != 0.0f) {
            // Above altitude 10 the camera looks up from below and is drawn in. With maxAltitude
            // 50, a natural radius of 5 and altitude 30, the goal is 20 / 50 * 3 + 2 = 3.2. This
            // outranks even an immediate radius.
            step.error = r - ((slot.maxAltitude - altitude) / slot.maxAltitude * (natural.ideal - kAdjustMinRadius) +
                              kAdjustMinRadius);
            step.speed = kAdjustSpeed;
        } else if (immediate.enabled) {
            step.error = r - immediate.ideal;
            step.speed = immediate.speed;
            step.fromImmediate = true;
        } else if (natural.enabled) {
            float ideal = natural.ideal;
            if (slot.heavyMetalDiscAffectsRadius) {
                const float d = m_discPitch.position;
                const float lo = slot.hmdInnerRadiusPitchRange.min;
                const float hi = slot.hmdInnerRadiusPitchRange.max;
                // Inside the inner range the radius is untouched; beyond it the offset grows
                // linearly to its full value at the outer limit. With an inner max of 10 and an
                // outer max of 20, a pitch of 15 adds half of the max offset. The inequality tests
                // avoid dividing by zero.
                if (d < lo && slot.hmdPitchRange.min != lo)
                    ideal += slot.hmdRadiusOffsets.min *
                             std::clamp((d - lo) / (slot.hmdPitchRange.min - lo), 0.0f, 1.0f);
                else if (d > hi && slot.hmdPitchRange.max != hi)
                    ideal += slot.hmdRadiusOffsets.max *
                             std::clamp((d - hi) / (slot.hmdPitchRange.max - hi), 0.0f, 1.0f);
            }
            step.error = r - ideal;
            step.speed = natural.speed;
        }
        step.speed *= m_radiusSpeedScale;
        m_spherical.x = StepAxis(kCAMAXIS_Radius, r, step, dt);
        // StepAxis takes the step by value, so this is still the unscaled error. The temporary
        // speed scale lasts until the radius has reached its goal.
        if (std::fabs(step.error) < kRadiusScaleRest && !locked)
            m_radiusSpeedScale = 1.0f;
    }

    // Azimuth.
    {
        const TransientIdealSpherical& immediate = slot.immediateIdealSettings[kCAMAXIS_Azimuth];
        const IdealSpherical& natural = slot.naturalIdealSettings[kCAMAXIS_Azimuth];
        AxisStep step;
        const float azimuth = m_spherical.y;
        if (immediate.enabled && allowed(kCAMAXIS_Azimuth)) {
            // Errors are current value minus goal, and StepAxis subtracts them. Wrapping takes the
            // short way: from 170 to -170 is 20 degrees, not 340.
            step.error = WrapAngleDifference(azimuth, immediate.ideal);
            step.speed = hint ? cameraHintAzimuthSpeed : immediate.speed;
            step.fromImmediate = true;
        } else if (natural.enabled && allowed(kCAMAXIS_Azimuth)) {
            // The natural azimuth pulls only while the target moves, so the camera does not swing
            // round behind a standing one.
            step.error = m_targetMoved > kMovedThreshold ? WrapAngleDifference(azimuth, natural.ideal) : 0.0f;
            step.speed = natural.speed;
        } else {
            float gain = slot.sphericalSprings[kCAMAXIS_Azimuth].enabled ? kYawGainSpring : kYawGain;
            // The stronger gain needs target chase on, no driving assist, a strafing factor below
            // 1 and a yaw input under the threshold.
            if (slot.enableTargetChase && !m_assist.driven && slot.strafingFactor < 1.0f &&
                std::fabs(m_yawInput) < kPitchInputThreshold)
                gain *= kTargetChaseGain;
            step.error = m_yawInput * gain;
            step.fromInput = true;
            step.input = m_yawInput;
        }
        float value = WrapAngle(StepAxis(kCAMAXIS_Azimuth, azimuth, step, dt));
        // Mouse motion is a rate and bypasses the spring, so it responds at once; it is applied on
        // top of whichever source moved the axis.
        value = WrapAngle(value - WrapAngle(m_mouseYawRate * dt));
        // -1 means no clamp; other values limit the yaw to both sides of zero.
        if (slot.yawClamp != -1.0f)
            value = std::clamp(value, -slot.yawClamp, slot.yawClamp);
        m_spherical.y = value;
    }

    // Altitude.
    {
        const TransientIdealSpherical& immediate = slot.immediateIdealSettings[kCAMAXIS_Altitude];
        const IdealSpherical& natural = slot.naturalIdealSettings[kCAMAXIS_Altitude];
        AxisStep step;
        const float altitude = m_spherical.z;
        if (immediate.enabled && allowed(kCAMAXIS_Altitude)) {
            step.error = WrapAngleDifference(altitude, immediate.ideal);
            step.speed = hint ? cameraHintAltitudeSpeed : immediate.speed;
            step.fromImmediate = true;
        } else if (natural.enabled && allowed(kCAMAXIS_Altitude)) {
            step.speed = natural.speed;
            if (capActive) {
                // The lower value wins, which is the higher camera: natural -10 with a cap of
                // -47.5 aims at -47.5. This pull also works while the target stands still, unlike
                // the natural one below.
                step.error = WrapAngleDifference(altitude, std::min(natural.ideal, cap));
                step.speed = kLowRadiusSpeed;
            } else if (m_targetMoved > kMovedThreshold || m_cameraTime < kNaturalAltitudeWindow) {
                step.error = WrapAngleDifference(altitude, natural.ideal);
            }
        } else {
            const float gain = slot.sphericalSprings[kCAMAXIS_Altitude].enabled ? kPitchGainSpring : kPitchGain;
            step.error = m_pitchInput * gain;
            step.fromInput = true;
            step.input = m_pitchInput;
        }
        // A locked hint ignores the slot's limits, as its camera position may lie outside them,
        // but still stays off the poles.
        const float lo = locked ? -kAltitudeLimit : std::max(slot.minAltitude, -kAltitudeLimit);
        const float hi = locked ? kAltitudeLimit : std::min(slot.maxAltitude, kAltitudeLimit);
        float value = std::clamp(StepAxis(kCAMAXIS_Altitude, altitude, step, dt), lo, hi);
        if (std::fabs(m_mousePitchRate) > kPitchInputThreshold) {
            value = std::clamp(value - m_mousePitchRate * dt, lo, hi);
            // Mouse pitch that reaches 80 percent of the upper limit, such as 40 of 50, asks for a
            // higher limit.
            if (slot.maxAltitude > 0.0f && value >= kCameraLimitFraction * slot.maxAltitude)
                RaiseCameraLimit();
        }
        m_spherical.z = value;
    }
}

// Moves one axis by one sub-step and returns its new value. It also counts down the immediate
// ideal's hold and keeps the axis's velocity and acceleration in the controller, so it must run
// once per axis and sub-step.
float CoGameCameraController::StepAxis(int32_t axis, float value, AxisStep step, float dt) {
    CameraSettings& slot = Active();
    TransientIdealSpherical& immediate = slot.immediateIdealSettings[axis];
    const CameraSpring& spring = slot.sphericalSprings[axis];
    if (step.fromImmediate) {
        const float band = axis != kCAMAXIS_Radius && spring.enabled ? kHoldBandSpring : kHoldBand;
        // Near enough counts as arrived: the error is dropped and hold time gathers, even over
        // separate visits to the band. When it is full the ideal switches itself off and is marked
        // finished. Sprung angles get the wider band, since they settle slowly.
        if (std::fabs(step.error) <= band) {
            step.error = 0.0f;
            immediate.holdTimer += dt;
            if (immediate.holdTimer >= immediate.holdTime) {
                immediate.enabled = false;
                immediate.finished = true;
            }
        }
    }
    float s = step.speed;
    // A speed below 1 shortens the error, one above 1 stiffens the spring. Without a spring, an
    // error of 10 moves by 6 at speed 0.6 and by the full 10 at speed 2.
    if (s < 1.0f) {
        step.error *= s;
        s = 1.0f;
    }
    if (std::fabs(step.error) < kRest)
        step.error = 0.0f;
    float& velocity = AxisOf(m_sphericalVelocity, axis);
    if (!spring.enabled) {
        // Cleared so that a spring enabled later starts from rest.
        velocity = 0.0f;
        AxisOf(m_sphericalAccel, axis) = 0.0f;
        return value - step.error;
    }
    const float k = spring.strength * s;
    const float maxAccel = AxisOf(slot.maxSphericalAccel, axis);
    const float maxVelocity = AxisOf(slot.maxSphericalVelocity, axis);
    // The result is a change of velocity for this step, so maxAccel limits the change per
    // sub-step, not per second.
    const float change = std::clamp(SpringRK4Delta(velocity, step.error, k, dt, 1.0f), -maxAccel, maxAccel);
    AxisOf(m_sphericalAccel, axis) = change;
    velocity = std::clamp(velocity + change, -maxVelocity, maxVelocity);
    if (std::fabs(velocity) < kRest)
        velocity = 0.0f;
    // Positive input drives the value down, so equal signs mean the axis still runs against the
    // input. Then, or with no input, the stopping factor brakes it.
    if (step.fromInput && (std::fabs(step.input) < kInputRest || Sign(step.input) == Sign(velocity)))
        velocity *= 1.0f - m_workingStoppingFactor;
    if (m_hint.active && step.error != 0.0f && Sign(step.error - velocity * dt) != Sign(step.error)) {
        // Would pass the goal: stop on it.
        velocity = 0.0f;
        return value - step.error;
    }
    return value + velocity * dt;
}

// ---- Hints.

void CoGameCameraController::SetHintIdeals() {
    // Turns the hint into immediate ideals for the axes, measured from the current orbit point.
    // Without a lock the camera goes to the far side of the orbit point, so that target and hint
    // line up in view; with a lock the ideals describe the fixed camera position.
    CameraSettings& slot = Active();
    const vec3 p = OrbitPoint();
    vec3 v;
    if (m_hint.lock)
        v = m_hint.cameraPosition - p;
    else
        v = p - (m_hint.ownRecord ? m_targets[kTARGET_Secondary].LookPoint() : m_hint.record.LookPoint());
    const vec3 spherical = CartesianToSpherical(v);
    TransientIdealSpherical* ideals = slot.immediateIdealSettings;
    ideals[kCAMAXIS_Azimuth].enabled = true;
    ideals[kCAMAXIS_Azimuth].ideal = spherical.y;
    ideals[kCAMAXIS_Altitude].enabled = true;
    ideals[kCAMAXIS_Altitude].ideal = spherical.z;
    // Only a fixed position dictates the distance; otherwise the radius keeps its own ideal.
    if (m_hint.lock) {
        ideals[kCAMAXIS_Radius].enabled = true;
        ideals[kCAMAXIS_Radius].ideal = spherical.x;
    }
    // Arrival is noted once. A hint without its own record is over as soon as the camera points
    // its way.
    if (!m_hint.arrived && OnTarget()) {
        m_hint.arrived = true;
        if (!m_hint.ownRecord)
            EndCameraHint();
    }
}

bool CoGameCameraController::OnTarget() {
    const TransientIdealSpherical* ideals = Active().immediateIdealSettings;
    // A radius ideal alone does not count as being on target: at least one angle has to be
    // enabled.
    if (!ideals[kCAMAXIS_Azimuth].enabled && !ideals[kCAMAXIS_Altitude].enabled)
        return false;
    const float tolerances[kCameraAxisCount] = {
        kRadiusTolerance, m_hint.active ? cameraHintAzimuthTolerance : kAngleTolerance,
        m_hint.active ? cameraHintAltitudeTolerance : kAngleTolerance};
    for (int32_t axis = 0; axis < kCameraAxisCount; ++axis) {
        // Disabled axes have no goal and cannot fail the test.
        if (!ideals[axis].enabled)
            continue;
        const float error = axis == kCAMAXIS_Radius ? m_spherical.x - ideals[axis].ideal
                                                    : WrapAngleDifference(AxisOf(m_spherical, axis), ideals[axis].ideal);
        if (std::fabs(error) > tolerances[axis])
            return false;
    }
    return true;
}

// ---- Collision and placement.

vec3 CoGameCameraController::ResolveCollision(const vec3& desired, const vec3& target) {
    // Sweeps from the target outwards, so the first obstacle on the line decides and the camera
    // ends on the target's side of it. If nothing is hit, the desired position comes back
    // unchanged.
    const vec3 offset = desired - target;
    const float length = offset.Length();
    if (length < kLookMinDistance || !IsFinite(desired) || !IsFinite(target))
        return desired;
    const vec3 direction = offset * (1.0f / length);
    CoCamera* camera = Camera();
    const float n = camera != nullptr ? camera->GetNearClip() : CoCamera::kDefaultNearClip;
    // The sweep reaches the near clip beyond the camera, so that the near
    // plane stays out of the wall; the camera goes back by it.
    const auto place = [&](float reach, float radius, vec3& at) {
        const float fraction = SweepFraction(target, radius, target + direction * reach);
        if (fraction < 0.0f)
            return;
        // With a length of 5, a near clip of 0.1 and a hit at fraction 0.5, the distance is 5.1 *
        // 0.5 - 0.1 = 2.45.
        at = target + direction * std::max(kMinCollisionDistance, reach * fraction - n);
        m_collided = true;
    };
    vec3 placed = desired;
    place(length + n, kCastRadius, placed);
    const CameraSettings& slot = Active();
    // The thinner second sweep starts from the first result and can only bring the camera closer
    // or hold it at the minimum distance.
    if (slot.collideWithObscuringObjects || Overlaps(placed, kObscuringRadius))
        place((placed - target).Length() + n, kObscuringRadius, placed);
    return placed;
}

void CoGameCameraController::ApplyCameraTransform(const vec3& position, const vec3& target) {
    // A non-finite target (a Game-world entity gone wrong) leaves the camera
    // and its sphere as they were, so that it recovers with the target.
    if (!IsFinite(position) || !IsFinite(target))
        return;
    const CameraSettings& slot = Active();
    // Measured from the final position, so m_actualSpherical describes the camera after collision
    // and floor.
    vec3 spherical = CartesianToSpherical(position - target);
    if (m_discPitch.position > 0.001f && !LockedHint())
        spherical.z = std::clamp(spherical.z + m_discPitch.position, slot.minAltitude, slot.maxAltitude);
    if (std::fabs(spherical.x - m_actualSpherical.x) >= kRest ||
        std::fabs(WrapAngleDifference(spherical.y, m_actualSpherical.y)) >= kRest ||
        std::fabs(spherical.z - m_actualSpherical.z) >= kRest) {
        m_actualSpherical = spherical;
        // Only the altitude is taken over. Radius and azimuth keep their free values in
        // m_spherical, so the camera can move back out once the obstacle is gone.
        m_spherical.z = spherical.z;
    }
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    // Kept as it is if position and target coincide, since there is no direction to look along.
    quat rotation = transform->GetAbsOrientation();
    const vec3 away = position - target;
    if (away.Length() > kLookMinDistance) {
        // The camera looks along its -Z: its +Z points away from the target.
        rotation = quat::LookRotation(away, vec3(0.0f, 1.0f, 0.0f));
        vec3 shakeOffset;
        quat shakeRotation;
        GetShakeOffset(shakeOffset, shakeRotation);
        rotation = rotation * shakeRotation;
        rotation.Normalize();
    }
    const vec3& now = transform->GetAbsPosition();
    const quat& turned = transform->GetAbsOrientation();
    // A quaternion and its negative are the same rotation, hence the absolute value; the min keeps
    // rounding from pushing acos out of its domain.
    const float dot = std::min(1.0f, std::fabs(quat::Dot(rotation, turned)));
    const float angle = RadToDeg(2.0f * std::acos(dot));
    // Skips writes that would change nothing visible.
    if (std::fabs(position.x - now.x) > kRest || std::fabs(position.y - now.y) > kRest ||
        std::fabs(position.z - now.z) > kRest || angle > kRest)
        transform->SetAbsPositionAndOrientation(rotation, position);
}

// ---- Snap.

void CoGameCameraController::SnapToIdeal() {
    m_radiusSpeedScale = 1.0f;
    // A camera made before its player was known follows the player from
    // its first snap (the registry asks for one when it announces it).
    if (m_targets[kTARGET_Primary].target.Peek() == nullptr && m_followed[0] == kNoEntity)
        if (Entity* owner = Owner())
            for (int32_t i = 0; i < kCameraTargetCount; ++i)
                TrackEntity(m_targets[i], owner, i, true);
    CoCamera* camera = Camera();
    if (m_lens.blending) {
        // The focal value is the reciprocal of the tangent of half the field of view, so a goal of
        // 1 gives 90 degrees.
        if (camera != nullptr)
            camera->SetFieldOfView(2.0f * RadToDeg(std::atan(1.0f / m_lens.goal)));
        m_lens.focal = m_lens.goal;
        m_lens.velocity = 0.0f;
        m_lens.blending = false;
        m_lens.stepsLeft = -1;
    }
    CameraSettings& slot = Active();
    // The second pass repeats the target and hint updates with the camera already placed by the
    // first, as some of them read its transform.
    for (int pass = 0; pass < 2; ++pass) {
        UpdateTargets(0.0f, true);
        UpdateHeavyMetalDisc(0.0f, true);
        if (m_hint.active) {
            // Set before SetHintIdeals, which would otherwise treat this as a fresh arrival and
            // could end the hint.
            m_hint.arrived = true;
            if (m_hint.lock)
                m_hint.placed = true;
            SetHintIdeals();
        }
        float azimuthBehind = 0.0f;
        Entity* target = m_targets[kTARGET_Primary].target.Peek();
        if (target == nullptr && m_followed[0] != kNoEntity)
            EntityHandleTable::Find(m_followed[0], &target);
        // The target's backward axis as an azimuth puts the camera behind it; without a transform
        // it stays 0.
        if (CoTransform* transform = target != nullptr ? target->GetCoTransform() : nullptr)
            azimuthBehind = CartesianToSpherical(-transform->GetAbsZAxis()).y;
        const float defaults[kCameraAxisCount] = {kDefaultRadius, azimuthBehind, kDefaultAltitude};
        for (int32_t axis = 0; axis < kCameraAxisCount; ++axis) {
            const TransientIdealSpherical& immediate = slot.immediateIdealSettings[axis];
            const IdealSpherical& natural = slot.naturalIdealSettings[axis];
            // Same priority as in StepAxes, with the defaults where neither ideal is enabled.
            AxisOf(m_spherical, axis) = immediate.enabled ? immediate.ideal : (natural.enabled ? natural.ideal : defaults[axis]);
            AxisOf(m_sphericalVelocity, axis) = 0.0f;
        }
        const vec3 p = OrbitPoint();
        const vec3 position = LockedHint() ? m_hint.cameraPosition
                                           : p + SphericalDirection(m_spherical.y, m_spherical.z) * m_spherical.x;
        ApplyCameraTransform(position, p);
    }
}

}  // namespace Yx
