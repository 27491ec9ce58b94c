// PlayTally: what the game's own notifications tell of a play (shots,
// hits, kills, pickups, spawns, hurts, acts and spawn events).
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "game/buffs/buff.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_messages.h"
#include "game/combat/damage_info.h"
#include "game/components/co_resource.h"
#include "game/components/co_shepherd.h"
#include "game/rules/shift_story.h"
#include "game/rules/spawn_event.h"
#include "game/rules/team_entity_list.h"
#include "game/rules/vantor_rules.h"
#include "missionrun/mission_run_internal.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/reflection/rtti_type.h"
#include "sim/game_enums.h"
#include "sim/world_type.h"

namespace Yx::missionrun {

namespace {

// The kind of weapon a kill is credited to: the source's weapon category
// (the one the players' kill statistics count by), else the source's
// prototype, else the killer's; "none" for a death nobody dealt (a kill by
// script).
std::string WeaponKind(const Entity* killer, const Entity* source) {
    static constexpr const char* kCategories[] = {"none",        "MachineGun",      "Shotgun",
                                                  "SniperRifle", "GrenadeLauncher", "ArtilleryCannon",
                                                  "Broadcaster", "Emplacement",     "General"};
    if (killer == nullptr)
        return "none";
    OxilTeamInfo team;
    if (source != nullptr && GetCombatGameplay().GetOxilTeam(*source, team) && team.weaponCategory > 0 &&
        size_t(team.weaponCategory) < std::size(kCategories))
        return kCategories[team.weaponCategory];
    return (source != nullptr ? source : killer)->GetPrototypeName().CStr();
}

}  // namespace

void PlayTally::Install(GameRules& rules) {
    m_rules = &rules;
    s_tally = this;
    m_previous = SetMessageTraceHook(&OnMessage);
}

void PlayTally::Remove() {
    if (s_tally != this)
        return;
    SetMessageTraceHook(m_previous);
    s_tally = nullptr;
    m_rules = nullptr;
}

void PlayTally::AfterTick(uint32_t tick, const SpawnManager& spawns) {
    // A weapon's hits of this tick that no shot of its followed: its
    // last shot's ricochets or late rays.
    for (const EntityHandle weapon : m_rayHits)
        if (const auto last = m_weaponShots.find(weapon); last != m_weaponShots.end())
            CountHit(last->second.id);
    m_rayHits.clear();
    m_tick = tick;
    // The shift story's acts as the mission script advances it.
    if (const auto* rules = RTTICast<VantorRules>(m_rules); rules != nullptr && rules->shiftStoryAct != m_act) {
        m_act = rules->shiftStoryAct;
        const ShiftStory* story = rules->RunningShiftStory();
        if (story != nullptr && m_act >= 0)
            m_report.events.push_back(At() + " act " + std::to_string(m_act + 1) + " of " +
                                      std::to_string(story->ActCount()) + " begins" +
                                      (rules->IsLastShiftStoryAct() ? " (the last)" : ""));
    }
    if (const TeamEntityList* hostile = m_rules != nullptr ? m_rules->GetTeamList(kTEAM_Hostile) : nullptr) {
        for (Entity* entity : hostile->Entities()) {
            CoDamageable* damageable = CoDamageable::Of(entity);
            if (damageable == nullptr || !m_seen.insert(entity->Handle()).second)
                continue;
            damageable->AddListener(this);
            ++m_report.spawned;
            m_report.events.push_back(At() + " spawned " + entity->GetPrototypeName().CStr());
        }
    }
    for (const SpawnManager::DefenseTarget& target : spawns.defenseTargets) {
        Entity* entity = target.entity.Peek();
        CoDamageable* damageable = CoDamageable::Of(entity);
        if (damageable != nullptr && m_targets.emplace(entity->Handle(), 0.0f).second)
            damageable->AddListener(this);
    }
    // The players' mechs, listened to for what hurts them.
    for (uint32_t i = 0; m_rules != nullptr && i < m_rules->PlayerCount(); ++i) {
        Entity* player = m_rules->GetPlayerEntity(int32_t(i));
        CoDamageable* damageable = CoDamageable::Of(player);
        if (damageable != nullptr && m_players.insert(player->Handle()).second)
            damageable->AddListener(this);
    }
    // The spawn manager's events as they begin and end.
    const SpawnEvent* event = spawns.CurrentEvent();
    if (event != m_event) {
        if (m_event != nullptr)
            m_report.events.push_back(At() + " spawn event " + m_eventName + " ends");
        m_eventName = event != nullptr ? event->GetType().CStr() : "";
        if (event != nullptr)
            m_report.events.push_back(At() + " spawn event " + m_eventName + " begins");
        m_event = event;
    }
    if (tick % kSurveyInterval == 0)
        Survey();
    m_tick = tick + 1;
}

void PlayTally::OnDamaged(const ImpactResult& result, Entity& damaged) {
    if (!(result.damageApplied > 0.0f))
        return;
    int32_t player = -1;
    const Entity* attacker = result.attacker.Peek();
    const bool byPlayer =
        attacker != nullptr && m_rules != nullptr && m_rules->GetPlayerIndex(player, attacker) && player >= 0;
    const auto target = m_targets.find(damaged.Handle());
    if (!byPlayer && (target != m_targets.end() || m_players.count(damaged.Handle()) != 0))
        Hurt(result, damaged);
    if (target != m_targets.end()) {
        // What the target had left to lose: a hit past its end counts
        // only as far as the end.
        const CoDamageable* damageable = CoDamageable::Of(&damaged);
        const float room = damageable != nullptr ? damageable->GetMaxHealth() - target->second : 0.0f;
        target->second += std::clamp(result.damageApplied, 0.0f, std::max(room, 0.0f));
        m_report.hqDamage = 0;
        for (const auto& [handle, taken] : m_targets)
            m_report.hqDamage += uint32_t(std::lround(taken));
        return;
    }
    if (byPlayer && m_players.count(damaged.Handle()) == 0)
        PlayerHit(result);
}

void PlayTally::PlayerHit(const ImpactResult& result) {
    const Entity* source = result.source.Peek();
    if (source == nullptr)
        return;
    const EntityHandle handle = source->Handle();
    if (const auto shot = m_projectileShots.find(handle); shot != m_projectileShots.end()) {
        CountHit(shot->second);
        return;
    }
    const auto last = m_weaponShots.find(handle);
    if (last != m_weaponShots.end() && last->second.tick == m_tick)
        CountHit(last->second.id);
    else
        m_rayHits.insert(handle);
}

void PlayTally::PlayerShot(const FiredWeaponMessage& message) {
    const uint32_t id = ++m_report.shots;
    const Entity* weapon = message.weapon.Peek();
    if (const Entity* projectile = message.projectile.Peek())
        m_projectileShots[projectile->Handle()] = id;
    if (weapon == nullptr)
        return;
    m_weaponShots[weapon->Handle()] = Shot{id, m_tick};
    if (m_rayHits.erase(weapon->Handle()) != 0)
        CountHit(id);
}

void PlayTally::CountHit(uint32_t shot) {
    if (m_hitShots.insert(shot).second)
        ++m_report.hits;
}

void PlayTally::Hurt(const ImpactResult& result, const Entity& damaged) {
    const Entity* source = result.source.Peek();
    const Entity* attacker = result.attacker.Peek();
    const std::string line = " hurt " + std::string(damaged.GetPrototypeName().CStr()) + " by " +
                             (source != nullptr ? source->GetPrototypeName().CStr() : "-") + " of " +
                             (attacker != nullptr ? attacker->GetPrototypeName().CStr() : "-");
    if (m_hurts.insert(line).second)
        m_report.events.push_back(At() + line);
}

void PlayTally::Survey() {
    const EntityWorld* world = EntityWorld::Get(WORLD_Game);
    for (uint32_t i = 0; world != nullptr && i < world->EntityCount(); ++i) {
        const Entity* entity = world->EntityAt(i);
        if (entity == nullptr || entity->IsDestroyed() || m_surveyed.count(entity->Handle()) != 0)
            continue;
        if (entity->GetComponent<CoEmplacement>() != nullptr) {
            m_surveyed.insert(entity->Handle());
            m_report.events.push_back(At() + " emplacement " + entity->GetPrototypeName().CStr() + " stands");
        } else if (const CoShepherd* flock = CoShepherd::Find(entity); flock != nullptr && !flock->Agents().IsEmpty()) {
            m_surveyed.insert(entity->Handle());
            m_report.events.push_back(At() + " flock " + entity->GetPrototypeName().CStr() + " flies with " +
                                      std::to_string(flock->Agents().Count()) + " agents");
        }
    }
}

void PlayTally::OnMessage(const Message& message, const RTTIObject& recipient) {
    PlayTally* tally = s_tally;
    if (tally == nullptr)
        return;
    tally->m_previous(message, recipient);
    const Entity* entity = RTTICast<Entity>(&recipient);
    if (entity != nullptr && entity->GetWorld() == EntityWorld::Get(WORLD_Game))
        tally->Seen(message, *entity);
}

void PlayTally::Seen(const Message& message, const Entity& entity) {
    if (message.IsA(FiredWeaponMessage::StaticType())) {
        // Sent to the weapon's holder: the players' shots and the
        // enemies'; an enemy kind's first projectile once.
        int32_t player = -1;
        if (m_rules != nullptr && m_rules->GetPlayerIndex(player, &entity) && player >= 0) {
            PlayerShot(static_cast<const FiredWeaponMessage&>(message));
        } else if (entity.GetTeamIndex() == kTEAM_Hostile) {
            ++m_report.enemyShots;
            const Entity* projectile = static_cast<const FiredWeaponMessage&>(message).projectile.Peek();
            if (projectile != nullptr && m_projectileKinds.insert(entity.GetPrototypeName().CStr()).second)
                m_report.events.push_back(At() + " " + entity.GetPrototypeName().CStr() + " fires " +
                                          projectile->GetPrototypeName().CStr());
        }
        return;
    }
    if (message.IsA(EntityWasBuffedMessage::StaticType())) {
        // A buff on the players' side, from an enemy: once per buff
        // and target kind.
        const Buff* buff = static_cast<const EntityWasBuffedMessage&>(message).buff;
        const Entity* instigator = buff != nullptr ? buff->instigator.Peek() : nullptr;
        if (instigator == nullptr || instigator->GetTeamIndex() != kTEAM_Hostile)
            return;
        const std::string line = " buff " + std::string(buff->buffID.CStr()) + " on " +
                                 entity.GetPrototypeName().CStr() + " from " + instigator->GetPrototypeName().CStr();
        if (m_buffs.insert(line).second)
            m_report.events.push_back(At() + line);
        return;
    }
    if (!message.IsA(KilledMessage::StaticType()))
        return;
    if (const CoResource* resource = CoResource::Of(&entity)) {
        // A pickup goes with a killed message once collected (one
        // collected on its own death is collected as it hears it).
        const auto& killed = static_cast<const KilledMessage&>(message);
        if ((resource->IsCollected() || (resource->pickupOnDie && killed.killer.Peek() != nullptr)) &&
            m_collected.insert(entity.Handle()).second)
            ++m_report.pickups;
        return;
    }
    // A death of the hostile team (the message comes after the
    // damageable is dead, once).
    const CoDamageable* damageable = CoDamageable::Of(&entity);
    if (damageable == nullptr || !damageable->dead || entity.GetTeamIndex() != kTEAM_Hostile ||
        !m_dead.insert(entity.Handle()).second)
        return;
    const std::string kind = WeaponKind(damageable->lastAttacker.Peek(), damageable->lastSource.Peek());
    ++m_report.died;
    ++m_report.kills[kind];
    m_report.events.push_back(At() + " died " + entity.GetPrototypeName().CStr() + " by " + kind);
}

}  // namespace Yx::missionrun
