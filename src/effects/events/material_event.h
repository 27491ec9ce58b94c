// MaterialEvent: changes how its effect owner's mesh looks for a while (a
// mech glowing when hit, armour tinted during a buff): it hands its
// material modifiers to the owner's render mesh, fades their weight in and
// out over its duration and takes them off at its end.
//
// One set of modifiers is on a mesh at a time: an event that finds the
// mesh's modifiers taken only writes its weight, and applies its own once
// the others have come off. An instance only ever takes off the set it put
// on. Without an owner, or an owner without a render mesh, the event keeps
// its timing and touches nothing.
//
// Ownership: the event owns its modifier descriptions and deletes them
// with itself; the mesh binds copies. Main thread only.
#pragma once
#include <cstdint>

#include "effects/event.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

class CoRenderMesh;

class MaterialEvent : public Event {
    YX_RTTI_DECLARE(MaterialEvent)
public:
    static const AttributeList& GetAttributeList();

    MaterialEvent() = default;
    ~MaterialEvent() override;
    MaterialEvent(const MaterialEvent&) = delete;
    MaterialEvent& operator=(const MaterialEvent&) = delete;

    // Kind bit kEVK_Material.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;

    MaterialModifierTable materialModifiers{kMEMTAG_Effect};
    bool modifyAllMaterials = false;
    float duration = 0.0f;  // seconds before the duration scale; -1 endless
    float fadeInTime = 0.0f;
    float fadeOutTime = 0.0f;

private:
    mutable bool m_timingReported = false;
};

class MaterialEventInstance : public EventInstance {
    YX_RTTI_DECLARE(MaterialEventInstance)
public:
    MaterialEventInstance(float duration, float fadeIn, float fadeOut, const Transform& parent, Entity* owner,
                          const EffectInstance& effect, int32_t index, int32_t world);
    // Takes this instance's modifiers off the mesh.
    ~MaterialEventInstance() override;

    void Start() override;
    // This instance's modifiers come off; state 5.
    void Stop() override;
    // The fade-out begins now (an endless event gets a duration of both
    // fades); state 2.
    void Kill() override;
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformWithOffset(parent); }
    int32_t Tick(float dt) override;

    int32_t State() const { return m_state; }
    float Elapsed() const { return m_elapsed; }
    bool Applied() const { return m_applied; }

private:
    // The owner's render mesh, or null.
    CoRenderMesh* OwnerMesh();
    // Puts the event's modifiers on mesh when it holds none.
    void ApplyIfFree(CoRenderMesh& mesh);
    void TakeOff();

    float m_duration = 0.0f;
    float m_elapsed = 0.0f;
    float m_fadeIn = 0.0f;
    float m_fadeOut = 0.0f;
    bool m_endless = false;
    bool m_applied = false;
    bool m_hidden = false;  // shows nothing, keeps its timing
    int32_t m_state = kFXS_NotStarted;
};

}  // namespace Yx
