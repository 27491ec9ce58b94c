// CoGroundTurretAI: an entity that pops up out of the ground, stays a while
// and sinks back (an enemy ground turret, a spawner hole, a gas generator's
// housing). Hidden until its entity is fully created, then Spawning (the
// stance's start clip, the entrance effect and sound), Alive for Life
// seconds (the attack clip may loop meanwhile), then Retracting (the end
// clip, the retract effect and sound) after which the entity is destroyed;
// a kill switches it to Dying. While it is not alive the entity's AI
// controller is held doing nothing.
//
// Switches are explicit (every state scores 0). The attack effect is not
// stopped by retracting or dying; only StopAttackAnim ends it.
//
// Lock-step: the state, Life and the spawned flag are Game-world state; the
// clips, effects, sounds and the mesh's visibility are presentation, never
// read back (the attack effect's handle only decides whether another effect
// starts). Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "object/entity/component.h"
#include "object/entity/state.h"
#include "resources/rs_ref.h"

namespace Yx {

struct Stance;

class CoGroundTurretAI : public Component {
    YX_RTTI_DECLARE(CoGroundTurretAI)
public:
    static const AttributeList& GetAttributeList();

    // The root blend layer the start and attack clips play on.
    static constexpr int32_t kClipLayer = 7;

    class BaseState : public State {
        YX_RTTI_DECLARE(BaseState)
    protected:
        CoGroundTurretAI& Turret() const { return *static_cast<CoGroundTurretAI*>(GetOwner()); }
    };
    class Hidden : public BaseState {
        YX_RTTI_DECLARE(Hidden)
    public:
        void OnEnter() override;
        void OnExit() override;
    };
    class Spawning : public BaseState {
        YX_RTTI_DECLARE(Spawning)
    public:
        void OnEnter() override;
        // Alive once the start clip's wait has ended (at once without one).
        void OnThink(float dt) override;
    };
    class Alive : public BaseState {
        YX_RTTI_DECLARE(Alive)
    public:
        void OnEnter() override;
        // Counts Life down while it is not negative; retracts when it turns
        // negative (a negative Life at entry keeps the turret alive).
        void Tick(float dt) override;
    };
    class Retracting : public BaseState {
        YX_RTTI_DECLARE(Retracting)
    public:
        void OnEnter() override;
        // The end clip has played (or there was none): the entity goes.
        void OnThink(float dt) override;
    };
    class Dying : public BaseState {
        YX_RTTI_DECLARE(Dying)
    public:
        void OnEnter() override;
    };

    static CoGroundTurretAI* Of(const Entity* entity);

    // Adds the five states and switches to Hidden.
    void OnAdded() override;
    // Spawning, unless the turret has spawned already.
    void OnEntityCreated() override;
    // A KilledMessage (or one derived from it) switches to Dying.
    void HandleMessage(Message& message) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // Retracting, unless dying.
    void Retract();
    // Loops the stance's first ranged attack clip on layer 7 when that layer
    // is empty, and starts the attack effect unless it still runs.
    void StartAttackAnim();
    // Lets every looping top-level node on layer 7 play to its end and kills
    // the attack effect.
    void StopAttackAnim();
    // Layer 7 of the root blend stack holds a node.
    bool IsAttackAnimPlaying() const;

    bool HasSpawned() const { return m_spawned; }
    const EffectHandle& AttackEffectHandle() const { return m_attackEffect; }

    // ---- Attributes, in the record's order.
    float life = 10.0f;  // seconds alive; counted down in place
    bool playAttackAnim = false;
    RsRef<Effect> entranceEffect;
    RsRef<Effect> retractEffect;
    RsRef<Effect> attackEffect;
    SoundCue spawnSound;
    SoundCue retractSound;

private:
    template <class S>
    void Switch();
    bool In(const RTTIType& type) const;
    // The controller's do-nothing switch, when the entity has one.
    void HoldController(bool hold) const;
    // The current stance of the entity's locomotion animation, or null.
    const Stance* CurrentStance() const;
    EffectHandle StartEffect(const RsRef<Effect>& effect) const;
    void PlaySound(const SoundCue& cue) const;

    bool m_spawned = false;
    // Presentation.
    EffectHandle m_attackEffect;
};

}  // namespace Yx
