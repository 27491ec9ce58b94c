#include "missionrun/mission_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "animation/skeleton_pass.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "cutscene/commands/game_cutscene_services.h"
#include "cutscene/cutscene_manager.h"
#include "game/buffs/buff.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_messages.h"
#include "game/combat/damage_info.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/damageable_listener.h"
#include "game/components/co_resource.h"
#include "game/components/co_shepherd.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/player/camera_registry.h"
#include "game/rules/data/experience.h"
#include "game/rules/data/loot_lookup.h"
#include "game/rules/data/loot_table.h"
#include "dialogue/chatter_manager.h"
#include "dialogue/co_voice.h"
#include "dialogue/strings/game_stories.h"
#include "dialogue/strings/string_table_manager.h"
#include "game/rules/mission.h"
#include "game/rules/mission_data.h"
#include "game/rules/mission_outcome.h"
#include "game/rules/shift_story.h"
#include "game/rules/spawn_event.h"
#include "game/rules/spawn_wave_data.h"
#include "game/rules/stat_list.h"
#include "game/rules/team_entity_list.h"
#include "game/rules/test_sample_level_list.h"
#include "render/device/graphics_manager.h"
#include "render/scene/material_list.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/vantor_rules.h"
#include "navigation/navigation_system.h"
#include "net/setup_data.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/entity/messages.h"
#include "object/reflection/languages.h"
#include "object/reflection/rtti_type.h"
#include "object/script/lua_api.h"
#include "navigation/navigation_hooks.h"
#include "object/script/script_state.h"
#include "physics/character/physics_character_hooks.h"
#include "physics/components/physics_component_hooks.h"
#include "physics/world/collision_layers.h"
#include "profile/data/achievement_ids.h"
#include "profile/extended_oxil_profile_data.h"
#include "resources/files/file_system.h"
#include "resources/files/file_stream.h"
#include "resources/rs_pack_mount.h"
#include "sim/game_enums.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/input_recording.h"
#include "sim/world_type.h"
#include "ui/flash/flash_manager.h"
#include "world/hint_manager.h"
#include "world/tutorial_cards.h"

