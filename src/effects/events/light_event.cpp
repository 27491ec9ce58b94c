/*
 * Shows a point light for the length of one effect event. CreateInstance checks the event's times
 * and builds a LightEventInstance, which keeps its own copies of the light parameters. Start
 * creates the entity and its light component, and Tick then writes the tint and faded brightness
 * to it until the time runs out. SetColor and SetIntensity store values that the next Tick passes
 * on. Start has to come first, since Tick returns at once unless the state is Playing.
 */
#include "effects/events/light_event.h"

#include <cmath>
#include <cstddef>

#include "core/math_util.h"
#include "effects/effect_instance.h"
#include "effects/events/event_entity.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"

namespace Yx {

YX_RTTI_DEFINE(LightEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(LightEventInstance, EventInstance)

const AttributeList& LightEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LightEvent, Event>([](AttributeDeclarer<LightEvent>& d) {
        constexpr const char* kRecord = "LightEvent";
        const auto number = [&](const char* name, size_t offset) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(offset, name, kRecord));
        };
        const auto colour = [&](const char* name, size_t offset) -> Attribute& {
            return d.Add(new FiniteAttribute<vec3>(offset, name, kRecord));
        };
        const size_t light = MemberOffset<LightEvent>(&LightEvent::light);
        const size_t point = MemberOffset<LightEvent>(&LightEvent::pointLight);
        colour("Color", light + offsetof(LightParams, color));
        number("Brightness", light + offsetof(LightParams, brightness));
        number("SpecularIntensity", light + offsetof(LightParams, specularIntensity));
        d.Add(new ReferenceAttribute<bool>(light + offsetof(LightParams, affectStaticOnly), "AffectStaticOnly"));
        number("FlickerRate", light + offsetof(LightParams, flickerRate));
        number("FlickerScale", light + offsetof(LightParams, flickerScale));
        d.Add(new ReferenceAttribute<bool>(light + offsetof(LightParams, allowSubtractiveBlend),
                                           "AllowSubtractiveBlend"));
        colour("InnerColor", point + offsetof(PointLightParams, innerColor));
        number("InnerBrightness", point + offsetof(PointLightParams, innerBrightness));
        number("Radius", point + offsetof(PointLightParams, outerRadius));
        number("InnerRadius", point + offsetof(PointLightParams, innerRadius));
        // The same stored value as Radius (an accessor, so the bytes are
        // described once): the last one given wins.
        d.Accessor<float>(
            "OuterRadius", [](const LightEvent& e) { return e.pointLight.outerRadius; },
            [](LightEvent& e, const float& v) {
                // A NaN or infinite value is dropped here and the radius keeps what it held
                // before.
                if (std::isfinite(v))
                    e.pointLight.outerRadius = v;
            });
        number("ShadowAttenuation", point + offsetof(PointLightParams, shadowAttenuation));
        number("Duration", MemberOffset<LightEvent>(&LightEvent::duration));
        number("FadeInTime", MemberOffset<LightEvent>(&LightEvent::fadeInTime));
        number("FadeOutTime", MemberOffset<LightEvent>(&LightEvent::fadeOutTime));
    });
}

EventInstance* LightEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                          const Transform& parent, float, int32_t world, Entity* owner) const {
    if ((kindMask & int32_t(kEVK_Light)) == 0)
        return nullptr;
    float length = CheckedSeconds(duration, true, "LightEvent", "Duration", m_timingReported);
    const float fadeIn = CheckedSeconds(fadeInTime, false, "LightEvent", "FadeInTime", m_timingReported);
    const float fadeOut = CheckedSeconds(fadeOutTime, false, "LightEvent", "FadeOutTime", m_timingReported);
    // -1 marks an endless light and must pass unscaled: at a scale of 2 it would become -2, and
    // the constructor compares with exactly -1. A Duration of 3 becomes 6 at that scale, while the
    // fades keep their seconds.
    if (length != -1.0f)
        length *= effect.DurationScale();
    return new LightEventInstance(*this, length, fadeIn, fadeOut, parent, owner, effect, index, world);
}

LightEventInstance::LightEventInstance(const LightEvent& event, float duration, float fadeIn, float fadeOut,
                                       const Transform& parent, Entity* owner, const EffectInstance& effect,
                                       int32_t index, int32_t world)
    : EventInstance(parent, owner, effect, index, world),
      m_light(event.light),
      m_point(event.pointLight),
      m_duration(duration),
      m_fadeIn(fadeIn),
      m_fadeOut(fadeOut),
      m_endless(duration == -1.0f) {}

