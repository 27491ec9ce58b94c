// CameraTargetTracker: how the game camera follows one of its two targets
// (the primary, the player's mech; the secondary, a hinted enemy or point).
// A small state of springs that turns the target's raw position and facing
// into a smoothed point to look at, shifted by the designer's offsets in
// the target's frame or sideways on screen, and that picks the screen side
// of the target. Two per game camera, indexed by CameraTargetType.
//
// Presentation: the tracker reads transforms and moves nothing. Main
// thread only.
#pragma once
#include <cstdint>

#include "core/spring.h"
#include "core/vec3.h"
#include "game/player/camera_enums.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoCamera;
class Entity;
struct CameraSettings;

class CameraTargetTracker {
public:
    // Target spring sub-steps per tick, for stability at its high constant.
    static constexpr int kTargetSpringSteps = 8;

    // Copies the per-target fields of target index i (and the target
    // spring's) from the settings in effect, with the radius ideal the
    // screen offset is measured at.
    void ApplySettings(const CameraSettings& settings, int32_t i);
    // Restarts at a fixed point (the target released).
    void ResetToPoint(const vec3& point, bool snap);
    // Restarts at entity (null: at the current look point).
    void ResetToEntity(Entity* entity, bool snap);
    // One tick of dt seconds; the result is LookPoint().
    void Update(float dt, bool keepSide, bool holdOffset, bool useTargetSpring, bool snap);
    // The sideways distance of screen-space framing: min(max world offset,
    // |tan(fov / 2) R offset.x|), R the radius ideal of the settings.
    float GetMaxScreenOffset() const;

    const vec3& LookPoint() const { return lookPoint; }

    EntityRef camera;
    EntityRef target;  // none when tracking a fixed point
    vec3 rawPosition;
    vec3 rawForward;
    vec3 previousPosition;
    vec3 previousForward;
    vec3 offset;
    float maxWorldOffset = 0.0f;
    vec3 storedViewDirection;
    bool worldOriented = false;
    float offsetSpringK = 10.0f;
    float facingThreshold = 0.5f;
    SpringVec3 targetSpring{vec3(), vec3(), vec3(), 10.0f, 1.0f};
    bool targetSpringOn = false;
    bool verticalOnly = false;
    // Screen side of the target, -1 to 1.
    SpringFloat panSpring{0.0f, 0.0f, 0.0f, 3.0f, 1.0f};
    CameraTargetPanning panningMode = kCTP_Default;
    bool screenSpace = false;
    float preferredSide = 1.0f;  // -1 or +1
    vec3 offsetGoal;
    vec3 currentOffset;
    vec3 offsetVelocity;
    vec3 lookPoint;
    // The radius ideal of the settings in effect (metres).
    float idealRadius = 5.0f;

private:
    CoCamera* Camera();
    vec3 CameraViewDirection();
    void UpdateOffsetGoal(float dt, bool keepSide, bool holdOffset, bool snap);
    void UpdateScreenSpaceGoal(float dt, bool keepSide, bool holdOffset, bool snap, CoCamera& view);
    void ZeroPan();
};

}  // namespace Yx
