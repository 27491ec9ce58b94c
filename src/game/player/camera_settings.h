// CameraSettings: how the game camera frames the player's mech in one game
// state (field of view, limits, stick response, target framing, the springs
// and ideals of its spherical axes, the heavy metal disc, collision and the
// permissions for hints, shakes and speed-dependent field of view), with
// its sub-records CameraSpring, IdealSpherical and TransientIdealSpherical.
//
// Plain reflected records (no virtual operations) under Object. The text
// form follows the attribute list, which is declared in its own order, not
// the member order. The per-axis and per-target arrays are fixed arrays
// indexed by CameraAxis and CameraTargetType; their keyed form names the
// elements by value name. Data cannot make a number non-finite nor a spring
// constant negative: such a value is refused with one log line naming the
// record and the field, and the field keeps what it held.
//
// The resource type "CameraSettings" ("CamSt"): loaded records are shared
// and read-only; the game camera copies them into its slots. Runtime
// members (target handles, hint flags, slot in use, the pitch-limit group)
// are never read from or written to data. Main thread only.
#pragma once
#include <cstdint>

#include "core/range.h"
#include "core/vec3.h"
#include "game/player/camera_enums.h"
#include "object/entity/entity_handle.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

struct Rs_Descriptor;

// A critically damped spring on one spherical axis.
struct CameraSpring : Object {
    YX_RECORD_DECLARE(CameraSpring)
public:
    static const AttributeList& GetAttributeList();
    bool operator==(const CameraSpring& other) const {
        return enabled == other.enabled && strength == other.strength;
    }

    // Disabled: the axis jumps to its goal each tick.
    bool enabled = true;
    // The spring constant [Limit: >= 0].
    float strength = 100.0f;
};

// A resting value one axis drifts back to.
struct IdealSpherical : Object {
    YX_RECORD_DECLARE(IdealSpherical)
public:
    static const AttributeList& GetAttributeList();
    bool operator==(const IdealSpherical& other) const {
        return enabled == other.enabled && ideal == other.ideal && speed == other.speed;
    }

    bool enabled = false;
    // Metres for the radius, degrees for the angles.
    float ideal = 0.0f;
    // Below 1 scales the axis error down; from 1 up multiplies the spring
    // constant of the axis.
    float speed = 0.25f;
};

// An ideal imposed for a while (camera hints); the same attributes, and a
// hold that switches it off once its axis has stayed near the ideal.
struct TransientIdealSpherical : IdealSpherical {
    YX_RECORD_DECLARE(TransientIdealSpherical)
public:
    static const AttributeList& GetAttributeList();

    // Runtime, never in data.
    float holdTime = 0.0f;   // seconds
    float holdTimer = 0.0f;  // seconds
    bool finished = true;
};

struct CameraSettings : Object {
    YX_RECORD_DECLARE(CameraSettings)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The defaults, the per-axis ideals included.
    CameraSettings();

    // In declared order (the attribute list has its own).
    float fieldOfView = 45.0f;  // degrees
    float minAltitude = -60.0f;
    float maxAltitude = 40.0f;
    float yawClamp = -1.0f;             // degrees either side; exactly -1: no clamp
    float rotationSensitivity = -1.0f;  // exactly -1: no override
    int32_t accuracyAdjustment = 4;     // stored as given (negative: the game camera decides)
    float strafingFactor = 0.4f;
    Range<float> strafingLerpFacingRange{-0.2f, 0.5f};
    float minStrafingFactor = 0.0f;
    float secondaryTargetAzimuthTolerance = 0.0f;  // degrees; below 5 counts as 5
    float secondaryTargetAltitudeTolerance = 0.0f;
    EntityHandle targets[kCameraTargetCount] = {kNoEntity, kNoEntity};  // runtime
    vec3 targetOffsets[kCameraTargetCount];
    // Runtime, zeroed and never in data.
    vec3 unusedTargetVectors[2];
    float maxTargetWorldOffsets[kCameraTargetCount] = {2.5f, 2.5f};
    bool targetOffsetsWorldOriented[kCameraTargetCount] = {false, false};
    bool targetScreenSpaceOffsets[kCameraTargetCount] = {false, false};
    float screenSpaceOffsetFacingThresholds[kCameraTargetCount] = {0.5f, 0.5f};
    float targetOffsetSpringKs[kCameraTargetCount] = {10.0f, 10.0f};
    float targetPanningSpringKs[kCameraTargetCount] = {3.0f, 3.0f};
    vec3 maxSphericalAccel{8.5f, 8.5f, 6.0f};        // radius, azimuth, altitude
    vec3 maxSphericalVelocity{10.0f, 500.0f, 500.0f};
    IdealSpherical naturalIdealSettings[kCameraAxisCount];
    TransientIdealSpherical immediateIdealSettings[kCameraAxisCount];
    CameraSpring sphericalSprings[kCameraAxisCount];
    Range<float> hmdPitchRange{-40.0f, 40.0f};  // degrees
    Range<float> hmdInnerRadiusPitchRange{0.0f, 0.0f};
    Range<float> hmdRadiusOffsets{0.0f, 0.0f};
    float downHillHmdPitchScale = 1.0f;
    float upHillHmdPitchScale = 1.0f;
    float targetSpringK = 1000.0f;
    CameraTargetPanning targetPanningOverride = kCTP_Default;
    bool enableTargetChase = true;
    // Runtime: a hint runs in this slot, and its two progress flags.
    bool hintActive = false;
    bool hintProgressA = false;
    bool hintProgressB = false;
    bool enableAltitudeRadiusAdjustment = true;
    bool allowCameraHint = true;
    bool enableTargetSpring = true;
    bool verticalOnlyTargetSpring = true;
    bool enableHeavyMetalDisc = true;
    bool heavyMetalDiscAffectsRadius = false;
    bool enableLeftStickInput = false;
    bool enableCollision = true;
    bool collideWithObscuringObjects = false;
    bool useAltitudeObstacleAvoidance = false;
    bool alwaysSnap = false;
    bool allowCameraShake = true;
    bool allowVehicleFov = true;
    // Runtime: this copy occupies its priority slot in the game camera.
    bool slotInUse = false;
    // Runtime, unreflected: a pitch limit about a point offset from the
    // primary target (off by default).
    struct PitchLimit {
        bool enabled = false;
        vec3 offset;
        float tolerance = 20.0f;  // degrees
        bool operator==(const PitchLimit&) const = default;
    } pitchLimit;
};

}  // namespace Yx