namespace Yx::missionrun {

namespace {

// The mission scripts' folder below the data root, and the packs the
// missions read: the game's records and the missions' levels (the
// end-to-end level and the sample level, the hangar mission's).
constexpr const char* kScriptFolder = "Data/Script/Missions";
constexpr const char* kRecordPack = "Win/Packs/Game.~p";
constexpr const char* kLevelPack = "Win/Packs/E2E.~p";
constexpr const char* kSampleLevelPack = "Win/Packs/Sample.~p";
// The art: meshes, rigs and the clips the units walk by.
constexpr const char* kArtPack = "Win/Packs/Art.~p";
// The sounds' records: the voice banks' line lengths time the voices' lines.
constexpr const char* kAudioPack = "Win/Packs/Audio.~p";

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A mission script whose functions also append "<script> <event> [name]"
// to the global list MissionRunLog (once per table: a script that runs
// another keeps the other's record). The functions are called through as
// they were; a script without a closing "return <table>" is kept as it is.
std::string Instrumented(const std::string& text, const std::string& script) {
    const size_t at = text.rfind("\nreturn ");
    if (at == std::string::npos)
        return text;
    const std::string table = text.substr(at + 8, text.find_first_of(" \r\n", at + 8) - at - 8);
    const std::string wrap =
        "\nMissionRunLog = MissionRunLog or {}\n"
        "if not rawget(" + table + ", 'logged') then\n"
        "    rawset(" + table + ", 'logged', true)\n"
        "    for _, key in ipairs({'MissionStart', 'SubMissionComplete', 'notificationCallBack'}) do\n"
        "        local f = rawget(" + table + ", key)\n"
        "        if f then\n"
        "            " + table + "[key] = function(self, a, b, c)\n"
        "                local what = key == 'notificationCallBack' and b or key\n"
        "                if key == 'SubMissionComplete' then what = what .. ' ' .. tostring(a) end\n"
        "                if key == 'notificationCallBack' and (type(c) == 'number' or type(c) == 'string') then what = what .. ' ' .. c end\n"
        "                MissionRunLog[#MissionRunLog + 1] = '" + script + " ' .. what\n"
        "                return f(self, a, b, c)\n"
        "            end\n"
        "        end\n"
        "    end\n"
        "end";
    return text.substr(0, at) + wrap + text.substr(at);
}

Name StatName(const char* text) { return Name::Intern(text, -1, kNAME_Keep); }

const char* MedalName(MissionMedalTypes medal) {
    switch (medal) {
        case kMMT_Bronze: return "kMMT_Bronze";
        case kMMT_Silver: return "kMMT_Silver";
        case kMMT_Gold: return "kMMT_Gold";
        default: return "kMMT_None";
    }
}

const char* PhaseName(int32_t phase) {
    switch (phase) {
        case VantorRules::kPhase_None: return "none";
        case VantorRules::kPhase_PreMission: return "pre-mission countdown";
        case VantorRules::kPhase_Combat: return "combat";
        case VantorRules::kPhase_Outcome: return "outcome";
        case VantorRules::kPhase_Results: return "results";
        case VantorRules::kPhase_Exit: return "exit";
        default: return "unknown";
    }
}

const char* SpawnStateName(int32_t state) {
    switch (state) {
        case SpawnManager::kState_OpeningCalm: return "opening calm";
        case SpawnManager::kState_PlacingClosets: return "placing closets";
        case SpawnManager::kState_Calm: return "calm";
        case SpawnManager::kState_WaveStart: return "wave start";
        case SpawnManager::kState_Spawning: return "spawning";
        case SpawnManager::kState_WaveEnd: return "wave end";
        case SpawnManager::kState_Victory: return "victory";
        case SpawnManager::kState_Defeat: return "defeat";
        default: return "unknown";
    }
}

// The mission HUD's calls among the recording doubles' calls from first on,
// as "tick T hud <call>"; a call that repeats the last one of its kind (the
// same function) changes nothing a player sees and is left out.
void ReportHudCalls(const std::vector<std::string>& calls, size_t& first, const std::string& at,
                    std::map<std::string, std::string>& shown, MissionRunReport& report) {
    for (; first < calls.size(); ++first) {
        const std::string& call = calls[first];
        const size_t scope = call.find("Hud::");
        if (scope == std::string::npos || (scope != 0 && call.compare(0, scope, "Oxil") != 0))
            continue;
        std::string what = call.substr(scope + 5);
        const std::string kind = what.substr(0, what.find(' '));
        // The timer as a player reads it: whole seconds left.
        float seconds = 0.0f;
        int paused = 0;
        if (kind == "SetMissionTimer" && std::sscanf(what.c_str(), "SetMissionTimer %f %d", &seconds, &paused) == 2)
            what = kind + " " + std::to_string(std::max(0, int(std::ceil(seconds)))) + "s" + (paused ? " paused" : "");
        std::string& last = shown[kind];
        if (last == what)
            continue;
        last = what;
        report.events.push_back(at + " hud " + what);
    }
}

// The Flash layer over a headless device, which a tutorial card needs to
// come up; made for --hud only, whose lines tell the card. Nothing calls
// the movies' script commands (no keys are pressed), and no pause service
// is installed, so a card holds nothing here.
class HeadlessFlash {
public:
    HeadlessFlash() {
        if (GraphicsManager::Get() == nullptr) {
            int32_t width = 1280, height = 720;
            m_graphics = GraphicsManager::Create(width, height, 0, nullptr) != nullptr;
        }
        FlashManager* flash = FlashManager::Create(nullptr);
        if (flash != nullptr && !flash->InitKit())
            FlashManager::Shutdown();
    }
    ~HeadlessFlash() {
        FlashManager::Shutdown();
        if (m_graphics)
            GraphicsManager::Destroy();
    }
    HeadlessFlash(const HeadlessFlash&) = delete;
    HeadlessFlash& operator=(const HeadlessFlash&) = delete;

private:
    bool m_graphics = false;
};

// What the local HUD is given by the tutorial cards and the hints, which
// reach it past the recording HUD's calls: "hud card <name> shown", "hud
// card <name> unpaused" and "hud card hidden" as the card changes, and
// "hud hint <line>" as a hint becomes current.
struct GuidanceShown {
    Name card;
    bool paused = false;
    const Hint* hint = nullptr;
    std::vector<vec3> route;

