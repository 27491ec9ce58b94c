/*
 * Checks which background screen a finished match gets and where the current match result comes
 * from. The first test feeds a one-level list through a registry into OutcomeBackground, then
 * installs a result source of its own. The second runs the mission rules' source through set and
 * clear. Both swap process-wide hooks, so each puts the previous one back at its end.
 */
#include "app/lobby_outcome.h"

#include <gtest/gtest.h>

#include "app/level_registry.h"
#include "game/rules/mission_outcome.h"

namespace Yx {
namespace {

// Lives outside the test because Levels takes no arguments and can only reach a list at file
// scope.
LevelList g_levels;
const LevelList* Levels() { return &g_levels; }
MatchResult g_result;
bool Result(MatchResult& out) {
    out = g_result;
    return true;
}

TEST(LobbyOutcome, TheMatchLevelsScreenWithTheMissionsOwnFirst) {
    LevelInfo level;
    level.levelID = 7;
    level.victoryScreen = TextureRef(11);
    level.defeatScreen = TextureRef(13);
    MissionInfo mission;
    mission.missionID = 2;
    mission.victoryScreenOverride = TextureRef(21);  // no defeat screen of its own
    level.missions.PushBack(mission);
    // Starts from an empty list, so a repeated run in the same process does not add level 7 twice.
    g_levels = LevelList();
    g_levels.levels.PushBack(level);
    const LevelRegistry::MainListSource previous = LevelRegistry::SetMainListSource(&Levels);
    LevelRegistry registry;
    registry.LoadAll();

    // A mission's own screen wins, otherwise the level's is used: mission 2 gives 21 on victory,
    // but outcome 2 falls back to the level's 13.
    const struct {
        int32_t outcome;
        uint32_t map;
        int32_t mission;
        uint32_t screen;
    } cases[] = {
        {kMatchOutcomeVictory, 7, -1, 11},
        {0, 7, -1, 13},
        {kMatchOutcomeVictory, 7, 2, 21},
        {2, 7, 2, 13},
        {0, 9, -1, 0},  // no such level: no screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        const TextureRef screen = OutcomeBackground(&registry, MatchResult{c.outcome, c.map}, c.mission);
        EXPECT_EQ(screen, c.screen != 0 ? TextureRef(c.screen) : TextureRef());
    }
    EXPECT_FALSE(OutcomeBackground(nullptr, MatchResult{1, 7}, -1).IsValid());

    MatchResult out;
    EXPECT_FALSE(CurrentMatchResult(out));  // no rules publish one
    g_result = MatchResult{1, 7};
    const MatchResultSource before = SetMatchResultSource(&Result);
    EXPECT_TRUE(CurrentMatchResult(out));
    EXPECT_EQ(out.mapId, 7u);
    SetMatchResultSource(before);
    LevelRegistry::SetMainListSource(previous);
}

// The application's source answers the last mission to reach its results,
// and nothing before one did.
TEST(LobbyOutcome, TheMissionsResultIsTheSource) {
    const MatchResultSource before = SetMatchResultSource(&MissionMatchResult);
    // A result left by earlier code in the process would make the first expectation fail.
    ClearLastMissionResult();
    MatchResult out;
    EXPECT_FALSE(CurrentMatchResult(out));
    SetLastMissionResult(kMatchOutcomeVictory, 12);
    ASSERT_TRUE(CurrentMatchResult(out));
    EXPECT_EQ(out.outcome, kMatchOutcomeVictory);
    EXPECT_EQ(out.mapId, 12u);
    ClearLastMissionResult();
    SetMatchResultSource(before);
}

}  // namespace
}  // namespace Yx
