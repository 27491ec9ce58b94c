// ChatterManager: the battle chatter of a mission, embedded in the mission
// rules. Gameplay reports battle events through one notifier per event kind
// (an attack, a reload, a new wave, the base under attack ...); each records
// the event in one of three pending tiers (routine, important, urgent).
// Every tenth tick the manager tries one pending event: it scores the lines
// of that event kind from the mission's chatter table against the event's
// parameters, picks one of the best at random, chooses who speaks it and
// has that entity's voice say it (or, for a line without voice, shows its
// name on the local HUD).
//
// Lock-step: events come only from the Game world's tick, in its order;
// every draw comes from SimRandom() in a fixed order (the permutation row,
// each filter rule that scores, the tie pick, the marine pick), and "has
// voice" and speaker availability read data loaded alike on every peer.
// Only the sound and the missing-line text are local.
//
// The facts of the mission rules the manager reads (players, pilots' heads,
// unit types, the commander, the spawn manager's state, the HUD) come
// through ChatterFacts, which the rules fill at start-up.
//
// Ownership: owned by the mission rules; records hold counted handles of
// their entities. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "dialogue/chatter/data/chatter.h"
#include "dialogue/line_codes/line_code.h"
#include "object/entity/entity_ref.h"
#include "sim/game_enums.h"

namespace Yx {

class ChatterManager;
class Entity;

// What the manager reads of the mission rules above it. The defaults answer
// none: no wave, no players, no commander, no team or pilot, no HUD; the
// tick is the Game world's.
class ChatterFacts {
public:
    static constexpr uint32_t kMaxPlayers = 4;

    virtual ~ChatterFacts() = default;
    // The spawn manager's normalised wave intensity (0 to 1).
    virtual float WaveIntensity() const { return 0.0f; }
    // The spawn manager is in its state 6 (every wave survived) or 7 (the
    // defense targets were destroyed).
    virtual bool MissionOver() const { return false; }
    // The mission type the mission script set (game.SetMissionType), -1.
    virtual int32_t MissionType() const { return -1; }
    // entity's CoOxilTeam unit type; false without that component.
    virtual bool UnitType(const Entity& entity, int32_t& type) const { return false; }
    // entity's CoMech pilot head type; false without a mech.
    virtual bool PilotHeadType(const Entity& entity, int32_t& head) const { return false; }
    // The entities of the mission rules' player list that resolve, in slot
    // order (at most kMaxPlayers); their count.
    virtual uint32_t Players(Entity* (&players)[kMaxPlayers]) const { return 0; }
    // The mission's commander entity, or null.
    virtual Entity* Commander() const { return nullptr; }
    // The Game world's current tick number.
    virtual int32_t CurrentTick() const;
    // The local mission HUD's missing-line text for seconds (presentation).
    virtual void ShowMissingLine(const char* text, float seconds) const {}
    // The current session's mission rules' manager (the script functions
    // reach it here); null without a session or mission rules.
    virtual ChatterManager* MissionChatter() const { return nullptr; }
    // The determinism trace of the Game world.
    virtual bool Traced() const { return false; }
    virtual void Trace(const char* text) const {}
};
// Installs facts (null: the defaults); answers the previous ones.
ChatterFacts* SetChatterFacts(ChatterFacts* facts);
const ChatterFacts& GetChatterFacts();

// One recorded event.
struct ChatterEventRecord {
    static constexpr uint32_t kSlots = 3;
    int32_t type = kCET_INVALID;
    EntityRef subject;
    EntityRef other;
    // The line must be spoken by the subject.
    bool speakerIsSubject = false;
    ChatterFilterSlot params[kSlots];
};

// One line of the loaded table as the manager keeps it.
struct ChatterCandidate {
    int32_t eventType = kCET_INVALID;
    LineCode lineCode;
    int32_t speaker = -1;
    int32_t priority = 0;
    bool reaction = false;
    ChatterFilterSlot filters[ChatterLine::kFilterSlots];
    int32_t lastSaidTick = 0;
};

class ChatterManager {
public:
    static constexpr uint32_t kTiers = 3;
    static constexpr uint32_t kTierSize = 10;
    static constexpr uint32_t kMaxTies = 25;
    static constexpr int32_t kSpeakingTicks = 105;
    static constexpr int32_t kTicksPerSecond = 30;
    static constexpr int32_t kIdleTier = 3;
    // Wave intensities above these ratios are the high and medium levels.
    static constexpr float kHighIntensity = 0.75f;
    static constexpr float kMediumIntensity = 0.35f;
    // The score ranges of a parameter that matches any value, nearly and
    // exactly.
    static constexpr float kAnyLo = 0.5f, kAnyHi = 1.0f;
    static constexpr float kNearLo = 0.75f, kNearHi = 1.25f;
    static constexpr float kExactLo = 1.0f, kExactHi = 1.5f;
    static const uint8_t kPermutations[4][kTierSize];

