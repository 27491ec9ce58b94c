// The menu movies' helpers (data/Data/Scripts/ui_menus.lua) over stand-ins
// of the script namespaces they call: what a key press on the title, the
// mission station, the results screen and the mech bay asks of the game,
// and the texts those screens show.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "object/script/script_test_support.h"

namespace Yx {
namespace {

std::string SampleFile(const char* path) {
    std::ifstream in(std::string(YX_SAMPLE_DATA_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The namespaces as the stand-ins answer them; every action the helpers
// ask for is logged in "calls". A level list of map 1 (missions 1 to 3) and
// map 7 (mission 1, locked).
const char* const kStandIns = R"(
calls = {}
local function log(...) calls[#calls + 1] = table.concat({ ... }, " ") end
state = { profile = false, device = false, dialog = false, inLobby = true, players = 1, matches = 1 }
profile = { GetHistoryDepth = function() return state.matches end }
frontend = {
    ProfileChosen = function() return state.profile end,
    DeviceChosen = function() return state.device end,
    LockController = function() log("lock") end,
    CreateBoat = function() log("start") end,
}
game = {
    IsModalDialogActive = function() return state.dialog end,
    GetVictory = function() return true end,
    getRankfromXP = function(xp) return math.floor(xp / 100) end,
}
setup = {
    GetGameMap = function() return 1 end,
    GetMission = function() return 3 end,
    getNumPlayers = function() return state.players end,
    getMyPlayerID = function() return 0 end,
}
hud = {
    ConfirmAppQuit = function() log("quit") end,
    GetLevels = function() return 1, 7 end,
    GetMissions = function(level) if level == 1 then return 1, 2, 3 end return 1 end,
    GetMissionName = function(level, mission) return "L" .. level .. "M" .. mission end,
    IsMissionAvailable = function(level) return level ~= 7 end,
    InitItemsAndNodes = function() log("init") end,
    GoToNewSlot = function(key) log("slot", key) end,
    ExitCustomization = function() log("exit") end,
    GetShowShop = function() return 0 end,
    GetNumAvailableItems = function(row) return ({ [0] = 2, 0, 1 })[row] or 0 end,
    GetAvailableItem = function(row, column)
        local name = row == 2 and "" or ("N" .. row .. column)
        return 100 + 10 * row + column, "", name, 5, 1, "", "", 300, 150, 0, 1, 0, 0, false, true
    end,
    GetCurrentItemInfo = function() return -1, "", "", 0, 0, "", "", 0, 0, 0, 0, 0, 0, false, false end,
}
lobby = {
    IsInLobby = function() return state.inLobby end,
    SetCommanderMap = function(level, mission) log("map", level, mission) end,
    ActivateMission = function(level, mission) log("activate", level, mission) end,
    Launch = function() log("launch") end,
    ViewStats = function() log("stats") end,
    EnterBoat = function() log("lobby") end,
    SetItem = function(row, column) log("fit", row, column) end,
    BuyItem = function(row, column) log("buy", row, column) end,
    ShowShopItems = function(on) log("shop", tostring(on)) end,
}
history = {
    GetGameVictory = function() return false end,
    GetMissionInfo = function() return "Hold the Line", 50, 90 end,
    GetEarnedMedal = function() return 2, 80, 0, false, 4 end,
    GetXP = function() return 100, 50, 25 end,
    GetCash = function() return 900, 250 end,
    GetNumLoot = function() return 2 end,
    GetLoot = function(_, i) if i == 0 then return 1004, "", "Rattler" end return 1005, "", "" end,
    GetNumPlayers = function() return 1 end,
    GetPlayerStats = function() return "Me", "", 12, 3, 40.6, 5, 1, 2 end,
    getMatchTime = function() return 125 end,
}
)";

class MenuScripts : public test::ScriptFixtureOn<> {
protected:
    void SetUp() override {
        ScriptFixtureOn::SetUp();
        const std::string helpers = SampleFile("Data/Scripts/ui_menus.lua");
        ASSERT_FALSE(helpers.empty());
        ASSERT_EQ(Run(helpers), "");
        ASSERT_EQ(Run(kStandIns), "");
    }
    // The actions logged since the last call, joined by "; ".
    std::string Calls() { return Run("local text = table.concat(calls, '; ') calls = {} return text"); }
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            Run("ui_missions.Tick() ui_mechbay.Tick(false)");
    }
};

// One press signs in and, once the sign-in and the storage question are
// through, starts the game once; a reset of the title drops the start;
// Escape asks to quit only while no dialog is up (it arrives twice).
TEST_F(MenuScripts, TheTitleSignsInThenStartsOnceAndAsksOnceToQuit) {
    Run("ui_title.Press()");
    EXPECT_EQ(Calls(), "lock");
    EXPECT_EQ(Run("state.profile = true return ui_title.Tick(0)"), "0");
    EXPECT_EQ(Calls(), "");  // the storage question is still up
    Run("state.device = true ui_title.Tick(0) ui_title.Tick(0)");
    EXPECT_EQ(Calls(), "start");
    Run("ui_title.Press()");
    EXPECT_EQ(Calls(), "start");  // signed in: straight on

    Run("state.profile = false state.device = false ui_title.Press() ui_title.Tick(2)");
    Run("state.profile = true state.device = true ui_title.Tick(0)");
    EXPECT_EQ(Calls(), "lock");

    Run("ui_title.Quit() state.dialog = true ui_title.Quit()");
    EXPECT_EQ(Calls(), "quit");
}

// The station opens on the selected mission, steps through the level list
// (wrapping) once a press however many times the press arrives, shows each
// choice on the commander's map, and refuses a locked mission.
TEST_F(MenuScripts, TheMissionStationBrowsesTheLevelListOnceAPress) {
    EXPECT_EQ(Run("return ui_missions.Open(), ui_missions.Place()"), "L1M3, 3 / 4");
    EXPECT_EQ(Run("return ui_missions.Show(1)"), "L7M1");
    EXPECT_EQ(Run("return ui_missions.Show(1)"), "");  // the same press again
    EXPECT_EQ(Calls(), "map 1 3; map 7 1");
    EXPECT_EQ(Run("return ui_missions.State(false), ui_missions.Activate()"), "*LBBY022TEXT, false");
    EXPECT_EQ(Calls(), "");
    Frames(3);
    EXPECT_EQ(Run("return ui_missions.Show(1), ui_missions.Place(), ui_missions.State(true)"),
              "L1M1, 1 / 4, *LBBY023TEXT");
    Frames(3);
    EXPECT_EQ(Run("return ui_missions.Show(-1)"), "L7M1");
}

// Launching chooses the mission and launches once its pending launch has
// arrived, and not at all when it does not arrive within two seconds; the
// ready key is named only with other players.
TEST_F(MenuScripts, ALaunchWaitsForItsChoiceAndHappensOnce) {
    Run("ui_missions.Open() calls = {} ui_missions.Launch()");
    Run("ui_missions.LaunchTick(false) ui_missions.LaunchTick(true) ui_missions.LaunchTick(true)");
    EXPECT_EQ(Calls(), "activate 1 3; launch");
    Run("ui_missions.Launch() for i = 1, 60 do ui_missions.LaunchTick(false) end ui_missions.LaunchTick(true)");
    EXPECT_EQ(Calls(), "activate 1 3");
    EXPECT_EQ(Run("return ui_missions.ReadyHint(true), ui_missions.ReadyHint(false)"), "false, false");
    EXPECT_EQ(Run("state.players = 2 return ui_missions.ReadyHint(true)"), "true");
}

// The mission shows only the outcome (the history has not the match yet);
// the lobby shows the last match's rows on each page, the items by name (a
// nameless one by its number), nothing of a match the history does not
// hold, and confirming goes from the loot to the
// statistics and from there back to the lobby (the page the movie keeps).
TEST_F(MenuScripts, TheResultsShowTheOutcomeThenTheLastMatchsRows) {
    EXPECT_EQ(Run("state.inLobby = false return ui_results.Outcome(), ui_results.Mission(), ui_results.Title('loot'), "
                  "ui_results.Labels('loot'), ui_results.Items('loot'), ui_results.Hint('loot')"),
              "*RSLT001TEXT, *RSLT034TEXT, , , , ");
    EXPECT_EQ(Run("state.inLobby = true return ui_results.Outcome(), ui_results.Mission()"),
              "*RSLT002TEXT, Hold the Line");
    EXPECT_EQ(Run("return ui_results.Labels('loot')"),
              "*RSLT003TEXT, *RSLT004TEXT, *RSLT005TEXT, *RSLT006TEXT, *RSLT007TEXT, *RSLT008TEXT");
    EXPECT_EQ(Run("return ui_results.Values('loot')"), "*RSLT012TEXT, 4, 250, 2, 75, 1");
    EXPECT_EQ(Run("return ui_results.Items('loot')"), "Rattler, #1005");
    EXPECT_EQ(Run("return ui_results.Values('stats')"), "2:05, 12, 3, 40, 5, 1");
    EXPECT_EQ(Run("return ui_results.Items('stats'), ui_results.Title('stats'), ui_results.Hint('stats')"),
              ", *RSLT031TEXT, *RSLT033TEXT");
    Run("ui_results.Next(ui_results.Page('loot')) ui_results.Next(ui_results.Page('stats'))");
    EXPECT_EQ(Calls(), "stats; lobby");
    // A match the history cannot name shows no name, not the default text;
    // without a match in the history nothing of one shows.
    EXPECT_EQ(Run("history.GetMissionInfo = function() return 'Unknown!', 0, 0 end return ui_results.Mission()"), "");
    EXPECT_EQ(Run("state.matches = 0 return ui_results.Outcome(), ui_results.Labels('loot'), ui_results.Items('loot')"),
              ", , ");
}

// The bay offers the slot's items one at a time across its rows (a
// nameless one by its number), fits and buys the one offered, reads the
// bay again when it opens, moves the slot cursor once a press and asks to
// leave once.
TEST_F(MenuScripts, TheMechBayOffersTheSlotsItemsOneAtATime) {
    Run("ui_mechbay.Tick(true)");
    EXPECT_EQ(Calls(), "init");
    EXPECT_EQ(Run("return ui_mechbay.Offer()"), "N00, 300, 1");
    Run("ui_mechbay.Browse(1) ui_mechbay.Browse(1)");
    EXPECT_EQ(Run("return ui_mechbay.Offer()"), "N01, 300, 1");
    Frames(3);
    Run("ui_mechbay.Browse(1) ui_mechbay.Fit() ui_mechbay.Buy()");
    EXPECT_EQ(Run("return ui_mechbay.Fitted(), ui_mechbay.Offer()"), "*MBAY018TEXT, #120, 300, 1");
    Frames(3);
    Run("ui_mechbay.Slot(39) ui_mechbay.Slot(39) ui_mechbay.Exit() state.dialog = true ui_mechbay.Exit()");
    EXPECT_EQ(Calls(), "fit 2 0; buy 2 0; slot 39; exit");
    EXPECT_EQ(Run("return ui_mechbay.Offer()"), "N00, 300, 1");  // a new slot starts at its first item
}

// The texts chosen by kind: the station sign's title and whether it shows,
// the bay's slot names.
TEST_F(MenuScripts, SignsAndSlotsAreNamedByKind) {
    const struct {
        const char* call;
        const char* text;
    } cases[] = {
        {"ui_signs.Title(4, false, '')", "*BOAT073TEXT"},  {"ui_signs.Title(5, false, '')", "*BOAT077TEXT"},
        {"ui_signs.Title(0, true, 'Me')", "*BOAT090TEXT"}, {"ui_signs.Title(2, false, 'Ann')", "Ann"},
        {"ui_signs.Title(2, false, '')", "*BOAT091TEXT"},  {"ui_signs.Title(-1, false, '')", ""},
        {"ui_signs.Shown(4, 100)", "true"},                {"ui_signs.Shown(4, -1)", "false"},
        {"ui_signs.Shown(-1, 100)", "false"},               {"ui_mechbay.SlotName(0)", "*MBAY001TEXT"},
        {"ui_mechbay.SlotName(14)", "*MBAY004TEXT"},       {"ui_mechbay.SlotName(15)", "*MBAY005TEXT"},
        {"ui_mechbay.SlotName(21)", "*MBAY008TEXT"},       {"ui_mechbay.SlotName(-1)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("return ") + c.call), c.text) << c.call;
}

}  // namespace
}  // namespace Yx