    void Report(const GameRules& rules, const std::string& at, MissionRunReport& report) {
        const TutorialCardManager& cards = rules.Cards();
        if (cards.CurrentCardName() != card || cards.IsPaused() != paused) {
            if (cards.CurrentCardName().IsEmpty())
                report.events.push_back(at + " hud card hidden");
            else
                report.events.push_back(at + " hud card " + cards.CurrentCardName().CStr() +
                                        (cards.IsPaused() ? " shown" : " unpaused"));
            card = cards.CurrentCardName();
            paused = cards.IsPaused();
        }
        const Hint* current = rules.Hints().CurrentHint();
        if (current != nullptr && current != hint) {
            const char* line = current->text.GetName();
            report.events.push_back(at + " hud hint " + (line != nullptr ? line : "-"));
        }
        hint = current;
        // The first player's route: its next waypoint and how many are left.
        Array<vec3> waypoints;
        if (const NavigationSystem* guide = rules.GetNavigationSystem())
            guide->GetPlayerWaypoints(0, waypoints);
        const std::vector<vec3> now(waypoints.begin(), waypoints.end());
        const auto same = [](const vec3& a, const vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
        if (now.size() != route.size() || !std::equal(now.begin(), now.end(), route.begin(), same)) {
            char line[96];
            if (now.empty())
                std::snprintf(line, sizeof line, " hud route none");
            else
                std::snprintf(line, sizeof line, " hud route next %.0f %.0f %.0f of %zu", double(now[0].x),
                              double(now[0].y), double(now[0].z), now.size());
            report.events.push_back(at + line);
            route = now;
        }
    }
};

std::string Joined(const std::vector<int32_t>& values) {
    std::string text;
    for (const int32_t value : values)
        text += (text.empty() ? "" : ",") + std::to_string(value);
    return text;
}

// The kind of weapon a kill is credited to: the source's weapon category
// (the one the players' kill statistics count by), else the source's
// prototype, else the killer's; "none" for a death nobody dealt (a kill by
// script).
std::string WeaponKind(const Entity* killer, const Entity* source) {
    static constexpr const char* kCategories[] = {"none",           "MachineGun",      "Shotgun",
                                                  "SniperRifle",    "GrenadeLauncher", "ArtilleryCannon",
                                                  "Broadcaster",    "Emplacement",     "General"};
    if (killer == nullptr)
        return "none";
    OxilTeamInfo team;
    if (source != nullptr && GetCombatGameplay().GetOxilTeam(*source, team) && team.weaponCategory > 0 &&
        size_t(team.weaponCategory) < std::size(kCategories))
        return kCategories[team.weaponCategory];
    return (source != nullptr ? source : killer)->GetPrototypeName().CStr();
}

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
    void Install(GameRules& rules) {
        m_rules = &rules;
        s_tally = this;
        m_previous = SetMessageTraceHook(&OnMessage);
    }
    // Before the game ends (the damageables it listens to go with the
    // game's entities, which outlive nothing of it).
    void Remove() {
        if (s_tally != this)
            return;
        SetMessageTraceHook(m_previous);
        s_tally = nullptr;
        m_rules = nullptr;
    }

