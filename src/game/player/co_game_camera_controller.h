// CoGameCameraController: the player's chase camera. It keeps the camera on
// a sphere about its target (radius, azimuth, altitude), each axis driven by
// a spring toward an immediate ideal (hints, scripts), a natural ideal (the
// designer's resting place) or the stick; turns the sphere into a world
// position, pushes it out of walls, tilts it with the ground slope under the
// target, blends the field of view and aims at the target. Which behaviour
// applies is chosen by priority among settings slots (one per
// CameraPriorities value) that other components fill and release.
//
// Locality: the camera lives in the LocalGame world beside the local player
// and ticks there. It never writes Game-world state and draws no lock-step
// number (its shake noise is seeded from its own world's generator). It only
// reads Game-world positions and the level's collision (read-only queries
// through GetCombatPhysics(), between Game ticks). What other peers see of
// it is its pose and field of view in the extended heartbeat and the
// camera-limit flag it sets on its owner's local controller.
//
// Angles are degrees; distances world units; times seconds. Main thread
// only; the camera entity owns the component; listeners are not owned.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/spring.h"
#include "core/vec3.h"
#include "game/player/camera_enums.h"
#include "game/player/camera_settings.h"
#include "game/player/camera_target_tracker.h"
#include "game/player/chase_camera_link.h"
#include "game/player/co_camera_controller.h"
#include "object/entity/entity_handle.h"
#include "object/entity/state.h"

namespace Yx {

class CoCamera;

class CoGameCameraController : public CoCameraController, public ChaseCameraLink {
    YX_RTTI_DECLARE(CoGameCameraController)
public:
    static const AttributeList& GetAttributeList();

    class BaseState : public State {
        YX_RTTI_DECLARE(BaseState)
    public:
        CoGameCameraController* Controller() const;
    };
    // Follows the target on its sphere.
    class State_Chase : public BaseState {
        YX_RTTI_DECLARE(State_Chase)
    public:
        void Tick(float dt) override;
        void OnExit() override;
    };
    // The chase, with the primary target offset raised with the altitude.
    // Nothing here switches to it.
    class State_Hover : public State_Chase {
        YX_RTTI_DECLARE(State_Hover)
    public:
        void Tick(float dt) override;
    };

    // The heavy metal disc's ground samples: a 16 x 16 cache of 3-unit cells.
    struct GroundSample {
        bool valid = false;
        int32_t cellX = 0;
        int32_t cellZ = 0;
        float slopeX = 0.0f;
        float slopeZ = 0.0f;
        float height = 0.0f;
    };
    static constexpr uint32_t kGroundSampleCount = 256;
    // The cache index of cell (i, j), 0-255 for every i and j (negative
    // cells included).
    static uint32_t GroundSampleIndex(int32_t i, int32_t j) { return (uint32_t(i) & 15u) * 16u + (uint32_t(j) & 15u); }

    // The active hint (camera hints from scripts, the blend from another
    // camera).
    struct Hint {
        bool active = false;
        // Usually a Game-world entity: held uncounted.
        EntityHandle target = kNoEntity;
        vec3 targetPosition;
        bool hasEntity = false;
        vec3 cameraPosition;
        bool ownRecord = false;
        bool lock = false;
        // SnapToIdeal put the camera at cameraPosition.
        bool placed = false;
        bool breakable = false;
        bool arrived = false;
        CameraTargetTracker record;
    };

    // The lens: the focal value 1 / tan(fov / 2) blends to its goal by a
    // spring or in fixed steps.
    struct Lens {
        float focal = 0.0f;
        float goal = 0.0f;
        float velocity = 0.0f;
        float stiffness = 10.0f;
        float damping = 1.0f;
        bool blending = false;
        int32_t stepsLeft = -1;
        float step = 0.0f;
    };

    CoGameCameraController();
    ~CoGameCameraController() override;

    // ---- Component.
    // Seeds the shakes from this world's generator, takes the owner as both
    // targets and enters State_Chase.
    void OnAdded() override;
    void OnRemoved() override;
    // The pre-tick listeners, the shakes, the option's field of view, the
    // lens and the focus; the state machine then runs the chase.
    void Tick(float dt) override;

    // ---- CoCameraController.
    // Direct placement requests are ignored: the chase decides.
    void LookAt(const vec3& eye, const vec3& target, float a, float b) override;
    void SnapToIdeal() override;
    bool AllowsCameraShake() const override;
    void CameraHintFromSourceCamera(Entity* sourceCamera, bool breakable, float radiusSpeedScale) override {
        BlendFromCamera(sourceCamera, breakable, radiusSpeedScale);
    }
    void CameraHint(Entity* target, const vec3& targetPosition, const vec3& cameraPosition, bool ownRecord, bool lock,
                    float fieldOfView, bool breakable) override {
        StartCameraHint(target, targetPosition, cameraPosition, ownRecord, lock, fieldOfView, breakable);
    }
    void ClearCameraHint() override { EndCameraHint(); }

