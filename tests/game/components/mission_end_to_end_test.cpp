// The sample mission played end to end with the game's own components: map
// 1's mission 1 (the defense) and mission 2 (its defeat) on the end-to-end
// level as the build packs it, the sample prototypes, records and scripts,
// under the mission rules, headless. The scripts' timer culls the enemies
// every second, so the waves end without weapons or a working AI.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "game/mechs/data/mech_item_enums.h"
#include "game/rules/mission.h"
#include "game/rules/mission_data.h"
#include "game/rules/rules_level_list.h"
#include "game/rules/test_sample_level_list.h"
#include "game/rules/spawn_wave_data.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "physics/world/collision_layers.h"
#include "profile/sample_data.h"
#include "resources/files/file_system.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_test_support.h"
#include "sim/game_enums.h"
#include "resources/rs_pack_mount.h"

namespace Yx::test {
namespace {

// What a play showed, as lines "tick T <what>": the match phases, the
// spawn manager's states with the current wave, the enemies made and dead,
// and the scripts' mission events and notification callbacks.
struct MissionLog {
    std::vector<std::string> events;
    std::vector<int32_t> states;
    std::vector<int32_t> phases;
    uint32_t ticks = 0;
    // VantorRules::kOutcome_* at the end.
    int32_t outcome = 0;
    int32_t spawned = 0;
    int32_t died = 0;
    std::string trace;
    std::string Text() const {
        std::string text;
        for (const std::string& line : events)
            text += line + "\n";
        return text;
    }
    std::vector<std::string> Scripts(const std::string& what) const {
        std::vector<std::string> found;
        for (const std::string& line : events)
            if (line.find(" script " + what) != std::string::npos)
                found.push_back(line.substr(line.find(" script ") + 8));
        return found;
    }
};

// A mission script whose functions also append "<script> <event> [name]"
// to the global list E2ELog (once per table: a script that runs another
// keeps the other's record).
std::string Instrumented(const std::string& text, const std::string& script) {
    const size_t at = text.rfind("\nreturn ");
    const std::string table = text.substr(at + 8, text.find_first_of(" \n", at + 8) - at - 8);
    const std::string wrap =
        "\nE2ELog = E2ELog or {}\n"
        "if not rawget(" + table + ", 'logged') then\n"
        "    rawset(" + table + ", 'logged', true)\n"
        "    for _, key in ipairs({'MissionStart', 'SubMissionComplete', 'notificationCallBack'}) do\n"
        "        local f = rawget(" + table + ", key)\n"
        "        if f then\n"
        "            " + table + "[key] = function(self, a, b, c)\n"
        "                local what = key == 'notificationCallBack' and b or key\n"
        "                if key == 'SubMissionComplete' then what = what .. ' ' .. tostring(a) end\n"
        "                if key == 'notificationCallBack' and c ~= nil then what = what .. ' ' .. tostring(c) end\n"
        "                E2ELog[#E2ELog + 1] = '" + script + " ' .. what\n"
        "                return f(self, a, b, c)\n"
        "            end\n"
        "        end\n"
        "    end\n"
        "end";
    return text.substr(0, at) + wrap + text.substr(at);
}

class MissionEndToEnd : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        RegisterMissionTypeNames();
        RegisterMissionStatusNames();
        RegisterCollisionLayerNames();
        RegisterEnemyInitialBehaviorEnum();
        // The game's enumerations, as the application registers them.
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
        prototypeFiles["Data/All.proto"] = SampleText("Data/All.proto");
        for (const char* file : {"AI", "Emplacements", "Events", "Flocks", "Mechs", "Periphery", "Pickups", "Projectiles",
                                 "WeaponVariants", "Weapons"}) {
            const std::string path = std::string("Data/Prototypes/") + file + ".proto";
            prototypeFiles[path] = SampleText(path.c_str());
        }
        for (const char* script : {"E2E/Defend", "E2E/Collapse", "E2E/Wave1", "E2E/Wave2"}) {
            const std::string path = std::string("Data/Script/Missions/") + script + ".lua";
            const std::string text = SampleText(path.c_str());
            ASSERT_FALSE(text.empty()) << path;
            scripts->m_files[path] = Instrumented(text, script);
        }
        // The game's records whose types this program registers (the
        // level list and the interface's are the application's).
        std::vector<MemRsFile::Entry> records;
        std::istringstream manifest(SampleText("packs/Game.manifest"));
        for (std::string line; std::getline(manifest, line);) {
            std::istringstream fields(line);
            std::string name, type, kind, source;
            if (line.empty() || line[0] == '#' || !(fields >> name >> type >> kind >> source))
                continue;
            const Rs_Descriptor* descriptor = Rs_FindDescriptor(type.c_str());
            if (descriptor == nullptr || source.rfind("record:../", 0) != 0)
                continue;
            records.emplace_back(name, descriptor, MungedText(SampleText(source.substr(10).c_str())));
        }
        ASSERT_NE(AddFile("game.pak", std::move(records)), nullptr);
        FileSystem::SetReadRoot(YX_TEST_WORLD_DATA);
        ASSERT_NE(Rs_MountPack("Win/Packs/E2E.~p", false), nullptr);
        m_previousList = SetRulesLevelList(&m_levels);
    }
    void TearDown() override {
        EndGame();
        SetRulesLevelList(m_previousList);
        GameWorldRunner::TearDown();
    }

