// Mission notifications in the headless runner: a mission that makes one
// notification of every kind and is driven over 900 ticks by scripted
// lock-step pads traces alike in two runs and hears the same callbacks in
// the same ticks, whichever player is this machine's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rules/mission.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"

namespace Yx {

// Player rules whose game runs the mission "Notes" with the players named
// NotePlayer<index>; each game's callback log is kept when it ends.
class NotificationRunRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(NotificationRunRules)
public:
    static std::vector<std::vector<std::string>> logs;

    void OnGameStarted() override {
        for (uint32_t i = 0; i < PlayerCount(); ++i)
            if (Entity* player = GetPlayerEntity(int32_t(i)))
                player->SetName(Name::Intern(("NotePlayer" + std::to_string(i)).c_str()));
        StartMissionByName(Name::Intern("Notes"));
    }
    // The game's tick count reaches the script table as "ticks".
    void OnTick(float dt) override {
        test::PlayerTestRules::OnTick(dt);
        ++m_ticks;
        const Mission* root = GetRootMission();
        lua_State* L = root != nullptr ? root->ScriptLuaState() : nullptr;
        if (L == nullptr || root->ScriptRef() < 0)
            return;
        lua_rawgeti(L, LUA_REGISTRYINDEX, root->ScriptRef());
        lua_pushnumber(L, m_ticks);
        lua_setfield(L, -2, "ticks");
        lua_pop(L, 1);
    }
    // The script's "Finish" answers its log, one line per entry.
    void OnGameEnding() override {
        std::vector<std::string> log;
        const Mission* root = GetRootMission();
        lua_State* L = root != nullptr ? root->ScriptLuaState() : nullptr;
        if (L != nullptr && root->ScriptRef() >= 0) {
            const int top = lua_gettop(L);
            lua_rawgeti(L, LUA_REGISTRYINDEX, root->ScriptRef());
            lua_getfield(L, -1, "Finish");
            lua_pushvalue(L, -2);
            if (lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1)) {
                std::string text = lua_tostring(L, -1);
                for (size_t at = 0; at < text.size();) {
                    const size_t end = text.find('\n', at);
                    log.push_back(text.substr(at, end - at));
                    at = end == std::string::npos ? text.size() : end + 1;
                }
            }
            lua_settop(L, top);
        }
        logs.push_back(log);
    }

private:
    uint32_t m_ticks = 0;
};

YX_RTTI_DEFINE(NotificationRunRules, test::PlayerTestRules)
std::vector<std::vector<std::string>> NotificationRunRules::logs;

