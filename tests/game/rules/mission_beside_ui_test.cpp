// A mission shares the game's script state with the user interface: the
// interface's work between ticks (allocating, naming values, seeing the
// mission's objects first, the collector's answers, a walk over table keys)
// runs as local work and leaves the mission's checksums as they are alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_missions.h"
#include "core/random_generator.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_state.h"
#include "object/script/script_state_data.h"
#include "object/script/script_test_support.h"

namespace Yx {
namespace {

using test::MissionTestRules;

// game.BesideUiDraw(): one draw from the simulation's generator, which the
// tick checksum covers.
int BesideUiDraw(lua_State*) {
    SimRandom().Next();
    return 0;
}

YX_SCRIPT_FUNCTION(game, "BesideUiDraw", BesideUiDraw)

// The root mission starts the watcher, which draws from the simulation's generator by what its
// scripts can see of the state's serials: the text of a new table every
// tick, and which of two objects its walk visits first (a domain it made in
// tick 2, the mission's own domain first seen in tick 4).
constexpr const char kWatcher[] =
    "local m = {n = 0} "
    "function m:Tick(dt) "
    "  self.n = self.n + 1 "
    "  if self.n == 2 then self.made = domain.Create('MadeHere') end "
    "  if self.n == 4 then self.own = domain.Find('UiRoot') end "
    "  local serial = tonumber(tostring({}):match('#(%d+)')) "
    "  for i = 1, serial % 3 do game.BesideUiDraw() end "
    "  if self.own ~= nil then "
    "    local keys = {[self.made] = 'made', [self.own] = 'own'} "
    "    if next(keys) == self.own then game.BesideUiDraw() end "
    "  end "
    "end "
    "return m";

// What the interface does between ticks: much allocation, texts of values,
// the mission's domain seen before the mission looks it up, the collector's
// count and a walk over table keys (refused to Game-world work, let through
// here).
constexpr const char kInterface[] =
    "local junk = {} for i = 1, 20000 do junk[i] = {i, tostring({})} end "
    "ui_domain = domain.Find('UiRoot') "
    "local count = collectgarbage('count') "
    "local keyed = {[{}] = 1, [{}] = 2} for k in pairs(keyed) do end "
    "return count > 0";

class MissionBesideUi : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        MissionTestRules::rootMission = "UiRoot";
        scripts->m_files["Data/Script/Missions/UiRoot.lua"] =
            "return {MissionStart = function(self) game.TestStartMission(self, 'UiWatch') end}";
        scripts->m_files["Data/Script/Missions/UiWatch.lua"] = kWatcher;
    }
    void TearDown() override {
        MissionTestRules::rootMission.clear();
        GameWorldRunner::TearDown();
    }

    std::vector<uint32_t> Checksums(bool withInterface) {
        onTick = [this, withInterface](uint32_t) {
            if (!withInterface)
                return;
            lua_State* L = GameScriptState()->L();
            const LocalScriptWork local(L);
            EXPECT_EQ(test::RunScriptText(L, kInterface), "true");
        };
        test::RunnerSetup setup;
        setup.rulesClass = "MissionTestRules";
        const test::RunResult run = Run(setup, {}, kTicks);
        onTick = nullptr;
        EXPECT_EQ(run.ticksRun, kTicks);
        std::vector<uint32_t> checksums;
        for (const test::TickRecord& tick : run.ticks)
            checksums.push_back(tick.checksum);
        return checksums;
    }

    static constexpr uint32_t kTicks = 40;
};

TEST_F(MissionBesideUi, TheInterfacesWorkLeavesTheMissionsChecksums) {
    const std::vector<uint32_t> alone = Checksums(false);
    const std::vector<uint32_t> beside = Checksums(true);
    ASSERT_EQ(alone.size(), kTicks + 1);
    EXPECT_EQ(beside, alone);
}

}  // namespace
}  // namespace Yx
