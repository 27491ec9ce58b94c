// CoDerez: removes a dead entity (a corpse, a gib, a dropped accessory, an
// expired pickup) after its delay, by fading it or by sinking it into the
// ground under a de-rez effect, and takes its attached parts, detached
// parts and accessories with it. Outside the Game world an entity that no
// active camera sees goes at once after the check start.
//
// Lock-step: in the Game world the off-screen check never runs: each peer
// holds only its own cameras, with its own aspect, so the check would end
// a corpse at different ticks on different peers. The de-rez spots live
// in the mission rules (Game-world state); the effect and the fades are
// written, never read. Threading: main thread, inside its world's tick.
#pragma once
#include <cstdint>

#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "render/scene/co_fade_out.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoDerez : public CoFadeOut {
    YX_RTTI_DECLARE(CoDerez)
public:
    static const AttributeList& GetAttributeList();
    // Seconds between two off-screen checks.
    static constexpr float kCheckInterval = 0.5f;

    CoDerez() = default;
    // Only the duration (seconds) chosen; the rest as a prototype's.
    explicit CoDerez(float fadeDuration);

    static CoDerez* Of(const Entity* entity);

    // The initialiser: seconds for the fade, the check start and the delay.
    void Init(float fadeDuration, bool sinkIntoGround, float checkStartSeconds, float delaySeconds);
    // Takes check start, delay, duration and elapsed of another fade (and
    // the three flags when it is a CoDerez); BeginDisabled, the effect and
    // its handle are reset.
    void CopyFrom(const CoFadeOut& source);

    // A running de-rez effect ends at once.
    void OnRemoved() override;
    void Tick(float dt) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // The fade step for entity (done: destroyed) with its attached parts,
    // detached parts and accessories.
    static void Finish(Entity& entity, CoFadeOut* fade, bool done, float value);

    float checkCountdown = kCheckInterval;  // seconds
    bool effectStarted = false;
    bool checkOffScreen = true;
    bool sink = false;
    // Attributes.
    bool beginDisabled = false;
    RsRef<Effect> derezEffect;

private:
    // True when the entity was finished because no camera sees it.
    bool CheckOffScreen(Entity& entity);
    void SinkStep(Entity& entity, float t);

    EffectHandle m_effect;
};

}  // namespace Yx
