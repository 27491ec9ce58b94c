// Components that probe the runner's local profile, for the gameplay
// libraries' determinism tests:
// - LockstepProbe draws from its generator each tick, plays the probe
//   effect (presentation: its handle is not kept), uses the probe effect
//   resource (loaded on first use or before), casts a batch of two rays on
//   its world's pass dispatcher and, the tick after, traces its draw and the
//   hits (fraction bits and entity handles). It reads only lock-step state.
// - EffectMemoProbe is deliberately faulty: it keeps in a Game-world field
//   whether its effect made an instance, and traces that field.
// - ProbeEvent: an event kind that plays for half a second, so that the
//   probe effect ("Fx/Probe") has an event and makes instances.
// - ProbeRules: rules that place one probe of each kind (or of the kind
//   named by probePrototype) in the Game world at their first tick.
#pragma once
#include <string>

#include "effects/event.h"
#include "game/rules/game_rules.h"
#include "object/entity/component.h"
#include "physics/world/raycast_queue.h"

namespace Yx::test {

inline constexpr const char* kProbeEffect = "Fx/Probe";
inline constexpr const char* kProbePrototypes =
    "Prototype { Name = LockstepProbe; Parent = BaseEntity; Components = [CoTransform { }, LockstepProbe { }]; }\n"
    "Prototype { Name = EffectMemoProbe; Parent = BaseEntity; Components = [CoTransform { }, EffectMemoProbe { }]; "
    "}\n";

class LockstepProbe : public Component {
    YX_RTTI_DECLARE(LockstepProbe)
public:
    // The ends of its two rays, relative to its position.
    static vec3 RayEnd(int32_t ray) { return ray == 0 ? vec3(10, 0, 0) : vec3(0, 0, 10); }
    void Tick(float dt) override;

private:
    RaycastQueue m_rays;
    bool m_submitted = false;
};

class EffectMemoProbe : public Component {
    YX_RTTI_DECLARE(EffectMemoProbe)
public:
    void Tick(float dt) override;

private:
    bool m_cameOfEffect = false;
};

class ProbeEvent : public Event {
    YX_RTTI_DECLARE(ProbeEvent)
public:
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;
};

class ProbeRules : public GameRules {
    YX_RTTI_DECLARE(ProbeRules)
public:
    // The probes placed; empty: one of each.
    static inline std::string probePrototype;
    void OnTick(float dt) override;

private:
    bool m_placed = false;
};

}  // namespace Yx::test
