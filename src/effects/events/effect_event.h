// EffectEvent: plays other effects as part of an effect (a fireball and its
// smoke, or one of several debris variants picked at random). Each nested
// effect is a full EffectInstance of its own in the effect manager, created
// with the event instance, started, moved, tinted and ended through it;
// the event finishes once none of them is left.
//
// Lock-step: ChooseOne draws from the generator of the instance's own
// world (the Game world's for world 0, each local world's own otherwise),
// so local effects never move the Game world's generator. An effect that
// nests itself, directly or through others, or nests deeper than
// kMaxNestingDepth is refused where it would recurse (reported once per
// event): that event creates no child for it.
//
// Ownership: an Effect owns its events, an EffectInstance its event
// instances; the children belong to the manager and are only watched here
// by handle. Threading: main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "core/array.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "effects/event.h"

namespace Yx {

class DecalEvent;

class EffectEvent : public Event {
    YX_RTTI_DECLARE(EffectEvent)
public:
    static constexpr int32_t kMaxNestingDepth = 8;

    static const AttributeList& GetAttributeList();

    // Kind bit kEVK_Effect. Creates the children, not started, in world.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;
    void CollectNestedEffects(Array<RsRef<Effect>>& out) const override;

    Array<RsRef<Effect>> effects{kMEMTAG_Effect};
    float durationScale = 1.0f;  // multiplies the children's duration scale
    bool chooseOne = false;      // one of effects at random instead of all

private:
    mutable bool m_refusalReported = false;
};

class EffectEventInstance : public EventInstance {
    YX_RTTI_DECLARE(EffectEventInstance)
public:
    EffectEventInstance(const Transform& parent, Entity* owner, const EffectInstance& effect, int32_t index,
                        int32_t world);
    // Kills the children: they wind down and end in the manager.
    ~EffectEventInstance() override;

    void Start() override;
    void Stop() override;
    void Kill() override;
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override;
    bool IsLive() const override { return !m_children.empty(); }
    int32_t Tick(float dt) override;
    int32_t TickWithTransform(float dt, const Transform& parent) override;
    void AttachToEntity(EntityHandle entity, const vec3& offset) override;
    void SetScale(const vec3& scale) override;
    void SetSpline(const Spline* spline) override;
    void SetColor(const vec4& colour) override;
    void SetIntensity(float intensity) override;
    void SetDistanceRange(float nearDistance, float farDistance) override;
    void SetSortBias(float bias) override;

    // Appended as created, a null handle too.
    void AddChild(const EffectHandle& child) { m_children.push_back(child); }
    const std::vector<EffectHandle>& Children() const { return m_children; }
    int32_t State() const { return m_state; }

private:
    template <class F>
    void ForEachChild(F&& f);
    // Drops the children that no longer resolve (the last moves into a
    // freed place), giving each live one the instance's transform when
    // moved; state 5 once none is left.
    int32_t Prune(bool moved);

    int32_t m_state = kFXS_NotStarted;
    std::vector<EffectHandle> m_children;
};

}  // namespace Yx