namespace {

// One notification of every kind (those whose subject the runner's level
// lacks wait or are refused alike on every peer); every callback is logged
// with the mission's tick, and at the end the notifications made are walked
// by the ordered traversal of a table keyed by them.
constexpr const char* kNotesMission = R"lua(
local Notes = {log = {}, made = {}, ticks = 0}

local function show(v)
    if type(v) ~= "userdata" then return tostring(v) end
    local ok, name = pcall(rtti.GetName, v)
    if ok and name ~= nil then return name end
    local ok2, class = pcall(rtti.GetClassName, v)
    if ok2 and class ~= nil then return class end
    return "#" .. rtti.GetEnumAsNumber(v)
end

function Notes:Make(label, note)
    if note ~= nil then self.made[note] = label end
end

function Notes:MissionStart()
    local p0, p1 = "NotePlayer0", "NotePlayer1"
    self:Make("timer", game.NotifyOnTimer(2, self, "two"))
    self:Make("killed", game.NotifyOnKilled(p1, self))
    self:Make("base", game.NotifyOnBaseDestruction(self))
    self:Make("pressA", game.NotifyOnButtonInput(2, self, p0))
    self:Make("releaseA", game.NotifyOnButtonInput(2, self, p1, false))
    self:Make("trigger", game.NotifyOnButtonInput(10, self, p0))
    self:Make("extra17", game.NotifyOnButtonInput(17, self, p1))
    self:Make("move", game.NotifyOnStickInput(0, self, p1))
    self:Make("look", game.NotifyOnStickInput(1, self, p0))
    self:Make("messages", game.NotifyOnMessageReceivedAllPlayers("KilledMessage", self))
    self:Make("action", game.NotifyOnPlayerAction(4, self, p1))
    self:Make("entered", game.NotifyOnTriggerEnteredAllPlayers("NoTrigger", self))
    self:Make("allInside", game.NotifyOnAllPlayersInsideTrigger("NoTrigger", self))
    self:Make("exited", game.NotifyOnTriggerExited("NoTrigger", self))
    self:Make("typeIn", game.NotifyOnEntOfTypeEnteredTrigger("NoTrigger", self, "TestPlayer"))
    self:Make("typeOut", game.NotifyOnEntOfTypeExitedTrigger("NoTrigger", self, "TestPlayer"))
    self:Make("dialog", game.NotifyOnDialogSetDone("Intro", p0, self))
    self:Make("onScreen", game.NotifyOnEntityOnScreen(p1, self, p0, 50))
    self:Make("hurt", game.NotifyOnEntityHurtByEntity(p0, p1, self))
    self:Make("health", game.NotifyOnEntityHealthLevelReached(p0, 0.5, self))
    self:Make("calibrate", game.TaskNotifyOnCameraCalibration(true, false, self, p0))
    self:Make("buffed", game.NotifyOnEntityWasBuffed(p0, "Haste", self))
    self:Make("cutscene", game.NotifyOnCutsceneDone(p0, "Intro", self))
    self:Make("near", game.NotifyOnPrototypeNearPrototype(0, "TestPlayer", 0, "TestPlayer", 100, false, self))
    self:Make("clock", game.NotifyOnTimeOfDay(6, 0, self))
    self:Make("path", game.NotifyOnEntityPathableToPoint(p0, 5, 0, 5, self))
    self:Make("waveDone", game.NotifyOnWaveComplete(1, self))
    self:Make("waves", game.NotifyOnWaveBeginning(-1, self))
    self:Make("cameraPath", game.TaskNotifyOnCameraPathDone("Paths/None", self, p0))
end

function Notes:notificationCallBack(note, event, ...)
    local line = self.ticks .. " " .. (self.made[note] or "other") .. " " .. event
    for i = 1, select("#", ...) do line = line .. " " .. show((select(i, ...))) end
    self.log[#self.log + 1] = line
end

function Notes:Finish()
    local order = {}
    for _, label in pairs(self.made) do order[#order + 1] = label end
    self.log[#self.log + 1] = "made " .. table.concat(order, " ")
    return table.concat(self.log, "\n")
end

return Notes
)lua";

using test::ButtonBit;
using test::InputScript;
using test::PlayerTestRules;
using test::RunnerSetup;

class NotificationDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = test::kRulesTestPrototypes;
        scripts->m_files["Data/Script/Missions/Notes.lua"] = kNotesMission;
        PlayerTestRules::config = PlayerTestRules::Config();
        PlayerTestRules::config.starts = {{-1, 1, vec3(10, 0, 0)}, {-1, 1, vec3(12, 0, 0)}};
        PlayerTestRules::created.clear();
        NotificationRunRules::logs.clear();
    }

    test::TestPlayerSeams seams;
};

TEST_F(NotificationDeterminism, EveryKindTracesAndCallsAlikeWhicheverPlayerIsLocal) {
    RunnerSetup setup;
    setup.players = 2;
    setup.teams = {0, 0};
    setup.randomSeed = 7;
    setup.rulesClass = "NotificationRunRules";
    // A on player 0, A held then let go on player 1, player 1's move stick
    // and player 0's look stick pushed out, player 1's button 17 and player
    // 0's left trigger (the pad supplement's).
    const InputScript inputs = {
        {30, 0, ButtonBit(kButton_A), 0, 0, {{0, 0}, {0, 0}}},
        {60, 1, ButtonBit(kButton_A), ButtonBit(kButton_A), 0, {{0, 0}, {0, 0}}},
        {90, 1, 0, 0, ButtonBit(kButton_A), {{0, 0}, {0, 0}}},
        {120, 1, 0, 0, 0, {{100, 0}, {0, 0}}},
        {150, 0, 0, 0, 0, {{0, 0}, {0, -100}}},
        {180, 1, ButtonBit(kButton_Extra17), 0, 0, {{0, 0}, {0, 0}}},
        {210, 0, ButtonBit(kButton_LeftTrigger), 0, 0, {{0, 0}, {0, -100}}},
    };
    const test::TwoRuns runs = RunTwice(setup, inputs, 900);
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.first.ticksRun, 900u);
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(NotificationRunRules::logs.size(), 2u);
    const std::vector<std::string> log = NotificationRunRules::logs[0];
    EXPECT_EQ(NotificationRunRules::logs[1], log);
    // The kinds that hold at once, the pads' edges and the timer.
    std::string text;
    for (const std::string& line : log)
        text += line + "\n";
    for (const char* expected : {"0 other OnAllPlayersInsideTrigger NoTrigger", "0 health OnEntityHealthLevelReached",
                                 "0 waveDone OnWaveComplete 1", "30 pressA OnButtonInput #2 true",
                                 "60 action OnPlayerAction #4", "60 timer OnTimerExpired two",
                                 "90 releaseA OnButtonInput #2 false", "120 move OnStickInput #0",
                                 "150 look OnStickInput #1", "150 calibrate OnCameraCalibrated true",
                                 "180 extra17 OnButtonInput #17 true", "210 trigger OnButtonInput #10 true"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;

    // The same game with the other player as this machine's.
    test::LocalProfile other;
    other.localPlayer = 1;
    const test::TwoRuns swapped = RunTwice(setup, inputs, 900, other);
    EXPECT_TRUE(swapped.first.trace == runs.first.trace);
    EXPECT_TRUE(swapped.second.trace == runs.first.trace);
    ASSERT_EQ(NotificationRunRules::logs.size(), 4u);
    EXPECT_EQ(NotificationRunRules::logs[2], log);
    EXPECT_EQ(NotificationRunRules::logs[3], log);
}

}  // namespace
}  // namespace Yx
