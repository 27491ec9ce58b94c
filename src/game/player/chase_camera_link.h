// What the local player controller uses of the player's chase camera
// controller: its priority slots of camera settings, the field-of-view
// blend, the snap to its ideal place, the pre-tick listeners and the
// sticky-aim assist values. The chase camera controller implements
// ChaseCameraLink beside its CoCameraController base; the local controller
// finds it among the camera entity's components.
//
// Everything here is this machine's presentation: the chase camera lives
// in the LocalGame world and nothing of it reaches the Game world except
// through the pad supplement. Main thread only; listeners are not owned.
#pragma once
#include <cstdint>

#include "core/vec2.h"

namespace Yx {

struct CameraSettings;
class ControllerState;
class Entity;

// Told by the chase camera before it moves the camera each tick.
class ICameraPreTickListener {
public:
    virtual ~ICameraPreTickListener() = default;
    virtual void OnCameraPreTick() = 0;
};

// The sticky aim's and forced look's steering, written by the local
// player controller and read by the chase camera. Angles are fractions of
// the camera's turn input; strength in [0, 1].
struct ChaseCameraAssist {
    // Set whenever the local player controller ticks with this camera;
    // never cleared.
    bool driven = false;
    float strength = 0.0f;
    float yaw = 0.0f;
    float pitch = 0.0f;
    // The move stick (x, y) of the tick.
    vec2 move{0.0f, 0.0f};
    // The simulated controller forces the pull (a downed player's look).
    bool forced = false;
};

class ChaseCameraLink {
public:
    virtual ~ChaseCameraLink() = default;
    // The filtered input of the tick.
    virtual void HandleChaseInput(const ControllerState& input) = 0;
    // Stores settings (may be null) in the slot of priority with owner
    // as its target; answers the slot handle (the priority), or -1 for
    // null settings. mode: the transition, 0, 1 or 2.
    virtual int32_t SetSettingsSlot(const CameraSettings* settings, int32_t priority, Entity* owner,
                                    int32_t mode) = 0;
    // Releases the slot of handle (nothing for -1) and sets it to -1.
    virtual void ReleaseSettingsSlot(int32_t mode, int32_t& handle) = 0;
    // speed: positive towards the slot's field of view, negative back.
    virtual void StartFovBlend(float speed) = 0;
    virtual void SnapChaseToIdeal() = 0;
    // The first target of the slot of handle becomes target (a control
    // transfer); nothing by default.
    virtual void SetChaseSlotTarget(int32_t handle, Entity* target) {}
    virtual void AddPreTickListener(ICameraPreTickListener* listener) = 0;
    virtual void RemovePreTickListener(ICameraPreTickListener* listener) = 0;
    virtual ChaseCameraAssist& Assist() = 0;
};

// The chase camera link among camera's components, or null (null camera
// too).
ChaseCameraLink* FindChaseCameraLink(const Entity* camera);

}  // namespace Yx
