/*
 * Publishes the settings of a texture-projecting light as attributes and plays them back as a
 * timed light entity. CreateInstance scales the duration and hands it to an instance, whose
 * constructor takes over the event's light and projection settings. Start then builds the entity
 * from them, and each Tick while playing derives the brightness from the instance's age. The age
 * alone ends playback, so a hidden instance or one whose entity has vanished still finishes on
 * time.
 */
#include "effects/events/projected_light_event.h"

#include <cstddef>

#include "effects/effect_instance.h"
#include "effects/events/event_entity.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "render/device/shader_id.h"

namespace Yx {

YX_RTTI_DEFINE(ProjectedLightEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(ProjectedLightEventInstance, EventInstance)

const AttributeList& ProjectedLightEvent::GetAttributeList() {
    using E = ProjectedLightEvent;
    static AttributeListHolder holder;
    return holder.Get<E, Event>([](AttributeDeclarer<E>& d) {
        constexpr const char* kRecord = "ProjectedLightEvent";
        const auto number = [&](const char* name, size_t offset) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(offset, name, kRecord));
        };
        const auto vector = [&](const char* name, size_t offset) -> Attribute& {
            return d.Add(new FiniteAttribute<vec3>(offset, name, kRecord));
        };
        // The light settings are nested in the event, so each offset below is that of light plus
        // that of the field within LightParams.
        const size_t light = MemberOffset<E>(&E::light);
        d.Add(new ReferenceAttribute<bool>(light + offsetof(LightParams, allowSubtractiveBlend),
                                           "AllowSubtractiveBlend"));
        d.Add(new ReferenceAttribute<bool>(light + offsetof(LightParams, affectStaticOnly), "AffectStaticOnly"));
        number("SpecularIntensity", light + offsetof(LightParams, specularIntensity));
        number("Brightness", light + offsetof(LightParams, brightness));
        number("FlickerRate", light + offsetof(LightParams, flickerRate));
        number("FlickerScale", light + offsetof(LightParams, flickerScale));
        d.Member("Texture", &E::texture);
        number("Diameter", MemberOffset<E>(&E::diameter));
        number("FarDistance", MemberOffset<E>(&E::farDistance));
        number("NearDistance", MemberOffset<E>(&E::nearDistance));
        number("FadeInDistance", MemberOffset<E>(&E::fadeInDistance));
        number("FieldOfView", MemberOffset<E>(&E::fieldOfView));
        vector("ProjectionVector", MemberOffset<E>(&E::projectionVector));
        vector("UpVector", MemberOffset<E>(&E::upVector));
        // The event holds an interned pointer rather than text, so writes go through
        // SetShaderName.
        d.Accessor<String>(
            "ShaderName", [](const E& e) { return String(e.Shader() != nullptr ? e.Shader()->name : ""); },
            [](E& e, const String& name) { e.SetShaderName(name.CStr()); });
        vector("Color", light + offsetof(LightParams, color));
        number("Duration", MemberOffset<E>(&E::duration));
        number("FadeInTime", MemberOffset<E>(&E::fadeInTime));
        number("FadeOutTime", MemberOffset<E>(&E::fadeOutTime));
    });
}

void ProjectedLightEvent::SetShaderName(const char* name) {
    // A null pointer and an empty name both clear the shader.
    m_shader = name != nullptr && name[0] != '\0' ? ShaderId::Intern(name) : nullptr;
}

EventInstance* ProjectedLightEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                                   const Transform& parent, float, int32_t world,
                                                   Entity* owner) const {
    if ((kindMask & int32_t(kEVK_ProjectedLight)) == 0)
        return nullptr;
    constexpr const char* kRecord = "ProjectedLightEvent";
    // Only the duration gets the effect's scale; the fades keep their length. A duration of 2 s at
    // scale 0.5 ends at 1 s, and a fade-out of 0.5 s then begins at 0.5 s. Scaling -1 by 2 would
    // give -2, which Tick no longer recognises as endless and would end at once.
    float endTime = CheckedSeconds(duration, true, kRecord, "Duration", m_timingReported);
    const float fadeIn = CheckedSeconds(fadeInTime, false, kRecord, "FadeInTime", m_timingReported);
    const float fadeOut = CheckedSeconds(fadeOutTime, false, kRecord, "FadeOutTime", m_timingReported);
    // Endless stays endless at any duration scale.
    if (endTime >= 0.0f)
        endTime *= effect.DurationScale();
    return new ProjectedLightEventInstance(*this, endTime, fadeIn, fadeOut, parent, owner, effect, index, world);
}

