/*
 * Shows a mesh on its own entity and animates it from sixteen curves. CreateInstance settles the
 * end time, and Start creates the entity, attaches it to a joint if one is named, and runs a
 * zero-length Tick. Each Tick adds to the age, works out the fade and calls Drive, which reads the
 * curves through EvaluateGroups and writes the results to the mesh and transform. The age drives
 * both the curves and the end, so a change to it, as in Kill, can move both.
 */
#include "effects/events/mesh_event.h"

#include <cmath>

#include "animation/co_skeleton.h"
#include "core/math_util.h"
#include "core/trace.h"
#include "effects/effect_instance.h"
#include "effects/events/event_entity.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

YX_RTTI_DEFINE(MeshEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(MeshEventInstance, EventInstance)

namespace {

// Row and column match the indices Drive reads: v[0][3] is the scale and v[1][3] the transparency.
// Reordering a row here needs the same change in kCurveDefaults and Drive.
constexpr const char* kCurveNames[MeshEvent::kGroups][4] = {
    {"OffsetX", "OffsetY", "OffsetZ", "Scale"},
    {"ColorR", "ColorG", "ColorB", "Transparency"},
    {"CustomScalar0", "CustomScalar1", "CustomScalar2", "CustomScalar3"},
    {"CustomScalar4", "CustomScalar5", "CustomScalar6", "CustomScalar7"},
};
constexpr float kCurveDefaults[MeshEvent::kGroups][4] = {
    {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};

// Turns NaN and infinity into 0, so a bad curve value or an overflowing product does not reach the
// mesh or transform.
float Finite(float value) { return std::isfinite(value) ? value : 0.0f; }

}  // namespace

const AttributeList& MeshEvent::GetAttributeList() {
    using E = MeshEvent;
    static AttributeListHolder holder;
    return holder.Get<E, Event>([](AttributeDeclarer<E>& d) {
        constexpr const char* kRecord = "MeshEvent";
        d.Member("Mesh", &E::mesh);
        // The curves are addressed as one flat run of sixteen: g = 1, c = 3 is element 7, declared
        // as Transparency.
        for (int g = 0; g < kGroups; ++g)
            for (int c = 0; c < 4; ++c)
                d.Add(new ReferenceAttribute<AttributeCurve>(
                    MemberOffset<E>(&E::curves) + sizeof(AttributeCurve) * size_t(g * 4 + c), kCurveNames[g][c]));
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::lifetime), "Lifetime", kRecord));
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::eventLifetime), "EventLifetime", kRecord));
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::fadeInTime), "FadeInTime", kRecord));
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::fadeOutTime), "FadeOutTime", kRecord));
        d.Member("AttachJoint", &E::attachJoint);
    });
}

MeshEvent::MeshEvent() {
    for (int g = 0; g < kGroups; ++g)
        for (int c = 0; c < 4; ++c)
            curves[g][c].InitLinear({kCurveDefaults[g][c], kCurveDefaults[g][c]}, {0.0f, 0.0f});
}

bool MeshEvent::IsGroupConstant(int g) const {
    // One varying curve makes the whole group vary, because the four are evaluated together. The
    // negated test also counts a NaN range as varying. A curve running from 1 to 1.00005 still
    // passes as constant.
    for (const AttributeCurve& curve : curves[g])
        if (!(std::fabs(curve.Fitted().MaxValue() - curve.Fitted().MinValue()) <= kConstantRange))
            return false;
    return true;
}

EventInstance* MeshEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                         const Transform& parent, float scale, int32_t world, Entity* owner) const {
    if ((kindMask & int32_t(kEVK_Mesh)) == 0)
        return nullptr;
    // A negative life other than -1 fades out and ends at the first tick,
    // as the data asks; it is worth a word to whoever wrote it.
    if (eventLifetime < 0.0f && eventLifetime != -1.0f && !m_timingReported) {
        m_timingReported = true;
        Trace::Printf(TT_Default, TL_Warning, "MeshEvent: EventLifetime %g ends the mesh at its first tick",
                      double(eventLifetime));
    }
    // Only a positive time is scaled: 2 becomes 3 at a scale of 1.5. 0 has to stay 0 for Start to
    // replace it with Lifetime, and -1 has to stay the endless mark.
    const float endTime = eventLifetime > 0.0f ? eventLifetime * effect.DurationScale() : eventLifetime;
    return new MeshEventInstance(*this, endTime, scale, parent, owner, effect, index, world);
}