LightEventInstance::~LightEventInstance() { DestroyEventEntity(m_entity); }

void LightEventInstance::Start() {
    const Event* event = GetEvent();
    const GoreVerdict verdict = event != nullptr ? FilterGore(*event, m_world) : GoreVerdict::kShow;
    if (verdict == GoreVerdict::kFinish) {
        m_state = kFXS_Finished;
        return;
    }
    // Set before the hidden return, because a hidden instance still has to count its time in Tick.
    m_state = kFXS_Playing;
    m_hidden = verdict == GoreVerdict::kRunHidden;
    if (m_hidden)
        return;
    Entity* entity = CreateEventEntity("LightEvent", m_transform, true);
    auto* light = entity != nullptr ? static_cast<CoPointLight*>(entity->AddComponentOfType(CoPointLight::StaticType()))
                                    : nullptr;
    if (light != nullptr) {
        static_cast<LightParams&>(*light) = m_light;
        static_cast<PointLightParams&>(*light) = m_point;
        light->changed = true;
        // With a fade-in the light starts dark, so it does not flash at full strength before the
        // first Tick. Without one, intensity 1.5 and tint alpha 0.5 give 0.75, and 1.5 with alpha
        // 1 is cut to 1.
        light->intensityScale = m_fadeIn > 0.0f ? 0.0f : Clamp(m_intensity * m_tintAlpha, 0.0f, 1.0f);
    }
    // Stored even when the light component could not be added, so that Stop and the destructor
    // still have the entity to destroy.
    m_entity.Set(entity);
}

void LightEventInstance::Stop() {
    DestroyEventEntity(m_entity);
    m_state = kFXS_Finished;
}

void LightEventInstance::Kill() {
    // Clearing m_endless lets Tick see an end again. With fades of 0.5 in and 1 out, the duration
    // becomes 1.5 and the elapsed time 0.5, which leaves the 1 second fade-out. The state stays
    // Playing because Tick does nothing under other values.
    if (m_endless) {
        m_duration = m_fadeIn + m_fadeOut;
        m_endless = false;
    }
    m_elapsed = m_duration - m_fadeOut;
}

void LightEventInstance::SetTransform(const Transform& parent) {
    // The entity gets m_transform, not parent, so the offset step has to come first.
    SetTransformWithOffset(parent);
    if (Entity* entity = LiveEventEntity(m_entity))
        if (CoTransform* transform = entity->GetCoTransform())
            transform->SetAbsTransform(m_transform);
}

void LightEventInstance::SetColor(const vec4& colour) {
    // The rgb part goes into this instance's own copy, so the event's data is unaffected. Alpha is
    // kept apart because Tick multiplies it into the intensity.
    m_light.colorScale = vec3{colour.x, colour.y, colour.z};
    m_tintAlpha = colour.w;
}

int32_t LightEventInstance::Tick(float dt) {
    if (m_state != kFXS_Playing)
        return m_state;
    Entity* entity = m_hidden ? nullptr : LiveEventEntity(m_entity);
    // A world-0 light's end is simulation time: its entity, which another
    // peer may still have, does not shorten it.
    if (entity == nullptr && !m_hidden && m_world == WORLD_Game)
        m_hidden = true;
    // The time is tested before dt is added, and the end itself still counts: with a duration of 1
    // and steps of 0.5, the ticks at 0, 0.5 and 1 show the light and the one at 1.5 ends it.
    const bool due = m_endless || m_duration >= m_elapsed;
    if (entity != nullptr && due) {
        const float fade = EventFade(m_elapsed, m_duration, m_fadeIn, m_fadeOut, m_endless);
        if (auto* light = static_cast<CoPointLight*>(entity->GetComponent(CoPointLight::StaticType()))) {
            light->colorScale = m_light.colorScale;
            light->intensityScale = Clamp(m_intensity * m_tintAlpha * fade, 0.0f, 1.0f);
        }
    } else if (!(m_hidden && due)) {
        // Reached when the time is up, or when the entity is gone and the instance is not hidden.
        // A hidden instance with time left takes neither branch and just adds dt.
        DestroyEventEntity(m_entity);
        m_state = kFXS_Finished;
    }
    m_elapsed += dt;
    return m_state;
}

}  // namespace Yx