ProjectedLightEventInstance::ProjectedLightEventInstance(const ProjectedLightEvent& event, float endTime,
                                                         float fadeIn, float fadeOut, const Transform& parent,
                                                         Entity* owner, const EffectInstance& effect, int32_t index,
                                                         int32_t world)
    : EventInstance(parent, owner, effect, index, world),
      m_light(event.light),
      m_endTime(endTime),
      m_fadeIn(fadeIn),
      m_fadeOut(fadeOut) {
    m_projection.texture = event.texture;
    m_projection.projectionVector = event.projectionVector;
    m_projection.upVector = event.upVector;
    m_projection.diameter = event.diameter;
    m_projection.farDistance = event.farDistance;
    m_projection.nearDistance = event.nearDistance;
    m_projection.fadeInDistance = event.fadeInDistance;
    m_projection.fieldOfView = event.fieldOfView;
    m_projection.shaderName = event.Shader() != nullptr ? event.Shader()->name : nullptr;
    // Start places the entity at m_transform, so the event's offset has to be applied before then.
    SetTransformWithOffset(parent);
}

// Also runs after Stop or Tick has removed the entity, or when Start made none, so
// DestroyEventEntity must accept a reference with nothing behind it.
ProjectedLightEventInstance::~ProjectedLightEventInstance() { DestroyEventEntity(m_entity); }

void ProjectedLightEventInstance::Start() {
    const Event* event = GetEvent();
    // Without an event there is nothing to filter by and the light shows. A finish verdict ends
    // the instance before any entity exists; a hidden one plays on without an entity.
    const GoreVerdict verdict = event != nullptr ? FilterGore(*event, m_world) : GoreVerdict::kShow;
    if (verdict == GoreVerdict::kFinish) {
        m_state = kFXS_Finished;
        return;
    }
    m_state = kFXS_Playing;
    m_hidden = verdict == GoreVerdict::kRunHidden;
    if (m_hidden)
        return;
    Entity* entity = CreateEventEntity("ProjectedLightEvent", m_transform, false);
    auto* light = entity != nullptr ? static_cast<CoProjectedLight*>(entity->AddCoProjectedLight()) : nullptr;
    if (light != nullptr) {
        static_cast<LightParams&>(*light) = m_light;
        // The block assignment below also overwrites the light's texture. It is emptied again so
        // that SetTexture starts from no texture instead of one that already equals its argument.
        const TextureRef texture = m_projection.texture;
        static_cast<ProjectedLightParams&>(*light) = m_projection;
        light->texture = TextureRef();
        light->SetTexture(texture);
        light->changed = true;
        light->projectionChanged = true;
        // With a fade-in the light starts dark, matching the first tick, which computes a fade of
        // 0 at age 0; otherwise it would flash at full brightness before that tick.
        light->brightness = m_fadeIn > 0.0f ? 0.0f : m_light.brightness;
    }
    m_entity.Set(entity);
}

void ProjectedLightEventInstance::Stop() {
    DestroyEventEntity(m_entity);
    m_state = kFXS_Finished;
}

// Before Start, or while hidden, only m_transform changes; a later Start creates the entity at the
// latest position.
void ProjectedLightEventInstance::SetTransform(const Transform& parent) {
    SetTransformWithOffset(parent);
    if (Entity* entity = LiveEventEntity(m_entity))
        if (CoTransform* transform = entity->GetCoTransform())
            transform->SetAbsTransform(m_transform);
}

int32_t ProjectedLightEventInstance::Tick(float dt) {
    if (m_state != kFXS_Playing)
        return m_state;
    const bool endless = m_endTime == -1.0f;
    // The end itself still counts as playing. With an end time of 1 s and steps of 0.25 s, the
    // ticks at ages 0 to 1 set the brightness and the one at 1.25 removes the light.
    if (m_age <= m_endTime || endless) {
        float fade = 1.0f;
        // Fade-in wins where the two fades overlap. Neither division can meet a zero: the first
        // needs m_fadeIn above the age, and with no fade-out the second condition cannot hold
        // before the end.
        if (m_fadeIn > m_age)
            fade = m_age / m_fadeIn;
        else if (!endless && m_age > m_endTime - m_fadeOut)
            fade = (m_endTime - m_age) / m_fadeOut;
        // Looked up every tick: someone else may have taken the light away.
        if (Entity* entity = m_hidden ? nullptr : LiveEventEntity(m_entity))
            if (auto* light = static_cast<CoLight*>(entity->GetComponent(CoProjectedLight::StaticType())))
                light->brightness = m_intensity * m_light.brightness * fade;
    } else {
        DestroyEventEntity(m_entity);
        m_state = kFXS_Finished;
    }
    // The age advances after use, so the first tick shows age 0.
    m_age += dt;
    return m_state;
}

}  // namespace Yx
