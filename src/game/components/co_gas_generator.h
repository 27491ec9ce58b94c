// CoGasGenerator: runs a wave's gas attack. StartGas raises generator
// entities at the given spots; 45 ticks later the gas climate is installed
// over the level at weight 0 and rises by ClimateWeightScale per second,
// and the local HUD's target needle jams; while a generator lives a minion
// is spawned beside one every MinionFrequency seconds. When LifeDuration
// runs out, or every generator has been killed, the generators retract,
// the gas fades out, the HUD is restored and the component's own entity is
// destroyed. It listens to its generators' damageables to hear them die.
//
// Lock-step: the generator handles, tick counts, flags and the climate
// override's weight are Game-world state (the climate runs in the Game
// world); the minion draws come from the component's GetRNG (the generator
// pick) and SimRandom (the offsets), in that order. The ambient sound and
// the HUD needle are presentation, written and never read back.
//
// Ownership: the generator entities belong to the Game world; the component
// keeps handles. Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"
#include "game/combat/damageable_listener.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "resources/rs_ref.h"
#include "world/climate/climate.h"

namespace Yx {

class CoGasGenerator : public Component, public DamageableListener {
    YX_RTTI_DECLARE(CoGasGenerator)
public:
    static const AttributeList& GetAttributeList();

    static constexpr float kTicksPerSecond = 30.0f;
    // Ticks from StartGas to the gas climate and the jammed needle.
    static constexpr int32_t kClimateDelayTicks = 45;
    // Generators tried per minion.
    static constexpr int32_t kMinionAttempts = 20;
    // A minion's offset from its generator, world units per axis.
    static constexpr float kMinionSpread = 3.0f;

    static CoGasGenerator* Of(const Entity* entity);

    // life = LifeDuration in ticks.
    void OnAdded() override;
    // Retracts the generators, clears the needle, removes the gas climate
    // and stops the ambient sound.
    void OnRemoved() override;
    void Tick(float dt) override;
    void HashSyncState(SyncStateHash& hash) const override;
    // A generator's killing hit: it is no longer listened to; when every
    // generator is dead life becomes 0 and the ambient sound stops.
    void OnDamaged(const ImpactResult& result, Entity& damaged) override;

    // Raises a generator (GeneratorProto) on the ground at each spot, in
    // order, and starts the attack: the climate delay, the ambient sound,
    // the minion countdown.
    void StartGas(const Array<vec3>& spots);
    // Beside a random living generator, one minion through the spawn
    // manager; the countdown starts again in every case.
    void SpawnMinion();
    // No generator handle resolves to an entity with health above 0 (handles
    // of entities gone are released on the way).
    bool AllGeneratorsDead();
    // Every generator still there retracts (a ground turret), is killed (a
    // damageable) or is destroyed.
    void RetractGenerators();

    bool IsActive() const { return m_active; }
    bool IsEnding() const { return m_ending; }
    int32_t Life() const { return m_life; }
    int32_t ClimateDelay() const { return m_climateDelay; }
    int32_t MinionCountdown() const { return m_minionCountdown; }
    const Array<EntityRef>& Generators() const { return m_generators; }

    // ---- Attributes, in the record's order.
    ClimateRef climateOverride;
    SoundCue ambientSound;
    PrototypeRef generatorProto;
    float climateWeightScale = 1.0f;  // weight per second
    float lifeDuration = 10.0f;       // seconds
    Name minionProtoName;
    float minionFrequency = 10.0f;  // seconds

private:
    static int32_t Ticks(float seconds);
    void StopAmbientSound();
    // The needle of the local HUD (presentation).
    static void JamNeedle(bool jammed);
    static void RemoveGasClimate();

    Array<EntityRef> m_generators;
    // Presentation.
    SoundHandle m_ambientSound;
    int32_t m_life = 0;
    int32_t m_climateDelay = kClimateDelayTicks;
    bool m_active = false;
    bool m_ending = false;
    int32_t m_minionCountdown = 0;
};

}  // namespace Yx
