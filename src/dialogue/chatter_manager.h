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
#include "dialogue/chatter/data/chatter.h"
#include "sim/game_enums.h"

namespace Yx {

class Entity;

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

    // Loads the mission's chatter table (blocking) and reports what it
    // holds; false without one or when it does not load.
    virtual bool Load(const ChatterRef& chatterTable);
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
    const ChatterRef& Table() const { return m_table; }

private:
    ChatterRef m_table;
    Array<ChatterEvent> m_queue;
    uint32_t m_handled = 0;
};

}  // namespace Yx
