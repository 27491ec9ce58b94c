// Missions in the rules' tests.
//
// - kMissionRecorder: the Lua helper of recording mission scripts.
//   Recorder(name [, props [, on]]) answers a mission table (props, or a new
//   table) whose event handlers append "<name>.<event> <arguments>" to the
//   global list `events` ("Tick" without its dt) and then call on[event]
//   with the same arguments when it is given.
// - MissionTestRules ("MissionTestRules"): rules that record the tree's
//   checkpoint and saved-game requests, answer a chosen checkpoint-saving
//   switch and, in the runner, start the root mission rootMission.
// - game.TestStartMission(mission, name [, saveSlot, description]): the
//   start of a sub-mission from scripts, for tests (the rules' own start
//   functions come with them); answers the new mission's table or nothing.
// - RecordingNavigationSystem: one blocker per entity it is given.
// - MissionFixture: the resources, the game's script state with the
//   recorder, mission scripts by name, and rules of the current session, so
//   that the script functions see their root as the game mission.
//
// Named so that it cannot be taken for a header of src/.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/mission_notification.h"
#include "game/rules/test_game_script_fixture.h"
#include "navigation/navigation_system.h"
#include "net/session_double.h"
#include "resources/rs_test_support.h"

namespace Yx::test {

inline constexpr const char* kMissionRecorder = R"lua(
events = {}
local recorded = {"MissionStart", "OnSubMissionStarted", "Tick", "MissionInterrupted", "MissionEnd",
                  "SubMissionInterrupted", "SubMissionFail", "SubMissionComplete", "SubMissionCancel",
                  "MissionFail", "MissionCancel", "MissionComplete"}
function Recorder(name, props, on)
    local mission = props or {}
    for _, event in ipairs(recorded) do
        mission[event] = function(self, ...)
            local line = name .. "." .. event
            if event ~= "Tick" then
                for i = 1, select("#", ...) do line = line .. " " .. tostring((select(i, ...))) end
            end
            events[#events + 1] = line
            if on ~= nil and on[event] ~= nil then on[event](self, ...) end
        end
    end
    return mission
end
)lua";

// A clumps image (the "Data/Main.Clumps" form) of members of one type:
// each clump by name with the names of its members.
std::string ClumpsImage(const char* type, const std::vector<std::pair<std::string, std::vector<std::string>>>& clumps);

class MissionTestRules : public GameRules {
    YX_RTTI_DECLARE(MissionTestRules)
public:
    // The root mission a game of these rules starts with (none when empty).
    static std::string rootMission;

    // "checkpoint <kind>[ record][ placed]", "savegame <slot> <name> <description>[ placed]".
    void SaveCheckpoint(int32_t kind, bool useRecord, const vec3* position, const quat* orientation) override;
    void SaveGame(int32_t slot, const char* name, const char* description, const vec3* position,
                  const quat* orientation) override;
    bool IsCheckpointSavingEnabled() const override { return checkpointSaving; }
    void OnGameStarted() override;

    using GameRules::SetNavigationSystem;

    // The players array becomes players (human slots by index; a null entry
    // leaves its slot empty).
    void AddPlayers(const std::vector<Entity*>& players);
    void _CreatePlayer(int32_t team, const vec3& position, const quat& orientation, const PlayerSetupData& playerSetup,
                       int32_t teamSlot, RTTIPrototype* prototype, int32_t playerCount, int32_t playerIndex,
                       uint32_t difficulty, bool isLocal, Entity*& outEntity) override;

    std::vector<std::string> requests;
    // Called after a checkpoint request is recorded.
    std::function<void(int32_t kind)> onCheckpoint;
    bool checkpointSaving = true;
    // What _CreatePlayer hands out, by player index.
    std::vector<Entity*> playerEntities;
};

class RecordingNavigationSystem : public NavigationSystem {
public:
    RecordingNavigationSystem() : NavigationSystem(RsRef<NavigationSystemGraph>()) {}
    uint32_t CollectBlockers(const EntityHandleArray& entities, Array<NavigationBlocker>& blockers) override;
    void ApplyBlockers(uint32_t count, const NavigationBlocker*) override { applied += count; }

    uint32_t collected = 0;
    uint32_t applied = 0;
};

class MissionFixture : public GameScriptFixtureOn<RsFixture> {
protected:
    void SetUp() override;
    void TearDown() override;

    // The script of mission name ("Data/Script/Missions/<name>.lua").
    void Script(const std::string& name, const std::string& text);
    // A recording script: "return Recorder('<name>', <props>, <on>)".
    void Recorded(const std::string& name, const std::string& props = "nil", const std::string& on = "nil");
    // A root of the rules named name in a domain of that name; it becomes
    // the game mission.
    Mission* MakeRoot(const std::string& name);
    // The events logged since the last call, joined by '|'; empties the log.
    std::string Events();

    SessionDouble session{1};
    MissionTestRules* rules = nullptr;

private:
    GameSession* m_previousSession = nullptr;
    RulesFactory m_previousFactory = nullptr;
};

}  // namespace Yx::test