    ChatterManager();
    virtual ~ChatterManager() = default;
    ChatterManager(const ChatterManager&) = delete;
    ChatterManager& operator=(const ChatterManager&) = delete;

    // Copies the table's lines into the candidate lists and sets the delays
    // (blocking load); without a table the manager stays as it was. False
    // then.
    virtual bool LoadTable(const ChatterRef& table);
    // One Game-world tick (the rules call it in their combat phase while
    // enabled); dt is not read: everything counts ticks.
    virtual void Tick(float dt);

    // ---- Notifiers. Each answers false when refused (the event type is
    // still in its delay, or its tier holds ten records), true when recorded
    // or when the notifier records nothing for these arguments.
    bool OnAttacking(Entity* attacker, Entity* target, int32_t weaponType) {
        return QueuePairEvent(kCET_Attacking, attacker, target, weaponType);
    }
    bool OnUnderAttack(Entity* victim, Entity* attacker) {
        return QueuePairEvent(kCET_UnderAttack, victim, attacker, 0);
    }
    bool OnFailure(Entity* player, int32_t theater) { return QueuePairEvent(kCET_Failure, player, nullptr, theater); }
    bool OnPlayerDown(Entity* player, Entity* other) { return QueuePairEvent(kCET_PlayerDown, player, other, 0); }
    // Not delay-gated.
    bool OnReload(Entity* entity) { return QueuePairEvent(kCET_Reload, entity, nullptr, 0); }
    bool OnEmplacementThrown(Entity* entity, int32_t emplacementType) {
        return QueuePairEvent(kCET_EmplacementThrown, entity, nullptr, emplacementType);
    }
    // The level follows the wave intensity; nothing while it is 0 or less.
    bool OnBeginEnemyWave(Entity* enemy) { return QueuePairEvent(kCET_BeginEnemyWave, enemy, nullptr, 0); }
    bool OnTurretDestroyed(Entity* turret, Entity* destroyer, int32_t emplacementType) {
        return QueuePairEvent(kCET_TurretDestroyed, turret, destroyer, emplacementType);
    }
    bool OnSpawnEvent(int32_t spawnEventType) {
        return QueuePairEvent(kCET_SpawnEvent, nullptr, nullptr, spawnEventType);
    }
    bool QueueSpawnEvent(ChatterSpawnEventType type) { return OnSpawnEvent(int32_t(type)); }
    bool OnBeginCalm() { return QueuePairEvent(kCET_BeginCalm, nullptr, nullptr, 0); }
    bool OnIdle(Entity* player) { return QueuePairEvent(kCET_Idle, player, nullptr, 0); }
    bool OnFriendlyFire(Entity* shooter, Entity* victim, int32_t weaponType) {
        return QueuePairEvent(kCET_FriendlyFire, shooter, victim, weaponType);
    }
    bool OnFriendlyFireHit(Entity* victim, Entity* shooter, int32_t weaponType) {
        return QueuePairEvent(kCET_FriendlyFireHit, victim, shooter, weaponType);
    }
    bool OnLowHealth(Entity* player) { return QueuePairEvent(kCET_LowHealth, player, nullptr, 0); }
    bool OnBossEncounter(Entity* player, int32_t theater) {
        return QueuePairEvent(kCET_BossEncounter, player, nullptr, theater);
    }
    bool OnKilled(Entity* killer, Entity* victim) { return QueuePairEvent(kCET_Killed, killer, victim, 0); }
    bool OnNewEnemyEncounter(Entity* enemy) { return QueuePairEvent(kCET_NewEnemyEncounter, enemy, nullptr, 0); }
    bool OnBaseUnderAttack(Entity* defenseTarget) {
        return QueuePairEvent(kCET_BaseUnderAttack, defenseTarget, nullptr, 0);
    }
    bool OnFinalWave(Entity* enemy) { return QueuePairEvent(kCET_FinalWave, enemy, nullptr, 0); }
    bool OnTooMuchScrap(Entity* player) { return QueuePairEvent(kCET_TooMuchScrap, player, nullptr, 0); }
    bool OnEmplacementNoRoom(Entity* player) { return QueuePairEvent(kCET_EmplacementNoRoom, player, nullptr, 0); }
    bool OnEmplacementNoScrap(Entity* player) {
        return QueuePairEvent(kCET_EmplacementNoScrap, player, nullptr, 0);
    }
    // The notifier of type with its arguments: the first and second entity
    // and the kind's value (weapon, emplacement, theater or spawn-event
    // type). Types no notifier raises are refused.
    bool QueueEvent(int32_t type, Entity* first, int32_t value) { return QueuePairEvent(type, first, nullptr, value); }
    virtual bool QueuePairEvent(int32_t type, Entity* first, Entity* second, int32_t value);

