// The ambient vignettes a game starts with: cutscenes picked and placed at
// the level's locators by a generator of the set-up's start value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "cutscene/cutscene_manager.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "sim/world_type.h"
#include "support/test_support.h"

namespace Yx {

// Player rules whose level holds the locators "Loc0" to "Loc2" at x = 100,
// 200 and 300.
class VignetteTestRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(VignetteTestRules)
public:
    void OnLevelLoaded(const String&) override {
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        RTTIPrototype* marker = FindPrototypeByName("TestMarker");
        for (int locator = 0; locator < 3; ++locator) {
            Entity* entity = Prototype::CreateEntity(vec3(100.0f * float(locator + 1), 0.0f, 0.0f), marker,
                                                     Domain::GetDefault(), Prototype::kCreate_AddToWorld, quat(), game);
            if (entity != nullptr)
                entity->SetName(Name::Intern(("Loc" + std::to_string(locator)).c_str()));
        }
    }
};

YX_RTTI_DEFINE(VignetteTestRules, test::PlayerTestRules)

namespace {

using test::LogServiceCall;
using test::RunnerSetup;

// Logs the cutscene and the x of the origin it plays at.
class PlacementCutscenes : public CutsceneManager {
public:
    // The test's cutscenes are no resources: bare references name them.
    CutsceneRef* CreateCutsceneRef(const RsRefBase& cutscene, bool) override {
        return AdoptRef(new CutsceneRef(cutscene));
    }
    void PlayCutscene(CutsceneRef& cutscene, bool skipNextFrame) override {
        LogServiceCall("Play %u at %g", cutscene.Resource().Value(), double(cutscene.Origin().GetTranslation().x));
        CutsceneManager::PlayCutscene(cutscene, skipNextFrame);
    }
    static CutsceneManager* Make() { return new PlacementCutscenes; }
};

// Map 1 with vignette sets of its own (mission 0) and of mission 2.
class VignetteLevels : public test::RecordingLevelList {
public:
    bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override {
        level.levelId = levelId;
        return int32_t(levelId) == mapId;
    }
    bool FindMission(uint32_t levelId, uint32_t missionId, RulesMissionInfo& mission) const override {
        mission.missionId = missionId;
        return missionId == 2;
    }
    bool GetVignettes(uint32_t levelId, uint32_t missionId, Array<RulesVignetteSet>& sets) const override {
        sets = missionId == 0 ? levelSets : missionSets;
        return !sets.IsEmpty();
    }
    Array<RulesVignetteSet> levelSets;
    Array<RulesVignetteSet> missionSets;
};

RulesVignette Vignette(std::vector<uint32_t> cutscenes, uint32_t minToPlay, uint32_t maxToPlay) {
    RulesVignette vignette;
    for (uint32_t cutscene : cutscenes)
        vignette.cutscenes.PushBack(cutscene);
    vignette.minToPlay = minToPlay;
    vignette.maxToPlay = maxToPlay;
    return vignette;
}

RulesVignetteSet VignetteSetOf(std::vector<RulesVignette> vignettes, std::vector<const char*> locators) {
    RulesVignetteSet set;
    for (const RulesVignette& vignette : vignettes)
        set.vignettes.PushBack(vignette);
    for (const char* locator : locators)
        set.locators.PushBack(Name::Intern(locator));
    return set;
}

class GameRulesVignettes : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = test::kRulesTestPrototypes;
        levels.levelPath = kLevelName;
        m_previousLevels = SetRulesLevelList(&levels);
        m_previousCutscenes = SetCutsceneManagerFactory(&PlacementCutscenes::Make);
    }
    void TearDown() override {
        SetCutsceneManagerFactory(m_previousCutscenes);
        SetRulesLevelList(m_previousLevels);
        GameWorldRunner::TearDown();
    }

    static RunnerSetup Setup(uint32_t seed, int32_t mission = -1) {
        RunnerSetup setup;
        setup.randomSeed = seed;
        setup.missionId = mission;
        setup.rulesClass = "VignetteTestRules";
        return setup;
    }

    // The plays of a game started with setup.
    std::vector<std::string> Plays(const RunnerSetup& setup) {
        std::vector<std::string> plays;
        for (const std::string& call : Run(setup, {}, 1).calls)
            if (call.rfind("Play ", 0) == 0)
                plays.push_back(call);
        return plays;
    }

    VignetteLevels levels;

private:
    const RulesLevelList* m_previousLevels = nullptr;
    CutsceneManagerFactory m_previousCutscenes = nullptr;
};

// Where a play's cutscene stood: the x of "Play <word> at <x>".
std::string PlaceOf(const std::string& play) { return play.substr(play.rfind(" at ") + 4); }

// The same start value picks the same cutscenes and locators every time:
// the level's sets first, then the mission's; each locator is used once and
// a pick without one left plays where it was made; a word that is no
// cutscene reference is passed over.
TEST_F(GameRulesVignettes, OneStartValuePicksTheSameCutscenesAndLocators) {
    levels.levelSets.PushBack(
        VignetteSetOf({Vignette({3, 5, 7}, 2, 4), Vignette({9, 0xFFFFFFF0u}, 1, 1)}, {"Loc0", "Loc1"}));
    levels.missionSets.PushBack(VignetteSetOf({Vignette({11}, 1, 1)}, {"Loc2", "Nowhere"}));
    const std::vector<std::string> plays = Plays(Setup(17, 2));
    EXPECT_EQ(Plays(Setup(17, 2)), plays);
    // Two to five of the level's, then the mission's one.
    ASSERT_GE(plays.size(), 3u);
    ASSERT_LE(plays.size(), 6u);
    std::vector<std::string> firstTwo = {PlaceOf(plays[0]), PlaceOf(plays[1])};
    std::sort(firstTwo.begin(), firstTwo.end());
    EXPECT_EQ(firstTwo, (std::vector<std::string>{"100", "200"}));
    for (size_t i = 2; i + 1 < plays.size(); ++i)
        EXPECT_EQ(PlaceOf(plays[i]), "0") << plays[i];
    EXPECT_TRUE(plays.back() == "Play 11 at 300" || plays.back() == "Play 11 at 0") << plays.back();
    // Other start values draw otherwise.
    bool differs = false;
    for (uint32_t seed = 18; seed < 24 && !differs; ++seed)
        differs = Plays(Setup(seed, 2)) != plays;
    EXPECT_TRUE(differs);
}

// A vignette without instances is reported and skipped, drawing nothing:
// the valid vignettes around it pick as if it were not there.
TEST_F(GameRulesVignettes, AVignetteWithoutInstancesIsSkippedWithoutADraw) {
    const RulesVignette first = Vignette({3, 5, 7}, 1, 3);
    const RulesVignette second = Vignette({9, 11}, 2, 2);
    levels.levelSets.PushBack(VignetteSetOf({first, second}, {"Loc0", "Loc1", "Loc2"}));
    const std::vector<std::string> valid = Plays(Setup(5));
    ASSERT_GE(valid.size(), 3u);
    levels.levelSets.Clear();
    levels.levelSets.PushBack(VignetteSetOf({first, Vignette({}, 1, 4), second}, {"Loc0", "Loc1", "Loc2"}));
    test::TraceCapture trace;
    EXPECT_EQ(Plays(Setup(5)), valid);
    EXPECT_TRUE(trace.Contains("a vignette without instances is skipped"));
}

}  // namespace
}  // namespace Yx
