// CameraShakeEvent: the effect event that shakes the local cameras once,
// when it starts, at its effect's position. The shake is handed to the
// cameras (ApplyCameraShake) and runs its course there: stopping or killing
// the event changes nothing.
//
// Presentation: in any world, world 0 included, the event only shakes local
// cameras; its timing is the event's own and nothing of the Game world
// reads it. Ownership: an Effect owns its events, an EffectInstance its
// event instances. Threading: main thread only.
#pragma once
#include <cstdint>

#include "effects/data/camera_shake_data.h"
#include "effects/event.h"

namespace Yx {

class CameraShakeEvent : public Event {
    YX_RTTI_DECLARE(CameraShakeEvent)
public:
    static const AttributeList& GetAttributeList();

    // Kind bit kEVK_CameraShake. The instance's shake and rumble last the
    // effect instance's duration scale times longer.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;

    CameraShakeData cameraShake;
};

class CameraShakeEventInstance : public EventInstance {
    YX_RTTI_DECLARE(CameraShakeEventInstance)
public:
    CameraShakeEventInstance(const CameraShakeData& shake, const Transform& parent, Entity* owner,
                             const EffectInstance& effect, int32_t index, int32_t world);

    // Applies the shake at the instance's position; state 5.
    void Start() override;
    void Stop() override {}
    void Kill() override {}
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformPlain(parent); }
    int32_t Tick(float) override { return m_state; }

    const CameraShakeData& Shake() const { return m_shake; }

private:
    CameraShakeData m_shake;
    int32_t m_state = kFXS_NotStarted;
};

}  // namespace Yx
