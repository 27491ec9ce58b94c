// What the rules and combat ask of each other across the library order.
//
// RulesDamageable: the rules (the spawn manager, the mission rules, the
// rules' script functions) read and write an entity's damageable, which
// lives in game/combat above the rules; combat installs the implementation
// at start-up. Until then no entity has a damageable: every query answers
// none and every write does nothing.
//
// MissionRulesServices: what combat uses of the mission rules (the enemy
// health scale, the icon switch, the chatter queue, the experience award,
// the global decoys, the live-enemy count). The mission rules install it
// while they are the current rules; until then the current rules are not
// the mission rules and every answer is the base rules' (no scale, no
// chatter, nothing awarded or counted).
//
// The friendly-fire switch belongs to the current game: false when a game
// starts (GameRules::StartGame clears it), set only by the script function.
//
// Threading: main thread only, inside the Game tick; the slots do not own
// what they hold.
#pragma once
#include <cstdint>

#include "object/entity/entity_handle.h"

namespace Yx {

class ChatterManager;
class Entity;

// One impact on a watched damageable as the rules hear it: who caused it
// (the damage record's source), the damage applied and its DamageTypes value.
struct RulesDamageRecord {
    EntityHandle source = kNoEntity;
    float amount = 0.0f;
    int32_t damageType = 0;
};

// What a rules object that watches a damageable implements (the mission
// notifications); combat tells it once per impact, after the damageable has
// applied it. Not owned by the damageable.
class RulesDamageListener {
public:
    virtual ~RulesDamageListener() = default;
    // damaged: the entity whose damageable took the impact.
    virtual void OnRulesDamage(const RulesDamageRecord& record, Entity& damaged) = 0;
};

class RulesDamageable {
public:
    virtual ~RulesDamageable() = default;
    virtual bool HasDamageable(const Entity& entity) const { return false; }
    virtual float GetHealth(const Entity& entity) const { return 0.0f; }
    virtual void SetHealth(Entity& entity, float health) {}
    virtual float GetMaxHealth(const Entity& entity) const { return 0.0f; }
    // Invulnerable while the count is above 0.
    virtual int32_t GetInvulnerableCount(const Entity& entity) const { return 0; }
    virtual void SetInvulnerableCount(Entity& entity, int32_t count) {}
    virtual bool IsOffLimits(const Entity& entity) const { return false; }
    virtual void SetOffLimits(Entity& entity, bool offLimits) {}
    virtual bool IsAnnotated(const Entity& entity) const { return false; }
    virtual void SetAnnotated(Entity& entity, bool annotated) {}
    // The rules count the entity as a live enemy.
    virtual bool IsCountedByRules(const Entity& entity) const { return false; }
    virtual void SetCountedByRules(Entity& entity, bool counted) {}
    virtual bool IsDead(const Entity& entity) const { return false; }
    // The damageable's kill (a DamageTypes value; killer may be null).
    virtual void Kill(Entity& entity, int32_t damageType, Entity* killer) {}
    // Adds listener to entity's damageable listeners; false (nothing added)
    // without a damageable. Removing one that is not listed does nothing.
    virtual bool AddDamageListener(Entity& entity, RulesDamageListener& listener) { return false; }
    virtual void RemoveDamageListener(Entity& entity, RulesDamageListener& listener) {}
};

RulesDamageable& GetRulesDamageable();
RulesDamageable* SetRulesDamageable(RulesDamageable* damageable);

class MissionRulesServices {
public:
    virtual ~MissionRulesServices() = default;
    // The current rules are the mission rules.
    virtual bool IsMissionRules() const { return false; }
    // The global enemy health scale (0: none).
    virtual float EnemyHealthScale() const { return 0.0f; }
    virtual float StunDurationMultiplier() const { return 1.0f; }
    // The mission's entity icons are shown.
    virtual bool AnnotationsEnabled() const { return false; }
    // The mission's battle chatter, or null.
    virtual ChatterManager* Chatter() { return nullptr; }
    // Every player of the session in the playing state receives xp.
    virtual void AwardExperience(uint32_t xp) {}
    // A killed enemy's reward, shared out among the session's players.
    virtual void ShareReward(uint32_t amount) {}
    // Appends entity's handle to the global decoys.
    virtual void AddGlobalDecoy(Entity& entity) {}
    // An entity the rules counted died: the live-enemy count goes down (the
    // spawn manager hears of it; the all-clear plays at 0).
    virtual void OnCountedEnemyDied(Entity& entity) {}
};

MissionRulesServices& GetMissionRulesServices();
MissionRulesServices* SetMissionRulesServices(MissionRulesServices* services);

// The game session's awards for a kill, which the mission rules hand on:
// experience for every human player and a reward shared out among the
// players (the session sits above the rules). Null: nothing is awarded.
struct SessionAwardHooks {
    void (*awardKillXP)(uint32_t xp) = nullptr;
    void (*shareReward)(uint32_t amount) = nullptr;
};
// Answers the previous hooks.
SessionAwardHooks SetSessionAwardHooks(const SessionAwardHooks& hooks);
const SessionAwardHooks& GetSessionAwardHooks();

bool IsFriendlyFireAllowed();
void SetFriendlyFireAllowed(bool allowed);
// The weapons' random-damage debug mode: state of the current game, false
// when a game starts, switched only from a lock-step input.
bool IsRandomDamageModeOn();
void SetRandomDamageModeOn(bool on);

}  // namespace Yx