    static RunnerSetup Setup(int32_t mission, uint32_t seed, int32_t players = 1, int32_t local = 0) {
        RunnerSetup setup;
        setup.players = players;
        setup.mapId = 1;
        setup.missionId = mission;
        setup.randomSeed = seed;
        setup.rulesClass = "VantorRules";
        setup.profile.localPlayer = local;
        return setup;
    }

    // Plays setup until the rules reach phase -1 after their exit phase (or
    // the game ends), or limit ticks.
    MissionLog Play(const RunnerSetup& setup, uint32_t limit) {
        MissionLog log;
        if (!StartGame(setup)) {
            log.events.push_back("no game");
            return log;
        }
        uint32_t logged = 0;
        bool over = false;
        onTick = [&](uint32_t tick) {
            auto* rules = dynamic_cast<VantorRules*>(Rules());
            if (rules == nullptr) {
                over = true;
                return;
            }
            const std::string at = "tick " + std::to_string(tick);
            if (rules->GetOutcome() != log.outcome) {
                log.outcome = rules->GetOutcome();
                log.events.push_back(at + " outcome " + (log.outcome == VantorRules::kOutcome_Won ? "won" : "lost"));
            }
            if (log.phases.empty() || rules->GetPhase() != log.phases.back()) {
                log.phases.push_back(rules->GetPhase());
                log.events.push_back(at + " phase " + std::to_string(rules->GetPhase()));
            }
            const SpawnManager& spawns = rules->GetSpawnManager();
            if (log.states.empty() || spawns.state != log.states.back()) {
                log.states.push_back(spawns.state);
                log.events.push_back(at + " spawn state " + std::to_string(spawns.state) + " wave " +
                                     std::to_string(spawns.currentWave));
            }
            lua_State* L = GameScriptState()->L();
            lua_getglobal(L, "E2ELog");
            for (; lua_istable(L, -1) && logged < lua_objlen(L, -1); ++logged) {
                lua_rawgeti(L, -1, int(logged + 1));
                log.events.push_back(at + " script " + lua_tostring(L, -1));
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            over = rules->GetPhase() == VantorRules::kPhase_None;
        };
        for (log.ticks = 0; log.ticks < limit && !over; ++log.ticks)
            if (Tick(1) != 1)
                break;
        onTick = nullptr;
        log.trace = EndGame().trace;
        // The enemies made and killed, as the trace names them.
        std::istringstream in(log.trace);
        for (std::string line; std::getline(in, line);) {
            log.spawned += line.rfind("Component Added E2E_Grunt CoDamageable", 0) == 0;
            log.died += line.rfind("State Switch (from to) E2E_Grunt CoDamageable CoDamageable::Temp "
                                   "CoDamageable::DeathIdle", 0) == 0;
        }
        return log;
    }

private:
    SampleLevelList m_levels;
    const RulesLevelList* m_previousList = nullptr;
};

// The first line where two traces differ, with its number; empty when
// they are the same.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream left(a), right(b);
    std::string x, y;
    for (int line = 1;; ++line) {
        const bool more = bool(std::getline(left, x));
        const bool moreRight = bool(std::getline(right, y));
        if (!more && !moreRight)
            return std::string();
        if (!more || !moreRight || x != y)
            return "line " + std::to_string(line) + ":\n  " + (more ? x : "(end)") + "\n  " + (moreRight ? y : "(end)");
    }
}