    // ---- ChaseCameraLink.
    void HandleChaseInput(const ControllerState& input) override { HandleInput(input); }
    int32_t SetSettingsSlot(const CameraSettings* settings, int32_t priority, Entity* owner, int32_t mode) override;
    void ReleaseSettingsSlot(int32_t mode, int32_t& handle) override;
    void StartFovBlend(float speed) override;
    void SnapChaseToIdeal() override { SnapToIdeal(); }
    void SetChaseSlotTarget(int32_t handle, Entity* target) override { SetSlotTarget(handle, target); }
    void AddPreTickListener(ICameraPreTickListener* listener) override;
    void RemovePreTickListener(ICameraPreTickListener* listener) override;
    ChaseCameraAssist& Assist() override { return m_assist; }

    // ---- Slots. mode: 0 spring, 1 six steps, 2 at once (also places the
    // camera).
    void ActivateSettingsSlot(int32_t priority, int32_t mode);
    // The slot's first target becomes entity; the primary target follows
    // it when the slot is current.
    void SetSlotTarget(int32_t handle, Entity* entity);
    int32_t CurrentSlot() const { return m_currentSlot; }
    // The slot of priority (also when inactive); null outside 0-18.
    const CameraSettings* Slot(int32_t priority) const;
    CameraSettings* Slot(int32_t priority);
    // The current slot's settings, or the defaults without one.
    CameraSettings& Active();

    // ---- Input: the player's pad of the tick.
    void HandleInput(const ControllerState& state);

    // ---- Field of view. kind: 0 spring, 1 six steps, 2 at once. Ignored
    // during a locked hint; scaled by the profile's option (50 = as given);
    // clamped to 1-170 degrees.
    void SetFieldOfView(float degrees, int32_t kind);

    // ---- Hints.
    // Takes over the view of camera's CoCamera: a locked hint from its
    // position along its view, then a snap.
    void BlendFromCamera(Entity* camera, bool breakable, float radiusSpeedScale);
    // Refused (one log line) for non-finite positions or field of view, and
    // ignored while the current slot refuses hints. fieldOfView 0 keeps it.
    void StartCameraHint(Entity* target, const vec3& targetPosition, const vec3& cameraPosition, bool ownRecord,
                         bool lock, float fieldOfView, bool breakable);
    void EndCameraHint();
    const Hint& GetHint() const { return m_hint; }

    // Places the camera at position looking at target, storing its
    // spherical position about target.
    void ApplyCameraTransform(const vec3& position, const vec3& target);

    // ---- One chase tick of dt seconds (the states' tick).
    void ChaseTick(float dt);

    // ---- Read by tests and the heartbeat.
    const vec3& Spherical() const { return m_spherical; }
    vec3& Spherical() { return m_spherical; }
    const vec3& ActualSpherical() const { return m_actualSpherical; }
    const vec3& SphericalVelocity() const { return m_sphericalVelocity; }
    vec3& SphericalVelocity() { return m_sphericalVelocity; }
    float YawInput() const { return m_yawInput; }
    float PitchInput() const { return m_pitchInput; }
    float MouseYawRate() const { return m_mouseYawRate; }
    float MousePitchRate() const { return m_mousePitchRate; }
    bool PitchInputActive() const { return m_pitchInputActive; }
    float CameraTime() const { return m_cameraTime; }
    float RadiusSpeedScale() const { return m_radiusSpeedScale; }
    bool CollidedThisStep() const { return m_collided; }
    const Lens& GetLens() const { return m_lens; }
    bool FovBlendActive() const { return m_fovBlendActive; }
    float FovBlendRate() const { return m_fovBlendRate; }
    const SpringFloat& DiscPitch() const { return m_discPitch; }
    const GroundSample& GroundSampleAt(uint32_t index) const { return m_groundSamples[index]; }
    // Rays cast for ground samples since attach (for tests and benchmarks).
    uint32_t GroundRayCount() const { return m_groundRays; }
    CameraTargetTracker& Target(int32_t index) { return m_targets[index]; }
    // The point the camera orbits: the hint's own record during such a
    // hint, else the primary target's.
    vec3 OrbitPoint() const;