    // After each tick: the enemies that joined the hostile team and the
    // defense targets, listened to from then on.
    void AfterTick(uint32_t tick, const SpawnManager& spawns) {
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

    void OnDamaged(const ImpactResult& result, Entity& damaged) override {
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
    void PlayerHit(const ImpactResult& result) {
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

    // A player's shot: the weapon's hits this tick before it are its.
    void PlayerShot(const FiredWeaponMessage& message) {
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

    void CountHit(uint32_t shot) {
        if (m_hitShots.insert(shot).second)
            ++m_report.hits;
    }

    // The first damage of each kind to a defense target or a player's mech
    // that no player dealt: what delivered it (a projectile, an explosion's
    // entity, a buff's bearer) and who is credited.
    void Hurt(const ImpactResult& result, const Entity& damaged) {
        const Entity* source = result.source.Peek();
        const Entity* attacker = result.attacker.Peek();
        const std::string line = " hurt " + std::string(damaged.GetPrototypeName().CStr()) + " by " +
                                 (source != nullptr ? source->GetPrototypeName().CStr() : "-") + " of " +
                                 (attacker != nullptr ? attacker->GetPrototypeName().CStr() : "-");
        if (m_hurts.insert(line).second)
            m_report.events.push_back(At() + line);
    }

    // The emplacements placed and the flocks flying (once each, a flock
    // once it has agents), found by a look over the Game world's entities.
    void Survey() {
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

    static void OnMessage(const Message& message, const RTTIObject& recipient) {
        PlayTally* tally = s_tally;
        if (tally == nullptr)
            return;
        tally->m_previous(message, recipient);
        const Entity* entity = RTTICast<Entity>(&recipient);
        if (entity != nullptr && entity->GetWorld() == EntityWorld::Get(WORLD_Game))
            tally->Seen(message, *entity);
    }

    void Seen(const Message& message, const Entity& entity) {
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
                  MissionRunReport& report) {
    const int32_t local = runner.LocalPlayer();
    const StatTable& game = StatStore::Game();
    game.Get(StatName("HQHealth"), report.hqHealth);
    game.Get(StatName("WaveCompleted"), report.waves);
    game.Get(StatName("FirstTimeWin"), report.firstWin);
    game.Get(StatName("CashAward"), report.cash);
    game.Get(StatName("BossTimer"), report.bossSeconds);
    if (const StatTable* stats = PlayerStats(local)) {
        MissionMedalTypes medal = kMMT_None;
        if (stats->Get(StatName("Medal"), medal))
            report.medal = MedalName(medal);
        stats->Get(StatName("LatestRank"), report.rank);
    }
    const PlayerWarChest& chest = profile.extended.warChest;
    report.warChestCredits = chest.credits - creditsBefore;
    report.items = chest.items.Count();
    LoopbackSession* session = runner.LocalSession();
    if (session == nullptr)
        return;
    const SetupData& setup = session->Setup();
    if (setup.Game().mapID == 0 || setup.Game().missionID < 0)
        return;
    if (const ExtendedOxilProfileData* record = ExtendedOxilProfileData::Of(setup.GetPlayer(local))) {
        const uint32_t key = GateKey(uint32_t(setup.Game().mapID), uint32_t(setup.Game().missionID));
        report.xp = record->xp;
        report.storedMedal = uint32_t(record->GetGateMedal(uint32_t(setup.Game().mapID), uint32_t(setup.Game().missionID)));
        if (const uint32_t* wave = record->wavesCompleted.Find(key))
            report.storedBestWave = *wave;
    }
    const LootTable* loot =
        LootTableInfo::GetLootTable(uint32_t(setup.Game().mapID), uint32_t(setup.Game().missionID)).Get();
    report.firstWinItemLoads = loot != nullptr && !loot->firstWinItems.IsEmpty() && loot->firstWinItems[0].Get() != nullptr;
}

}  // namespace

void HookPilot(test::GameWorldRunnerCore& runner, Pilot& pilot) {
    runner.pads = [&pilot](int32_t player, uint32_t tick) { return pilot.PadFor(player, tick); };
    runner.cameras = [&pilot](int32_t player, uint32_t tick, vec3& position, quat& orientation) {
        return pilot.CameraFor(player, tick, position, orientation);
    };
    runner.beforeRemoteHeartbeat = [&pilot](int32_t peer, uint32_t tick, DeterministicGateway& gateway) {
        pilot.SendWeaponOperations(peer, tick, gateway);
    };
}

void UnhookPilot(test::GameWorldRunnerCore& runner) {
    runner.pads = nullptr;
    runner.cameras = nullptr;
    runner.beforeRemoteHeartbeat = nullptr;
}

MissionProgramHooks::MissionProgramHooks() {
    InstallPhysicsComponentHooks();
    InstallPhysicsCharacterHooks();
    m_animation = InstallSkeletonPassHooks();
    InstallNavigationHooks();
    CameraRegistry::Create();
    // The program's cutscene services: the override camera is released when
    // a cutscene leaves cutscene mode.
    m_cutsceneServices = &GetCutsceneGameServices();
    InstallGameCutsceneServices();
}

MissionProgramHooks::~MissionProgramHooks() {
    SetCutsceneGameServices(m_cutsceneServices);
    CameraRegistry::Destroy();
    RemoveNavigationHooks();
    SetAnimationHooks(m_animation);
    RemovePhysicsCharacterHooks();
    RemovePhysicsComponentHooks();
}

const char* MissionRunReport::Verdict() const {
    if (!ended)
        return "unfinished";
    return outcome == VantorRules::kOutcome_Won ? "won" : outcome == VantorRules::kOutcome_Lost ? "lost" : "unfinished";
}

std::string MissionRunReport::ResultLine(const MissionRunOptions& options) const {
    char hashes[64];
    std::snprintf(hashes, sizeof hashes, "trace 0x%08X sim 0x%08X", traceHash, sim);
    return "result map " + std::to_string(options.map) + " mission " + std::to_string(options.mission) + " seed " +
           std::to_string(options.seed) + " players " + std::to_string(options.players) + " local " +
           std::to_string(options.localPlayer) + " hud " + (options.hud ? "yes" : "no") +
           (options.pilot != PilotKind::kNone ? std::string(" pilot ") + PilotName(options.pilot) : std::string()) +
           ": " + Verdict() +
           " ticks " + std::to_string(ticks) + " states " + Joined(states) + " spawned " + std::to_string(spawned) +
           " medal " + medal + " waves " + std::to_string(waves) + " firstwin " + (firstWin ? "yes" : "no") +
           " cash " + std::to_string(cash) + " items " + std::to_string(items) + " xp " + std::to_string(xp) +
           " rank " + std::to_string(rank) + " shots " + std::to_string(shots) + " hits " + std::to_string(hits) +
           " kills " + Kills() + " hqdamage " + std::to_string(hqDamage) + " pickups " + std::to_string(pickups) +
           " enemyshots " + std::to_string(enemyShots) + " " +
           (bossSeconds > 0.0f ? "boss " + std::to_string(FloatToInt32Saturating(bossSeconds)) + "s " : std::string()) + hashes;
}

std::string MissionRunReport::Kills() const {
    std::string text;
    for (const auto& [kind, count] : kills)
        text += (text.empty() ? "" : ",") + kind + ":" + std::to_string(count);
    return text.empty() ? "-" : text;
}

std::string MissionRunReport::Text(const MissionRunOptions& options) const {
    std::string text;
    for (const std::string& line : events)
        text += line + "\n";
    return text + ResultLine(options) + "\n" + (playback.empty() ? "" : playback + "\n");
}

bool RecordedOptions(const std::string& path, MissionRunOptions& options, std::string& error) {
    const std::unique_ptr<FileReader> reader = OpenRecording(String(path.c_str()));
    SetupData setup;
    if (!reader || !SerializeSetup(*reader, setup)) {
        error = path + ": not a readable recording of this version";
        return false;
    }
    if (setup.PlayerCount() < 1 || setup.PlayerCount() > 2) {
        error = path + ": a recording of " + std::to_string(setup.PlayerCount()) +
                " players; a headless playback plays one or two";
        return false;
    }
    options.map = setup.Game().mapID;
    options.mission = setup.Game().missionID;
    options.seed = setup.Game().userValue;
    options.players = int32_t(setup.PlayerCount());
    options.localPlayer = 0;
    return true;
}

std::vector<std::string> MissionRunReport::Scripts(const std::string& script) const {
    std::vector<std::string> found;
    const std::string key = " script " + script;
    for (const std::string& line : events) {
        const size_t at = line.find(key);
        const size_t end = at + key.size();
        if (at != std::string::npos && (end == line.size() || line[end] == ' '))
            found.push_back(line.substr(at + 8));
    }
    return found;
}

bool MissionRun::Prepare(const std::string& dataRoot, bool recordPack, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path root(dataRoot);
    // The game's enumerations that the sample prototypes and records name,
    // as the application registers them.
    RegisterMissionTypeNames();
    RegisterMissionStatusNames();

    RegisterCollisionLayerNames();
    RegisterEnemyInitialBehaviorEnum();
    RegisterDamageTypesEnum();
    RegisterArmorTypesEnum();
    RegisterWeaponCategoryEnum();
    RegisterDirectionsEnum();
    RegisterBuffSlotsEnum();
    RegisterInventorySlotsEnum();
    RegisterEmplacementSlotsEnum();
    RegisterWeaponOperationEnum();
    RegisterPlayerAbilitiesEnum();
    RegisterPlayerStartTypeEnum();
    RegisterAllMechItemEnums();
    RegisterAchievementIDTypesEnum();
    RegisterLanguagesEnum();

    const std::string prototypes = ReadText(root / "Data/All.proto");
    if (prototypes.empty()) {
        error = (root / "Data/All.proto").string() + ": missing or empty (is this a built data root?)";
        return false;
    }
    m_runner.prototypeFiles["Data/All.proto"] = prototypes;
    std::error_code failed;
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "Data/Prototypes", failed))
        if (entry.path().extension() == ".proto")
            found.push_back(entry.path());
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / kScriptFolder, failed))
        if (entry.path().extension() == ".lua")
            found.push_back(entry.path());
    // A fixed order, whatever the folder's.
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found) {
        const std::string name = fs::relative(path, root).generic_string();
        const std::string text = ReadText(path);
        if (path.extension() == ".proto") {
            m_runner.prototypeFiles[name] = text;
        } else {
            const std::string script = name.substr(std::char_traits<char>::length(kScriptFolder) + 1,
                                                   name.size() - std::char_traits<char>::length(kScriptFolder) - 5);
            m_runner.scripts->m_files[name] = Instrumented(text, script);
        }
    }
    if (m_runner.scripts->m_files.empty()) {
        error = (root / kScriptFolder).string() + ": no mission scripts";
        return false;
    }

