// The wave spawn event kinds the spawn manager runs (see SpawnEvent): the
// gas attack, bursts of burrowing enemies, the air raid, the mine missile
// and the single decorative spawn.
//
// Lock-step: every draw comes from SimRandom in a fixed order per kind
// (locator picks, then tries around the target player; one draw per
// interval or prototype pick); positions come from simulated entities only.
// The sounds, the camera shake and the raid's HUD marker are presentation:
// written, never read back.
//
// Ownership: each event owns its arrays and entity handles; the entities it
// creates belong to the Game world. Main thread, inside the rules' tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/range.h"
#include "core/vec3.h"
#include "game/rules/spawn_event.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

// What the events use of the gameplay components (a library above this
// one), installed at start-up. Each operation answers whether the entity
// had the component; until one is installed no entity has any.
class SpawnEventComponents {
public:
    virtual ~SpawnEventComponents() = default;
    // The gas generator of generator starts its gas over spots.
    virtual bool StartGas(Entity& generator, const Array<vec3>& spots) const { return false; }
    // The slow projectile of entity flies to point (ratio: of the distance).
    virtual bool SetTarget(Entity& entity, const vec3& point, float ratio) const { return false; }
    // The slow projectile of entity follows target.
    virtual bool SetTargetEntity(Entity& entity, Entity& target) const { return false; }
};

// The installed seam (never null); Set answers the previous one (null:
// none).
const SpawnEventComponents& GetSpawnEventComponents();
const SpawnEventComponents* SetSpawnEventComponents(const SpawnEventComponents* components);

class GasAttackEvent : public SpawnEvent {
    YX_RTTI_DECLARE(GasAttackEvent)
public:
    static const AttributeList& GetAttributeList();
    void Begin() override;
    void Tick(SpawnManager* manager, float dt) override;
    bool IsFinished(SpawnManager* manager) override;
    SpawnEvent* Clone() const override;

    PrototypeRef gasGeneratorProto;
    float spawnDistance = 75.0f;
    Range<int32_t> numSpigotsToSpawn{2, 8};
    Array<Name> locatorNames;

    bool Spawned() const { return m_spawned; }
    Entity* Generator() { return m_generator.Get(); }

private:
    bool m_spawned = false;
    EntityRef m_generator;
    Array<vec3> m_locators;
    bool m_reported = false;
};

class MiniWormsEvent : public SpawnEvent {
    YX_RTTI_DECLARE(MiniWormsEvent)
public:
    enum State : int32_t {
        kState_PreBuildUp = 0,
        kState_BuildUp = 1,
        kState_Spawning = 2,
        kState_Clearing = 3,
        kState_Pause = 4,
        kState_Done = 5,
    };

    static const AttributeList& GetAttributeList();
    void Begin() override;
    void Tick(SpawnManager* manager, float dt) override;
    bool IsFinished(SpawnManager* manager) override { return m_state == kState_Done; }
    SpawnEvent* Clone() const override;

    PrototypeRef enemyProto;
    Range<int32_t> numEnemiesToSpawn{4, 10};
    float spawnDistance = 75.0f;
    Range<float> enemyFrequency{0.2f, 0.6f};
    Array<Name> locatorNames;
    float preBuildUpDuration = 1.0f;
    float buildUpDuration = 2.0f;
    float pauseBetweenAttacksDuration = 2.0f;
    int32_t numWaves = 2;
    SoundCue rumbleSoundCue;

    int32_t GetState() const { return m_state; }
    int32_t Remaining() const { return m_remaining; }
    float Timer() const { return m_timer; }

private:
    // One spot from the locators, else around the target player.
    bool FindSpot(vec3& spot);
    void EnterBuildUp();

    int32_t m_state = kState_BuildUp;
    int32_t m_remaining = 4;
    Array<vec3> m_locators;
    float m_timer = 0.0f;
    Array<EntityRef> m_spawned;
    bool m_reported = false;
};

class AirRaidEvent : public SpawnEvent {
    YX_RTTI_DECLARE(AirRaidEvent)
public:
    // Tries of the raid's angle before the box is given up.
    static constexpr int32_t kMaxPositionTries = 64;

    static const AttributeList& GetAttributeList();
    void Begin() override;
    void Tick(SpawnManager* manager, float dt) override;
    bool IsFinished(SpawnManager* manager) override { return coolDownTimer < 0.0f; }
    void Stop() override;
    SpawnEvent* Clone() const override;

    Range<int32_t> numEnemiesToSpawn{1, 4};
    float spawnDistance = 75.0f;
    Range<float> enemyFrequency{0.5f, 1.0f};
    float coolDownTimer = 5.0f;
    Array<PrototypeRef> enemyProtos;

    int32_t Remaining() const { return m_remaining; }
    const vec3& RaidPosition() const { return m_position; }
    int32_t Marker() const { return m_marker; }

private:
    int32_t m_remaining = 0;
    float m_interval = 0.0f;
    float m_spawnTimer = 0.0f;
    vec3 m_position{0.0f, 0.0f, 0.0f};
    // Spawn attempts left before an unsuitable list is given up.
    int32_t m_attemptsLeft = 0;
    // Presentation: the local HUD's marker, -1 none.
    int32_t m_marker = -1;
};

struct MissileConfig : Object {
    YX_RECORD_DECLARE(MissileConfig)
public:
    static const AttributeList& GetAttributeList();
    Name spawnLocator;
    Name targetLocator;
};

class MineMissileEvent : public SpawnEvent {
    YX_RTTI_DECLARE(MineMissileEvent)
public:
    // Active ticks after the launch tick before the event is finished.
    static constexpr int32_t kLaunchTicks = 240;

    static const AttributeList& GetAttributeList();
    void Begin() override;
    void Tick(SpawnManager* manager, float dt) override;
    bool IsFinished(SpawnManager* manager) override { return m_launched && m_countdown < 0; }
    SpawnEvent* Clone() const override;

    Array<MissileConfig> missileConfigs;
    PrototypeRef projectileName;
    SoundCue launchSound;

private:
    void Launch(SpawnManager* manager);

    bool m_launched = false;
    int32_t m_countdown = kLaunchTicks;
};

class FlavorEvent : public SpawnEvent {
    YX_RTTI_DECLARE(FlavorEvent)
public:
    static const AttributeList& GetAttributeList();
    void Tick(SpawnManager* manager, float dt) override;
    SpawnEvent* Clone() const override;

    PrototypeRef prototype;
    // Carried in the data; the event spawns at the world origin.
    float spawnDistance = -1.0f;
};

}  // namespace Yx