MeshEventInstance::MeshEventInstance(const MeshEvent& event, float endTime, float scale, const Transform& parent,
                                     Entity* owner, const EffectInstance& effect, int32_t index, int32_t world)
    : EventInstance(parent, owner, effect, index, world),
      m_endTime(endTime),
      m_scale(scale, scale, scale),
      m_lifetime(event.lifetime),
      m_fadeIn(event.fadeInTime > 0.0f ? event.fadeInTime : 0.0f),
      m_fadeOut(event.fadeOutTime > 0.0f ? event.fadeOutTime : 0.0f) {
    // Worked out once per instance, so ticks can skip constant groups; curves changed after this
    // point are not tested again.
    for (int g = 0; g < MeshEvent::kGroups; ++g)
        m_constant[g] = event.IsGroupConstant(g);
}

bool MeshEventInstance::IsLive() const {
    const auto* event = static_cast<const MeshEvent*>(GetEvent());
    return event != nullptr && event->mesh.IsValid();
}

void MeshEventInstance::Start() {
    const auto* event = static_cast<const MeshEvent*>(GetEvent());
    if (event == nullptr) {
        m_state = kFXS_Finished;
        return;
    }
    const GoreVerdict verdict = FilterGore(*event, m_world);
    if (verdict == GoreVerdict::kFinish) {
        m_state = kFXS_Finished;
        return;
    }
    // Lifetime is used here without the duration scale. If it is 0 too, the Tick at the end of
    // Start already finishes the instance.
    if (m_endTime == 0.0f)
        m_endTime = m_lifetime;
    m_state = kFXS_Playing;
    if (verdict == GoreVerdict::kShow) {
        Entity* entity = CreateEventEntity("MeshEvent", m_transform, false);
        if (auto* mesh = entity != nullptr ? static_cast<CoRenderMesh*>(entity->AddCoRenderMesh()) : nullptr) {
            mesh->SetMeshSet(event->mesh);
            if (mesh->GetVisualType() != -1)
                mesh->SetVisualType(mesh->GetVisualType());
            // Shown at once, without the render fade of a newly placed mesh.
            mesh->flags &= ~MeshInstance::kFlag_FadeIn;
        }
        m_entity.Set(entity);
        Entity* owner = m_owner.Get();
        auto* skeleton = owner != nullptr && !event->attachJoint.IsEmpty() ? owner->GetComponent<CoSkeleton>() : nullptr;
        CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
        if (skeleton != nullptr && transform != nullptr) {
            // The joint attachment adds no offset of its own, since Drive writes the event's
            // position and the curve offset relative to the parent.
            const Transform none{vec3(0.0f, 0.0f, 0.0f), quat::Identity()};
            skeleton->AttachToJoint(*transform, event->attachJoint, none);
        }
    }
    SetTransform(m_transform);
    // Writes the curve values and fade for age 0 at once, so the mesh does not wait for the first
    // step. The state must already be Playing, or Tick would return early.
    Tick(0.0f);
}

void MeshEventInstance::Stop() {
    DestroyEventEntity(m_entity);
    // Tick does not return early for Stopped, so the age runs on and the state becomes Finished at
    // the end time. An endless instance stays Stopped unless Kill gives it an end.
    m_state = kFXS_Stopped;
}

void MeshEventInstance::Kill() {
    // Once: a mesh already in its fade-out window may still be killed, and
    // then starts its fade-out again from full.
    if (m_killed || m_state == kFXS_Finished)
        return;
    m_killed = true;
    m_state = kFXS_Ending;
    // Both branches leave FadeOutTime seconds. An endless mesh at age 7 with a fade-out of 2 ends
    // at 9, and its curves run on smoothly. One with an end time of 10 jumps to age 8, and its
    // curves jump with it.
    if (m_endTime < 0.0f)
        m_endTime = m_age + m_fadeOut;
    else
        m_age = m_endTime - m_fadeOut;
}