    FileSystem::SetReadRoot(root.string().c_str());
    for (const char* pack : {kRecordPack, kLevelPack, kSampleLevelPack, kArtPack, kAudioPack})
        if ((recordPack || pack != kRecordPack) && Rs_MountPack(pack, false) == nullptr) {
            error = (root / pack).string() + ": the pack does not mount";
            return false;
        }
    m_previousList = SetRulesLevelList(&m_levels);
    // The render meshes of the art intern their material lists in the
    // table the application keeps; the run keeps it while it is prepared.
    m_ownsMaterialLists = !MaterialList::TableIsUp();
    MaterialList::InitTable();
    m_prepared = true;
    // The global game records, as the application takes them at its
    // game-data step.
    if (!Experience::LoadLevelUpTable()) {
        error = "the level-up table does not load";
        return false;
    }
    if (LootLookup::CreateGlobal() == nullptr) {
        error = "the loot lookup cannot be made";
        return false;
    }
    // The game's lines as the application starts them, in the base
    // language: the voices take their records and line lengths from them.
    if (StringTableManager::Get() == nullptr) {
        GameStories stories;
        stories.Request();
        m_ownsStringTables = stories.Start(kLANG_enUS, false, false) != nullptr;
    }
    return true;
}

void MissionRun::UseLevelList(const RulesLevelList& levels) {
    if (m_prepared)
        SetRulesLevelList(&levels);
}

void MissionRun::Release() {
    if (!m_prepared)
        return;
    m_prepared = false;
    m_runner.EndGame();
    if (m_ownsMaterialLists)
        MaterialList::ShutdownTable();
    LootLookup::DestroyGlobal();
    // Resources and statics of this process keep their line codes.
    if (m_ownsStringTables)
        StringTableManager::Destroy(StringTableManager::kKeepLineCodes);
    m_ownsStringTables = false;
    Experience::SetLevelUpTable(Array<uint32_t>());
    SetRulesLevelList(m_previousList);
}

MissionRunReport MissionRun::Play(const MissionRunOptions& options) {
    MissionRunReport report;
    test::RunnerSetup setup;
    // A playback is one peer: the recording brings every player's input
    // and, read as the game starts, the recorded set-up with its players.
    setup.players = options.playbackPath.empty() ? options.players : 1;
    setup.mapId = options.map;
    setup.missionId = options.mission;
    setup.randomSeed = options.seed;
    setup.rulesClass = "VantorRules";
    setup.profile.localPlayer = options.localPlayer;
    setup.profile.displayWidth = options.displayWidth;
    setup.profile.displayHeight = options.displayHeight;
    setup.profile.audio = options.audio;
    setup.profile.cameraPosition = options.listener;
    setup.profile.ticksPerFrame = options.ticksPerFrame;
    setup.traceText = options.traceText;
    setup.recordPath = options.recordPath;
    setup.playbackPath = options.playbackPath;
    ExtendedOxilProfileData progress;
    progress.xp = kStartingExperience;
    setup.progress.assign(size_t(std::max(options.players, 1)), progress);

    // This machine's profile and, when asked for, its mission HUD.
    test::RecordingGameProfile profile;
    const uint32_t creditsBefore = profile.extended.warChest.credits;
    // Made before the game and ended after it: the rules' end takes a card
    // up down through it.
    std::optional<HeadlessFlash> flash;
    if (options.hud)
        flash.emplace();
    std::optional<test::RecordingOxilHud> hud;

    // The pilot plays every player: the local one's pad through the
    // Game world's stream, the others' as their peers would send them.
    std::optional<Pilot> pilot;
    if (options.pilot != PilotKind::kNone && options.playbackPath.empty())
        HookPilot(m_runner, pilot.emplace(options.pilot));
    const auto unhook = [this] { UnhookPilot(m_runner); };
    // This machine's voice language for the play, the base one after it.
    StringTableManager* strings = StringTableManager::Get();
    const int32_t voiceBefore = strings != nullptr ? strings->VoiceLanguage() : kLanguageNone;
    if (strings != nullptr && options.voiceLanguage != voiceBefore && !strings->LoadVoiceLanguage(options.voiceLanguage))
        report.events.push_back("tick 0 voice language " + std::to_string(options.voiceLanguage) + " not offered");
    struct VoiceBack {
        StringTableManager* strings;
        int32_t language;
        ~VoiceBack() {
            if (strings != nullptr && strings->VoiceLanguage() != language)
                strings->LoadVoiceLanguage(language);
        }
    } voiceBack{strings, voiceBefore};
    if (!m_runner.StartGame(setup)) {
        report.events.push_back("tick 0 no game (the level or the rules did not load)");
        report.calls = m_runner.EndGame().calls;
        unhook();
        return report;
    }
    report.started = true;
    // The recording HUD stands over the one the local player's controller
    // made as the game started, and goes before the game frees that one.
    if (options.hud)
        hud.emplace();
    PlayTally tally(report);
    if (GameRules* rules = m_runner.Rules())
        tally.Install(*rules);
    bool sawExit = false;
    bool over = false;
    size_t hudCalls = 0;
    std::map<std::string, std::string> hudShown;
    GuidanceShown guidance;
    uint32_t logged = 0;
    uint32_t commanderLines = 0;
    int32_t chatterLineStart = -1;
    bool inCutscene = false;
    m_runner.onTick = [&](uint32_t tick) {
        auto* rules = dynamic_cast<VantorRules*>(m_runner.Rules());
        if (rules == nullptr) {
            over = true;
            return;
        }
        tally.AfterTick(tick, rules->GetSpawnManager());
        const std::string at = "tick " + std::to_string(tick);
        if (rules->GetOutcome() != report.outcome) {
            report.outcome = rules->GetOutcome();
            report.events.push_back(at + " outcome " +
                                    (report.outcome == VantorRules::kOutcome_Won ? "won" : "lost"));
        }
        if (report.phases.empty() || rules->GetPhase() != report.phases.back()) {
            report.phases.push_back(rules->GetPhase());
            report.events.push_back(at + " phase " + std::to_string(rules->GetPhase()) + " (" +
                                    PhaseName(rules->GetPhase()) + ")");
        }
        // The commander's voice lines as they start.
        const Entity* commander = rules->Commander();
        const CoVoice* voice = commander != nullptr ? commander->GetComponent<CoVoice>() : nullptr;
        const VoiceLine* line = voice != nullptr ? voice->GetActiveLine() : nullptr;
        if (line != nullptr && voice->LinesStarted() != commanderLines)
            report.events.push_back(at + " commander says " + (line->line.IsValid() ? line->line.GetName() : "-"));
        if (voice != nullptr)
            commanderLines = voice->LinesStarted();
        // The battle chatter's lines as the manager chooses them.
        const ChatterCandidate* chatter = rules->GetChatterManager().Current();
        const int32_t chatterStart = chatter != nullptr ? chatter->lastSaidTick : -1;
        if (chatter != nullptr && chatterStart != chatterLineStart)
            report.events.push_back(at + " chatter " + chatter->lineCode.GetName());
        chatterLineStart = chatterStart;
        const SpawnManager& spawns = rules->GetSpawnManager();
        if (report.states.empty() || spawns.state != report.states.back()) {
            report.states.push_back(spawns.state);
            report.events.push_back(at + " spawn state " + std::to_string(spawns.state) + " (" +
                                    SpawnStateName(spawns.state) + ") wave " + std::to_string(spawns.currentWave));
        }
        // Cutscenes play in the Game world's tick: their start and end ticks
        // are the same on every run.
        const CutsceneManager* cutscenes = CutsceneManager::Get();
        const bool cutscenePlaying = cutscenes != nullptr && cutscenes->AnyPlaying();
        if (cutscenePlaying != inCutscene) {
            inCutscene = cutscenePlaying;
            report.events.push_back(at + (cutscenePlaying ? " cutscene starts" : " cutscene ends"));
        }
        lua_State* L = GameScriptState()->L();
        lua_getglobal(L, "MissionRunLog");
        for (; lua_istable(L, -1) && logged < lua_objlen(L, -1); ++logged) {
            lua_rawgeti(L, -1, int(logged + 1));
            const char* line = lua_tostring(L, -1);
            report.events.push_back(at + " script " + (line != nullptr ? line : "?"));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        if (hud) {
            ReportHudCalls(test::ServiceCalls(), hudCalls, at, hudShown, report);
            guidance.Report(*rules, at, report);
        }
        if (options.whilePlaying)
            options.whilePlaying(tick);
        sawExit = sawExit || rules->GetPhase() == VantorRules::kPhase_Exit;
        if (sawExit && rules->GetPhase() == VantorRules::kPhase_None)
            report.ended = over = true;
    };
    // A frame may run two ticks: the first frame after the Game world's time
    // scale drops (a time event) brings the step it had before. None means
    // the game stalled or ended.
    for (uint32_t ran = 1; ran != 0 && report.ticks < options.tickLimit && !over;) {
        ran = m_runner.Tick(1);
        report.ticks += ran;
    }
    m_runner.onTick = nullptr;
    report.sim = SimRandom().Peek();
    ReadEndState(m_runner, profile, creditsBefore, report);
    tally.Remove();
    const DeterministicGateway* gateway = m_runner.Gateway();
    const uint32_t checked = gateway != nullptr ? gateway->CheckedTicks() : 0;
    hud.reset();
    test::RunResult result = m_runner.EndGame();
    unhook();
    if (!options.playbackPath.empty()) {
        const PlaybackVerdict verdict = LastPlaybackVerdict();
        report.playbackAgreed = verdict == PlaybackVerdict::kAgreed;
        report.playbackDamaged = verdict == PlaybackVerdict::kDamaged;
        report.playback = "playback " + std::to_string(checked) + " ticks checked: " +
                          (verdict == PlaybackVerdict::kAgreed       ? "every tick agreed with the recording"
                           : verdict == PlaybackVerdict::kDiffered   ? "a tick differed from the recording"
                           : verdict == PlaybackVerdict::kEndedEarly ? "the play ended before the recording"
                           : verdict == PlaybackVerdict::kDamaged    ? "the recording is damaged and was refused"
                                                                     : "nothing was checked");
    }
    report.traceHash = result.TraceHash();
    report.trace = std::move(result.trace);
    report.checks = std::move(result.ticks);
    report.calls = std::move(result.calls);
    return report;
}

}  // namespace Yx::missionrun
