// ChatterManager: the battle chatter of a mission, embedded in the mission
// rules. The game queues chatter events (a player down, a reload, a new wave,
// the base under attack ...); each tick the manager would pick lines for them
// and have the speakers say them.
//
// Chatter events are simulation state: they come only from the Game world's
// tick, in its order, so every peer queues the same. Until the chatter
// tables and the speakers exist the manager keeps the events and their
// counts and speaks nothing: Tick hands the queued events on as handled.
//
// Ownership: owned by the mission rules; the queued events hold counted
// handles of their entities, released when they leave the queue. Main
// thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

class Entity;

// The event kinds (25, the reactions, has no name).
enum ChatterEventType : int32_t {
    kCET_INVALID = -1,
    kCET_Attacking = 0,
    kCET_UnderAttack = 1,
    kCET_Victory = 2,
    kCET_Failure = 3,
    kCET_PlayerDown = 4,
    kCET_Reload = 5,
    kCET_EmplacementThrown = 6,
    kCET_BeginEnemyWave = 7,
    kCET_TurretDestroyed = 8,
    kCET_FriendlyFire = 9,
    kCET_FriendlyFireHit = 10,
    kCET_Idle = 11,
    kCET_WrongWay = 12,
    kCET_LowHealth = 13,
    kCET_BeginCalm = 14,
    kCET_SpawnEvent = 15,
    kCET_Killed = 16,
    kCET_NewEnemyEncounter = 17,
    kCET_BossEncounter = 18,
    kCET_Environment = 19,
    kCET_BaseUnderAttack = 20,
    kCET_FinalWave = 21,
    kCET_TooMuchScrap = 22,
    kCET_EmplacementNoRoom = 23,
    kCET_EmplacementNoScrap = 24,
    kCET_Num = 26,
};

// ChatterEmplacementType (the emplacements' kinds) lives in sim/game_enums.h:
// mech items name it too.

// The kinds of spawn event a chatter request names.
enum ChatterSpawnEventType : int32_t {
    kCSET_Any = -1,
    kCSET_AirRaid = 0,
    kCSET_ArtilleryStrike = 1,
    kCSET_FlyerRush = 2,
    kCSET_MeleeRush = 3,
    kCSET_SwarmerRush = 4,
    kCSET_SmokeAttack = 5,
    kCSET_Num = 6,
};

// The kinds of unit chatter lines are about (a team's unit type).
enum ChatterUnitType : int32_t {
    kCUT_Any = -1,
    kCUT_None = 0,
    kCUT_Player = 1,
    kCUT_Turret = 2,
    kCUT_Decoy = 3,
    kCUT_DefenseTarget = 4,
    kCUT_EnemyTurret = 5,
    kCUT_Enemy = 6,
    kCUT_StunableEnemy = 7,
    kCUT_Melee = 8,
    kCUT_Buffer = 9,
    kCUT_Suicide = 10,
    kCUT_Ranged = 11,
    kCUT_Grenadier = 12,
    kCUT_Sniper = 13,
    kCUT_Flying = 14,
    kCUT_Bomber = 15,
    kCUT_Swarmer = 16,
    kCUT_Tough = 17,
    kCUT_Spawner = 18,
    kCUT_Artillery = 19,
    kCUT_Boss = 20,
    kCUT_RedFlyer = 21,
    kCUT_RedSwarmer = 22,
    kCUT_TurretCrusher = 23,
    kCUT_Num = 24,
};

struct ChatterEvent {
    int32_t type = kCET_INVALID;
    EntityRef subject;
    // The second entity an event names (the target of an attack, the victim
    // of a kill), or none.
    EntityRef other;
    // The kind's value: the intensity level of a wave, an emplacement's
    // chatter type; 0 when the kind has none.
    int32_t value = 0;
};

// Where the manager reads how intense the current wave is (0 to 1): the
// mission rules' spawn manager fills it. Null: 0, no wave.
using ChatterIntensitySource = float (*)();
ChatterIntensitySource SetChatterIntensitySource(ChatterIntensitySource source);

class ChatterManager {
public:
    static constexpr uint32_t kMaxQueuedEvents = 10;
    // Wave intensities above these ratios are levels 2 and 1.
    static constexpr float kHighIntensity = 0.75f;
    static constexpr float kMediumIntensity = 0.35f;

    ChatterManager() = default;
    virtual ~ChatterManager() = default;
    ChatterManager(const ChatterManager&) = delete;
    ChatterManager& operator=(const ChatterManager&) = delete;

    // Checked first by every event: a disabled manager takes none.
    bool enabled = true;

    // Reads the mission's chatter table (kept; nothing reads it yet).
    virtual bool Load(const RsRefBase& chatterTable);
    // Speaks for the queued events; until speakers exist they are handled
    // at once.
    virtual void Tick(float dt);
    // Queues an event; false when disabled, busy speaking or full.
    virtual bool QueueEvent(int32_t type, Entity* subject, int32_t value);
    // A line is being spoken: events are refused meanwhile.
    virtual bool IsBusy() const { return false; }

    bool OnBaseUnderAttack(Entity* defenseTarget) { return QueueEvent(kCET_BaseUnderAttack, defenseTarget, 0); }
    bool OnBeginCalm() { return QueueEvent(kCET_BeginCalm, nullptr, 0); }
    // Level 2 above the high ratio, 1 above the medium one, else 0; nothing
    // while the source answers 0 or less.
    bool OnBeginEnemyWave(Entity* enemy);
    bool OnFinalWave(Entity* enemy) { return QueueEvent(kCET_FinalWave, enemy, 0); }
    bool OnNewEnemyEncounter(Entity* enemy) { return QueueEvent(kCET_NewEnemyEncounter, enemy, 0); }
    // A spawn event of type started: a request without speaker or target.
    bool QueueSpawnEvent(ChatterSpawnEventType type) { return QueueEvent(kCET_SpawnEvent, nullptr, int32_t(type)); }

    // ---- Combat's events.
    // Friendly fire taken (the victim speaks) and dealt (the attacker).
    bool OnFriendlyFire(Entity* victim) { return QueueEvent(kCET_FriendlyFire, victim, 0); }
    bool OnFriendlyFireHit(Entity* attacker) { return QueueEvent(kCET_FriendlyFireHit, attacker, 0); }
    bool OnUnderAttack(Entity* victim) { return QueueEvent(kCET_UnderAttack, victim, 0); }
    bool OnKilled(Entity* killer, Entity* victim) { return QueuePairEvent(kCET_Killed, killer, victim, 0); }
    // speaker attacks target with a weapon of chatterType; both need a voice
    // (CoVoiceBase), else false.
    bool OnAttacking(Entity* speaker, Entity* target, int32_t chatterType);
    bool OnReload(Entity* speaker) { return QueueEvent(kCET_Reload, speaker, 0); }
    // An emplacement of type killed other: false while the manager takes no
    // event; true, queueing nothing, without another entity.
    bool OnEmplacementKill(Entity* emplacement, Entity* other, ChatterEmplacementType type);
    // QueueEvent naming a second entity.
    bool QueuePairEvent(int32_t type, Entity* subject, Entity* other, int32_t value);

    // Forgets the queued events untold, with their entity references: a game
    // ends with some queued after the last tick that spoke.
    void DropQueued() { m_queue.Clear(); }

    const Array<ChatterEvent>& Queued() const { return m_queue; }
    uint32_t HandledCount() const { return m_handled; }
    const RsRefBase& Table() const { return m_table; }

private:
    RsRefBase m_table;
    Array<ChatterEvent> m_queue;
    uint32_t m_handled = 0;
};

}  // namespace Yx