void MeshEventInstance::EvaluateGroups(const MeshEvent& event, const bool (&constant)[MeshEvent::kGroups], float age,
                                       float (&values)[MeshEvent::kGroups][4]) {
    // A zero period has no phase: the curves are read at their start.
    const float lifetime = event.lifetime;
    // The phase is the part of the current period that has passed: age 5 with a Lifetime of 2
    // gives 1 / 2 = 0.5. At an exact multiple, such as age 4, it is back at 0.
    const float u = lifetime > 0.0f ? std::fmod(age, lifetime) / lifetime : 0.0f;
    const float t[4] = {u, u, u, u};
    const float k[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int g = 0; g < MeshEvent::kGroups; ++g) {
        if (constant[g]) {
            for (int c = 0; c < 4; ++c)
                values[g][c] = event.curves[g][c].Fitted().MinValue();
            continue;
        }
        const FittedCurve* const curves[4] = {&event.curves[g][0].Fitted(), &event.curves[g][1].Fitted(),
                                              &event.curves[g][2].Fitted(), &event.curves[g][3].Fitted()};
        AttributeCurve::EvaluateFitted4(curves, t, k, values[g]);
    }
}

void MeshEventInstance::Drive(const MeshEvent& event, Entity& entity, float fade) {
    float v[MeshEvent::kGroups][4];
    EvaluateGroups(event, m_constant, m_age, v);
    if (auto* mesh = CoRenderMesh::Of(&entity)) {
        // Finite comes before Clamp so that a NaN product becomes 0, which is fully transparent.
        // Intensity 2, alpha 0.5, curve 0.5 and fade 1 give 0.5.
        mesh->opacity = Clamp(Finite(m_intensity * m_colour.w * v[1][3] * fade), 0.0f, 1.0f);
        mesh->SetScale(Finite(m_scale.x * v[0][3]));
        const float tint[4] = {Finite(m_colour.x * v[1][0]), Finite(m_colour.y * v[1][1]),
                               Finite(m_colour.z * v[1][2]), 1.0f};
        for (int c = 0; c < 4; ++c) {
            mesh->instanceColour[c] = tint[c];
            mesh->extraScalars[c] = Finite(v[2][c]);
            mesh->extraScalars[4 + c] = Finite(v[3][c]);
        }
        mesh->tint = vec4{tint[0], tint[1], tint[2], tint[3]};
    }
    CoTransform* transform = entity.GetCoTransform();
    if (transform == nullptr)
        return;
    const vec3 offset{Finite(v[0][0]), Finite(v[0][1]), Finite(v[0][2])};
    // On a joint, the event's position and the offset are relative to the parent, so m_transform
    // is not used. Without a parent, the offset is added to m_transform, turned by its rotation so
    // that it follows the event's own axes.
    if (transform->GetParent() != nullptr)
        transform->SetRelTransform(Transform{event.position + quat::Rotate(offset, event.orientation), event.orientation});
    else
        transform->SetAbsPositionAndOrientation(m_transform.rotation,
                                                m_transform.position + quat::Rotate(offset, m_transform.rotation));
}

int32_t MeshEventInstance::Tick(float dt) {
    if (m_state == kFXS_NotStarted || m_state == kFXS_Finished)
        return m_state;
    // The age moves before it is used, so the values shown belong to the end of the step.
    m_age += dt;
    const bool ends = m_endTime != -1.0f;
    Entity* entity = LiveEventEntity(m_entity);
    const auto* event = static_cast<const MeshEvent*>(GetEvent());
    if (entity != nullptr && event != nullptr) {
        float fade = m_age >= m_fadeIn ? 1.0f : m_age / m_fadeIn;
        // The fades multiply, so they may overlap: with an end of 4, a fade-out of 2 and a fade-in
        // of 6, age 3 gives 0.5 * 0.5 = 0.25. Max stops a step past the end from giving a negative
        // fade.
        if (ends && m_age > m_endTime - m_fadeOut) {
            m_state = kFXS_Ending;
            fade = m_fadeOut > 0.0f ? Max(m_endTime - m_age, 0.0f) / m_fadeOut * fade : 0.0f;
        }
        Drive(*event, *entity, fade);
    }
    // Kept outside the entity check so that a hidden instance, or one whose entity has gone, still
    // finishes on time.
    if (ends && m_endTime <= m_age) {
        DestroyEventEntity(m_entity);
        m_state = kFXS_Finished;
    }
    return m_state;
}

}  // namespace Yx
