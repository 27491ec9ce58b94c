// CoCameraController: the base of every camera controller (the game camera,
// the script, fixed and debug cameras). A camera entity has a CoCamera (its
// transform and lens) and one controller, which moves that transform every
// tick. The base holds what all share: the stick sensitivities and invert
// flags, the camera shakes with their noise, a look-at, and the empty
// operations the concrete controllers fill in.
//
// Shakes are presentation: the noise is seeded from the camera's own world
// generator, or from LocalRandom() for a camera of the Game world, and a
// shake's start from LocalRandom(); no controller draws a lock-step number.
// The controller owns its shakes. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/perlin_noise.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "effects/camera_shake_instance.h"
#include "object/entity/component.h"

namespace Yx {

class CoCamera;
struct CameraShakeData;

// Generational handles of shakes: {next free index, generation} entries,
// the generation's top bit set while the entry is free.
class CameraShakeHandleTable {
public:
    static constexpr uint32_t kFreeBit = 0x80000000u;

    // A new handle (a freed entry first, newest freed first).
    CameraShakeHandle Allocate();
    // Frees the entry of a live handle: its generation goes up by one and
    // is marked free, and the entry heads the free list. False for a null
    // or stale handle.
    bool Free(const CameraShakeHandle& handle);
    // The handle names a live entry of this table.
    bool IsLive(const CameraShakeHandle& handle) const;
    uint32_t LiveCount() const { return m_live; }

private:
    struct Entry {
        int32_t nextFree = -1;
        uint32_t generation = 0;
    };
    Array<Entry> m_entries;
    uint32_t m_live = 0;
    int32_t m_freeHead = -1;
};

class CoCameraController : public Component {
    YX_RTTI_DECLARE(CoCameraController)
public:
    static const AttributeList& GetAttributeList();

    CoCameraController();
    // Clears the shakes.
    ~CoCameraController() override;

    // Re-seeds the noise (see above).
    void OnAdded() override;
    // With a CoCamera sibling: the shakes advance by dt (seconds), the
    // camera's shake is set from them and its render scale to 1.0.
    void Tick(float dt) override;

    // ---- The controllers' own operations; the base does nothing unless
    // said.
    // Places the camera at eye looking at target with world up; nothing
    // when they are closer than 1e-5. a and b are the controllers' own.
    virtual void LookAt(const vec3& eye, const vec3& target, float a, float b);
    virtual void SetViewDistance(float distance);
    virtual void SnapToIdeal();
    // input: the controller's debug input record.
    virtual void HandleDebugInput(const void* input);
    // Whether new shakes are taken; false here.
    virtual bool AllowsCameraShake() const;
    virtual void CameraHintFromSourceCamera(Entity* sourceCamera, bool flag, float value);
    virtual void CameraHint(Entity* target, const vec3& lookAt, const vec3& from, bool flagA, bool flagB,
                            float fieldOfView, bool flagC);
    virtual void ClearCameraHint();

    // ---- Shakes.
    // Starts a shake unless its Strength is not above 0 or the controller
    // refuses shakes; rumbles the owner's pad when the record's rumble
    // lasts and shakes. With handle, the shake gets one (stale once the
    // shake ends); a refused shake leaves *handle null.
    void AddCameraShake(const CameraShakeData& shake, CameraShakeHandle* handle = nullptr);
    // The same with the fall-off of the record's InnerOuterRange applied
    // once by the camera's distance to origin: not started at or beyond
    // the outer range; Strength and both rumble strengths scaled between.
    void AddCameraShakeAt(const CameraShakeData& shake, const vec3& origin);
    // The displacement (metres) and rotation the strongest shake adds now;
    // zero and the identity without one.
    void GetShakeOffset(vec3& offset, quat& rotation) const;
    // Deletes every shake (freeing their handles).
    void ClearCameraShakes();

    const Array<CameraShakeInstance*>& Shakes() const { return m_shakes; }
    int32_t StrongestShake() const { return m_strongestShake; }
    float ShakeTime() const { return m_shakeTime; }
    const CameraShakeHandleTable& ShakeHandles() const { return m_shakeHandles; }
    // The noise of the shake motion (tests seed it).
    PerlinNoise& Noise() { return m_noise; }

    // ---- Set by the player's options and the configuration.
    float rotationSensitivity = 1.0f;
    float movementSensitivity = 1.0f;
    // Unreflected scales of the concrete controllers.
    float extraScaleA = 1.0f;
    float extraScaleB = 1.0f;

private:
    CoCamera* GetCamera() const;
    vec3 CameraPosition() const;
    void UpdateShakes(float dt);
    void SelectStrongestShake();
    void DeleteShake(uint32_t index);

    float m_shakeTime = 0.0f;  // seconds
    int32_t m_strongestShake = -1;
    Array<CameraShakeInstance*> m_shakes;
    CameraShakeHandleTable m_shakeHandles;
    PerlinNoise m_noise;

public:
    uint8_t invertX = 0;
    uint8_t invertY = 0;
};

}  // namespace Yx
