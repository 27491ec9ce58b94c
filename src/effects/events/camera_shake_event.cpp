/*
 * Turns the shake described in data into a one-shot event. Creating an instance gives it its own
 * copy of the shake, stretched by the effect's duration scale, and starting it passes that copy to
 * the cameras and finishes the event in the same call.
 */
#include "effects/events/camera_shake_event.h"

#include "effects/camera_shake.h"
#include "effects/effect_instance.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CameraShakeEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(CameraShakeEventInstance, EventInstance)

const AttributeList& CameraShakeEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CameraShakeEvent, Event>([](AttributeDeclarer<CameraShakeEvent>& d) {
        d.Member("CameraShake", &CameraShakeEvent::cameraShake).SetDescription("Struct desribing the camera shake");
    });
}

EventInstance* CameraShakeEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                                const Transform& parent, float, int32_t world, Entity* owner) const {
    if ((kindMask & int32_t(kEVK_CameraShake)) == 0)
        return nullptr;
    // The scaling works on a copy, so the event shared by later instances keeps its authored
    // times: a duration of 2 at scale 1.5 lasts 3 here and is still 2 there.
    CameraShakeData shake = cameraShake;
    shake.duration *= effect.DurationScale();
    shake.controllerRumble.duration *= effect.DurationScale();
    return new CameraShakeEventInstance(shake, parent, owner, effect, index, world);
}

CameraShakeEventInstance::CameraShakeEventInstance(const CameraShakeData& shake, const Transform& parent,
                                                   Entity* owner, const EffectInstance& effect, int32_t index,
                                                   int32_t world)
    : EventInstance(parent, owner, effect, index, world), m_shake(shake) {}

void CameraShakeEventInstance::Start() {
    ApplyCameraShake(m_transform.position, m_shake);
    // Finished at once, so the next Tick already reports the end.
    m_state = kFXS_Finished;
}

}  // namespace Yx