    // ---- The evaluation's steps.
    // Tries to say a line for record at tier; true when one was chosen and
    // its speaker found.
    bool TrySay(const ChatterEventRecord& record, int32_t tier);
    // Empties the pending tiers (the records' entity references stay until
    // a record is next written).
    void ClearPendingEvents();
    // Removes the first queued urgent record.
    void PopQueue();
    // Seven flags indexed by ChatterEventSpeaker.
    void GetAvailableSpeakers(bool (&available)[kCES_Num]) const;
    bool SpeakerFitsSubject(const Entity& subject, const ChatterCandidate& candidate) const;
    // A player entity whose pilot has head type head and whose voice is not
    // speaking, drawn at random; null when none.
    Entity* PickMarineSpeaker(int32_t head) const;
    void AddCandidate(int32_t eventType, const ChatterLine& line);
    // The score a rule adds for event value v against line value l of kind
    // (drawing one value unless it rejects); -1 rejects.
    static float ParameterScore(int32_t kind, int32_t v, int32_t l, const bool (&available)[kCES_Num]);

    // ---- Observation.
    uint32_t PendingCount(uint32_t tier) const { return tier < kTiers ? pendingCount[tier] : 0; }
    const ChatterEventRecord& Pending(uint32_t tier, uint32_t index) const { return pending[tier][index]; }
    // The pending records of type in all tiers.
    uint32_t CountPending(int32_t type) const;
    const Array<ChatterEventRecord>& Queue() const { return m_queue; }
    const Array<ChatterCandidate>& Candidates(int32_t eventType) const { return m_candidates[eventType]; }
    const ChatterCandidate* Current() const { return m_hasCurrent ? &m_current : nullptr; }
    // Forgets the pending and queued records with their entity references: a
    // game ends with some recorded after the last evaluation.
    void DropQueued();

    // ---- Fields (read by the rules and the tests).
    bool enabled = true;
    float evaluationInterval = 0.3f;
    int32_t evaluationCountdown = 10;
    int32_t repeatInterval = 1350;
    float eventDelay[kCET_Num];
    int32_t eventCountdown[kCET_Num];
    int32_t speakingCountdown = 0;
    int32_t currentTier = kIdleTier;
    uint32_t pendingCount[kTiers] = {};
    ChatterEventRecord pending[kTiers][kTierSize];

private:
    // Writes the next free record of tier; false when the tier is full.
    bool Record(uint32_t tier, int32_t type, Entity* subject, Entity* other, bool speakerIsSubject,
                const ChatterFilterSlot* params, uint32_t paramCount);
    void TryTier(uint32_t tier);
    void TraceText(const char* format, ...) const;

    ChatterCandidate m_current;
    bool m_hasCurrent = false;
    Array<ChatterEventRecord> m_queue;
    Array<ChatterCandidate> m_candidates[kCET_Num];
};

// Delay seconds as countdown ticks: seconds x 30 in single precision,
// clamped to [0, 2^31 - 1] before the truncation (NaN: 0).
int32_t ChatterDelayTicks(float seconds);

}  // namespace Yx
