// CoSteamGeyser: a level hazard a script sets off. It builds up (showing
// its charging effect), then bursts (showing its burst effect) while its
// entity's buff generator is on, then rests until started again. Durations
// are seconds counted in ticks (x 30, truncated); a build-up of N ticks
// bursts on the (N + 1)th tick after the start, and the burst lasts as long.
//
// Lock-step: the countdown and flags are Game-world state; the effect is
// presentation. Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "object/entity/component.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoSteamGeyser : public Component {
    YX_RTTI_DECLARE(CoSteamGeyser)
public:
    static const AttributeList& GetAttributeList();
    static constexpr float kTicksPerSecond = 30.0f;

    static CoSteamGeyser* Of(const Entity* entity);

    // Starts a build-up; one under way (or a burst) starts over.
    void Start();

    void Tick(float dt) override;
    // The countdown is set and the generator switched off; inactive.
    void OnEntityCreated() override;
    void HashSyncState(SyncStateHash& hash) const override;

    bool IsActive() const { return m_active; }
    bool IsBursting() const { return m_bursting; }

    // Attributes.
    RsRef<Effect> steamBuildUpEffect;
    RsRef<Effect> steamBurstEffect;
    float buildUpDuration = 1.0f;  // seconds
    float burstDuration = 1.0f;    // seconds

private:
    void SwitchGenerator(bool on);
    // Kills the running effect at once and starts effect.
    void StartEffect(const RsRef<Effect>& effect);
    void KillEffect();

    EffectHandle m_effect;
    int32_t m_countdown = 0;  // ticks
    bool m_active = false;
    bool m_bursting = false;
};

}  // namespace Yx