const std::vector<int32_t> kWonStates = {0, 1, 3, 4, 5, 2, 3, 4, 5, 6};

void ExpectWon(const MissionLog& log) {
    EXPECT_EQ(log.states, kWonStates) << log.Text();
    EXPECT_LT(log.ticks, 1500u) << log.Text();
    EXPECT_EQ(log.spawned, 6) << log.Text();
    EXPECT_EQ(log.died, 6) << log.Text();
    EXPECT_EQ(log.Scripts("E2E/Wave1"), (std::vector<std::string>{"E2E/Wave1 MissionStart",
                                                                  "E2E/Wave1 OnWaveComplete 1"}))
        << log.Text();
    EXPECT_EQ(log.Scripts("E2E/Wave2"), (std::vector<std::string>{"E2E/Wave2 MissionStart",
                                                                  "E2E/Wave2 OnWaveComplete 2"}))
        << log.Text();
    const std::vector<std::string> root = log.Scripts("E2E/Defend");
    EXPECT_EQ(std::count(root.begin(), root.end(), "E2E/Defend SubMissionComplete E2E/Wave1"), 1) << log.Text();
    EXPECT_EQ(std::count(root.begin(), root.end(), "E2E/Defend SubMissionComplete E2E/Wave2"), 1) << log.Text();
    EXPECT_EQ(log.phases, (std::vector<int32_t>{VantorRules::kPhase_PreMission, VantorRules::kPhase_Combat,
                                                VantorRules::kPhase_Outcome, VantorRules::kPhase_Results,
                                                VantorRules::kPhase_Exit, VantorRules::kPhase_None}))
        << log.Text();
    EXPECT_EQ(log.outcome, VantorRules::kOutcome_Won) << log.Text();
}

// Mission 1 with seed 7: both waves of grunts, culled by the script, to the
// spawn manager's victory, each wave's sub-mission completed.
TEST_F(MissionEndToEnd, TheDefenseReachesTheVictory) { ExpectWon(Play(Setup(1, 7), 1500)); }

// Mission 2: the first cull destroys the headquarters; the spawn manager's
// defeat, and the players hear that the defense targets are gone.
TEST_F(MissionEndToEnd, TheCollapseReachesTheDefeat) {
    const MissionLog log = Play(Setup(2, 7), 400);
    ASSERT_FALSE(log.states.empty());
    EXPECT_EQ(log.states.back(), SpawnManager::kState_Defeat) << log.Text();
    EXPECT_EQ(log.outcome, VantorRules::kOutcome_Lost) << log.Text();
    EXPECT_LT(log.ticks, 400u) << log.Text();
    // The collapse runs the defense's script, whose record names it.
    EXPECT_EQ(log.Scripts("E2E/Defend OnMessageReceived DefenseTargetsDestroyed").size(), 1u) << log.Text();
}

// Two plays in one process trace alike, with the same events; another seed
// wins with the same states and counts.
TEST_F(MissionEndToEnd, TwoPlaysAreAlike) {
    const MissionLog first = Play(Setup(1, 7), 1500);
    const MissionLog second = Play(Setup(1, 7), 1500);
    EXPECT_EQ(FirstDifference(first.trace, second.trace), "");
    EXPECT_EQ(first.events, second.events);
    const MissionLog other = Play(Setup(1, 8), 1500);
    EXPECT_EQ(other.states, first.states) << other.Text();
    EXPECT_EQ(other.spawned, first.spawned);
    EXPECT_EQ(other.died, first.died);
}

// Two players win too, with the same events whichever of them is this
// machine's. (The traces differ in the other player's input messages: the
// runner's peers send plain heartbeats where a mission peer's slave stream
// sends the extended one with its camera.)
TEST_F(MissionEndToEnd, TwoPlayersWinAlikeWhicheverIsLocal) {
    const MissionLog first = Play(Setup(1, 7, 2, 0), 1500);
    EXPECT_EQ(first.states, kWonStates) << first.Text();
    EXPECT_EQ(first.spawned, first.died) << first.Text();
    const MissionLog second = Play(Setup(1, 7, 2, 1), 1500);
    EXPECT_EQ(first.events, second.events);
    EXPECT_EQ(first.spawned, second.spawned);
}

}  // namespace
}  // namespace Yx::test