    // ---- Reflected.
    HashTable<Name, CameraSettings> namedCameraSettings;
    float stoppingFactor = 0.5f;
    float softLockFactor = 0.5f;  // kept for data; nothing reads it
    float cameraHintAzimuthSpeed = 0.5f;
    float cameraHintAltitudeSpeed = 0.5f;
    float cameraHintAzimuthTolerance = 10.0f;
    float cameraHintAltitudeTolerance = 10.0f;
    float cameraHintTargetSpringK = 50.0f;  // kept for data; nothing reads it
    float inputHoldTime = 2.0f;             // kept for data; nothing reads it

    // ---- The steps of the chase, public for their tests.
    // One axis step: value moves by the error (current - goal) through the
    // axis' spring. Answers the new value.
    struct AxisStep {
        float error = 0.0f;
        float speed = 1.0f;
        bool fromImmediate = false;
        bool fromInput = false;
        float input = 0.0f;
    };
    float StepAxis(int32_t axis, float value, AxisStep step, float dt);
    // Ground-slope pitch about the primary target; snap jumps to the goal.
    void UpdateHeavyMetalDisc(float dt, bool snap);
    // Camera position after collision, for a desired position and target.
    vec3 ResolveCollision(const vec3& desired, const vec3& target);
    // The stick after shaping: both past 0.5 become +-1, else a stick of
    // length 0.9 or more has its larger axis at +-1.
    static void ShapeStick(float& x, float& y);
    // Signed |x|^power; 0 stays 0 for every power and the result stays
    // finite.
    static float AccuracyPower(float x, int32_t power);
    // The unit vector of (azimuth, altitude) on the camera's sphere.
    static vec3 SphericalDirection(float azimuth, float altitude);

private:
    friend class State_Chase;
    friend class State_Hover;

    CoCamera* Camera() const;
    bool LockedHint() const { return m_hint.active && m_hint.lock; }
    void ResetGoals();
    void TrackEntity(CameraTargetTracker& record, Entity* entity, int32_t slotIndex, bool snap);
    void RefreshFollowedPoints();
    void UpdateTargets(float dt, bool snap);
    void SubStep(float dt);
    void StepAxes(float dt, bool capActive, float cap);
    void SetHintIdeals();
    bool OnTarget();
    void RaiseCameraLimit();
    // The owner (the local player's entity), found through the registry
    // when no slot named it yet; null without one.
    Entity* Owner();
    float FovOption() const;
    float SampleWeightTotal(const vec3& target, float& slopeX, float& slopeZ);
    const GroundSample& GroundSampleOf(int32_t i, int32_t j, float targetHeight);
    void HoverTick(float dt);

    CameraTargetTracker m_targets[kCameraTargetCount];
    // A record following an entity of another world than the camera's
    // (held uncounted): primary, secondary, hint.
    EntityHandle m_followed[3] = {kNoEntity, kNoEntity, kNoEntity};
    // The primary target's raw movement in the last target update.
    float m_targetMoved = 0.0f;
    Hint m_hint;
    ChaseCameraAssist m_assist;
    bool m_fovBlendActive = false;
    float m_fovBlendPrevious = 0.0f;
    float m_fovBlendRate = 0.0f;
    vec3 m_spherical{5.0f, 0.0f, 0.0f};
    vec3 m_actualSpherical{5.0f, 0.0f, 0.0f};
    vec3 m_sphericalVelocity;
    vec3 m_sphericalAccel;
    bool m_pitchInputActive = false;
    Lens m_lens;
    float m_yawInput = 0.0f;
    float m_pitchInput = 0.0f;
    static constexpr int32_t kMouseSamples = 5;
    float m_mouseSamples[kMouseSamples][2] = {};
    int32_t m_mouseNext = 0;
    float m_mouseYawRate = 0.0f;
    float m_mousePitchRate = 0.0f;
    float m_workingStoppingFactor = 0.5f;
    SpringFloat m_discPitch{0.0f, 0.0f, 0.0f, 50.0f, 1.0f};
    GroundSample m_groundSamples[kGroundSampleCount];
    uint32_t m_groundRays = 0;
    CameraSettings m_slots[kCP_Num];
    CameraSettings m_noSlot;
    int32_t m_currentSlot = -1;
    float m_cameraTime = 0.0f;
    bool m_collided = false;
    float m_radiusSpeedScale = 1.0f;
    Array<ICameraPreTickListener*> m_listeners;
    // The owner (the local player's entity, LocalGame world).
    EntityHandle m_owner = kNoEntity;
    // The profile option last applied.
    float m_lastFovOption = 50.0f;
};

}  // namespace Yx
