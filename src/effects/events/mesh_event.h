// MeshEvent: shows a mesh for part of its effect's timeline: an entity of
// its own (a transform and a render mesh) whose offset, scale, tint,
// opacity and eight custom shader scalars follow sixteen fitted curves
// that repeat every Lifetime seconds, faded in and out, optionally riding
// a joint of the effect's owner, removed at its end.
//
// Presentation: the entity lives in the effects world (1) on every peer,
// and its end follows only the age the simulation steps add, the data and
// the duration scale: a mesh entity destroyed by someone else is no longer
// driven, and the instance still ends at its end time.
//
// The curves come in four groups of four (offset xyz and scale; colour rgb
// and transparency; custom scalars 0-3; 4-7); a group whose curves are all
// constant answers their first range values without evaluating.
//
// Ownership: an Effect owns its events, an EffectInstance its event
// instances; the instance holds one reference on the mesh entity and
// destroys it at its end, on Stop and on Kill's end. Main thread only.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "effects/event.h"
#include "object/reflection/attribute_curve.h"
#include "render/device/mesh_set.h"

namespace Yx {

class CoRenderMesh;

class MeshEvent : public Event {
    YX_RTTI_DECLARE(MeshEvent)
public:
    static constexpr int kGroups = 4;
    // Curves of a group whose ranges differ by no more than this are constant.
    static constexpr float kConstantRange = 0.0001f;

    static const AttributeList& GetAttributeList();
    MeshEvent();

    // Kind bit kEVK_Mesh.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;

    // Whether every curve of group g is constant.
    bool IsGroupConstant(int g) const;

    MeshSetRef mesh;
    // By group: offset x, y, z, scale; colour r, g, b, transparency; custom
    // scalars 0-3; custom scalars 4-7.
    AttributeCurve curves[kGroups][4];
    float lifetime = 0.0f;       // seconds: the curves' period and the default life
    float eventLifetime = 0.0f;  // seconds before the duration scale; 0 one Lifetime, -1 endless
    float fadeInTime = 0.0f;
    float fadeOutTime = 0.0f;
    Name attachJoint;

private:
    mutable bool m_timingReported = false;
};

class MeshEventInstance : public EventInstance {
    YX_RTTI_DECLARE(MeshEventInstance)
public:
    MeshEventInstance(const MeshEvent& event, float endTime, float scale, const Transform& parent, Entity* owner,
                      const EffectInstance& effect, int32_t index, int32_t world);

    void Start() override;
    // Removes the mesh at once; state 1 (5 once the end time passes).
    void Stop() override;
    // The fade-out begins now (once): an endless instance ends FadeOutTime
    // later, another's age jumps to its fade-out's start.
    void Kill() override;
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformWithOffset(parent); }
    // Whether the event names a mesh set.
    bool IsLive() const override;
    int32_t Tick(float dt) override;
    void SetScale(const vec3& scale) override { m_scale = scale; }
    void SetColor(const vec4& colour) override { m_colour = colour; }
    void SetIntensity(float intensity) override { m_intensity = intensity; }

    int32_t State() const { return m_state; }
    float Age() const { return m_age; }
    float EndTime() const { return m_endTime; }
    EntityHandle MeshEntity() const { return m_entity.Handle(); }
    bool IsGroupConstant(int g) const { return m_constant[g]; }

    // The sixteen curve values at age (by group, as MeshEvent::curves),
    // constant groups answering their first range values.
    static void EvaluateGroups(const MeshEvent& event, const bool (&constant)[MeshEvent::kGroups], float age,
                               float (&values)[MeshEvent::kGroups][4]);

private:
    void Drive(const MeshEvent& event, Entity& entity, float fade);

    int32_t m_state = kFXS_NotStarted;
    bool m_killed = false;
    EntityRef m_entity;
    bool m_constant[MeshEvent::kGroups] = {};
    float m_age = 0.0f;
    float m_endTime = 0.0f;
    vec3 m_scale;
    vec4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    float m_intensity = 1.0f;
    float m_lifetime = 0.0f;
    float m_fadeIn = 0.0f;
    float m_fadeOut = 0.0f;
};

}  // namespace Yx
