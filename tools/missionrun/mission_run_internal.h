// What the mission run's source files share (not for other files): the
// tally of what the game tells of a play, and the end state's reading.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "game/combat/damageable_listener.h"
#include "missionrun/mission_run.h"
#include "object/entity/entity_handle.h"
#include "object/entity/message.h"

namespace Yx {

class Entity;
class FiredWeaponMessage;
class GameRules;
class RTTIObject;
class SpawnEvent;
class SpawnManager;

namespace test {
class RecordingGameProfile;
}

namespace missionrun {

// What the game's own notifications tell of a play, as they happen: the
// messages the game delivers (seen through the message hook before their
// recipient handles them), the impacts on the enemies and the defense
// targets (as a listener of their damageables) and the enemies as they join
// the hostile team. It only watches: nothing of it reaches the Game world.
class PlayTally : public DamageableListener {
public:
    explicit PlayTally(MissionRunReport& report) : m_report(report) {}
    ~PlayTally() override { Remove(); }
    PlayTally(const PlayTally&) = delete;
    PlayTally& operator=(const PlayTally&) = delete;

    // After the game started (its sync manager has installed its hook,
    // which this one calls on).
    void Install(GameRules& rules);
    // Before the game ends (the damageables it listens to go with the
    // game's entities, which outlive nothing of it).
    void Remove();

    // After each tick: the enemies that joined the hostile team and the
    // defense targets, listened to from then on.
    void AfterTick(uint32_t tick, const SpawnManager& spawns);

    void OnDamaged(const ImpactResult& result, Entity& damaged) override;

private:
    // Ticks between two looks over the Game world's entities.
    static constexpr uint32_t kSurveyInterval = 30;

    std::string At() const { return "tick " + std::to_string(m_tick); }

    // A player's hit counts once for the shot it came from, so a shot that
    // strikes several enemies (a splash, a ray through a crowd, ricochets)
    // is one hit: a projectile's hit is its shot's; a weapon's own (its
    // ray, its splash) is the weapon's shot of this tick, whose message
    // comes after its rays strike, else its last one. A hit of no counted
    // shot (an emplacement's, a death's blast) counts nothing.
    void PlayerHit(const ImpactResult& result);

    // A player's shot: the weapon's hits this tick before it are its.
    void PlayerShot(const FiredWeaponMessage& message);

    void CountHit(uint32_t shot);

    // The first damage of each kind to a defense target or a player's mech
    // that no player dealt: what delivered it (a projectile, an explosion's
    // entity, a buff's bearer) and who is credited.
    void Hurt(const ImpactResult& result, const Entity& damaged);

    // The emplacements placed and the flocks flying (once each, a flock
    // once it has agents), found by a look over the Game world's entities.
    void Survey();

    static void OnMessage(const Message& message, const RTTIObject& recipient);

    void Seen(const Message& message, const Entity& entity);

    static inline PlayTally* s_tally = nullptr;
    MissionRunReport& m_report;
    GameRules* m_rules = nullptr;
    MessageTraceHook m_previous = nullptr;
    // The tick running (the one after the last AfterTick's).
    uint32_t m_tick = 0;
    std::set<EntityHandle> m_seen;
    std::set<EntityHandle> m_dead;
    std::set<EntityHandle> m_collected;
    std::set<EntityHandle> m_surveyed;
    const SpawnEvent* m_event = nullptr;
    std::string m_eventName;
    int32_t m_act = -1;
    std::set<std::string> m_projectileKinds;
    std::set<std::string> m_buffs;
    std::set<std::string> m_hurts;
    std::set<EntityHandle> m_players;
    // The defense targets listened to, with the damage each took.
    std::map<EntityHandle, float> m_targets;
    // The players' shots by number (from 1): each weapon's last, each
    // projectile's, those that hit, and the weapons whose hits of this tick
    // wait for their shot.
    struct Shot {
        uint32_t id = 0;
        uint32_t tick = 0;
    };
    std::map<EntityHandle, Shot> m_weaponShots;
    std::map<EntityHandle, uint32_t> m_projectileShots;
    std::set<uint32_t> m_hitShots;
    std::set<EntityHandle> m_rayHits;
};

// The local player's statistics, progress and war chest at the end of a
// play (before the game is left, which empties the statistics).
void ReadEndState(test::GameWorldRunnerCore& runner, test::RecordingGameProfile& profile, uint32_t creditsBefore,
                  MissionRunReport& report);

}  // namespace missionrun

}  // namespace Yx
