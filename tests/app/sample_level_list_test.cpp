// The build's data root as the game mounts it: the level list and the other
// text records come from the packs the build makes, under the names and
// types the code asks for, and the list's levels load from their own packs.
#include <gtest/gtest.h>

#include "app/level_registry.h"
#include "dialogue/line_codes/common_line_codes.h"
#include "dialogue/strings/story.h"
#include "game/rules/data/experience.h"
#include "game/rules/mission_data.h"
#include "navigation/object_data.h"
#include "object/reflection/languages.h"
#include "profile/pilot_list.h"
#include "resources/rs_manager.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"
#include "world/climate/audio_environment.h"
#include "world/climate/climate.h"
#include "world/level/level_data.h"
#include "world/level/sample_data.h"

namespace Yx {
namespace {

class SampleLevelList : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        ExportScriptEnums();  // DeterminismMode's names
        RegisterLanguagesEnum();  // the stories name their languages
        ASSERT_TRUE(test::LoadSamplePrototypes());
        ASSERT_NE(Rs_MountPack("Win/Packs/Game.~p", false), nullptr);
    }
    void TearDown() override {
        LevelRegistry::Destroy();
        test::RsFixture::TearDown();
        test::ForgetSamplePrototypes();
    }
};

TEST_F(SampleLevelList, EachLevelLoadsFromItsPack) {
    test::TraceCapture quiet;
    LevelRegistry* registry = LevelRegistry::Create();
    ASSERT_NE(registry, nullptr);
    registry->LoadAll();
    ASSERT_EQ(registry->Levels().Count(), 2u);

    struct Case {
        uint32_t id;
        const char* pack;
        const char* name;
        DeterminismMode determinism;
    };
    // The lobby runs without lock-step: its rules are the lobby's.
    const Case cases[] = {
        {1, "Win/Packs/Sample.~p", "worlds/sample/SAMPLE.LevelData", kDM_Deterministic},
        {4, "Win/Packs/Lobby.~p", "Worlds/Lobby/Lobby.LevelData", kDM_Nondeterministic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pack);
        EXPECT_EQ(registry->FindByName(c.name), c.id);
        const LevelInfo* info = registry->FindLevel(c.id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->determinism, c.determinism);
        ASSERT_NE(Rs_MountPack(c.pack, false), nullptr);
        const LevelData* level = LevelDataRef::Resolve(info->resourcePath.CStr()).Get();
        ASSERT_NE(level, nullptr) << info->resourcePath.CStr();
        EXPECT_EQ(level->aggregateTiles.Count(), 1u);
    }
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

// The records the game asks for at start-up, each by the name its code uses;
// the texts come from the language pack.
TEST_F(SampleLevelList, TheGamesRecordsResolveFromThePacks) {
    test::TraceCapture quiet;
    const Experience* experience = ExperienceRef::Resolve(kExperienceResource).Get();
    ASSERT_NE(experience, nullptr);
    ASSERT_FALSE(experience->levelUps.IsEmpty());
    EXPECT_EQ(experience->levelUps[1], 1000u);

    const PilotList* pilots = RsRef<PilotList>::Resolve(kPilotListName).Get();
    ASSERT_NE(pilots, nullptr);
    EXPECT_EQ(pilots->pilots.Count(), 4u);
    EXPECT_NE(RsRef<CommonLineCodes>::Resolve(kCommonLineCodesResource).Get(), nullptr);

    ASSERT_NE(Rs_MountPack("Win/Packs/Loc_enUS.~p", true), nullptr);
    const Story* story = StoryRef::Resolve("StringTable/Vantor").Get();
    ASSERT_NE(story, nullptr);
    ASSERT_EQ(story->languages[kLANG_frFR].stringTables.Count(), 1u);
    const StringTable* texts = story->languages[kLANG_frFR].stringTables[0].Get();
    ASSERT_NE(texts, nullptr);
    const LineCodeData* warning = texts->lines.Find(LineCode("CMMN013TEXT"));
    ASSERT_NE(warning, nullptr);
    EXPECT_STREQ(warning->GetText(), "Attention");
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

// Map 1's mission 1, the end-to-end mission: its own level (from its pack),
// its script, and its mission data from the game's pack.
TEST_F(SampleLevelList, TheEndToEndMissionHasItsLevelScriptAndData) {
    test::TraceCapture quiet;
    LevelRegistry* registry = LevelRegistry::Create();
    ASSERT_NE(registry, nullptr);
    registry->LoadAll();
    const LevelInfo* level = registry->FindLevel(1);
    ASSERT_NE(level, nullptr);
    const MissionInfo* mission = level->FindMission(1);
    ASSERT_NE(mission, nullptr);
    EXPECT_STREQ(registry->LevelPath(1, 1).CStr(), "Worlds/E2E/E2E.LevelData");
    // Mission 2 loses the same mission on the same level; the map's own
    // level is the sample's.
    EXPECT_STREQ(registry->LevelPath(1, 2).CStr(), "Worlds/E2E/E2E.LevelData");
    const MissionInfo* lost = level->FindMission(2);
    ASSERT_NE(lost, nullptr);
    EXPECT_STREQ(lost->luaScriptOverride.CStr(), "E2E/Collapse");
    // Mission 3, the siege, plays there too, with its own script and data.
    EXPECT_STREQ(registry->LevelPath(1, 3).CStr(), "Worlds/E2E/E2E.LevelData");
    const MissionInfo* siege = level->FindMission(3);
    ASSERT_NE(siege, nullptr);
    EXPECT_STREQ(siege->luaScriptOverride.CStr(), "E2E/Siege");
    EXPECT_NE(MissionData::Find(Name::Intern("E2E/Siege")).Get(), nullptr);
    EXPECT_STREQ(registry->LevelPath(1, 4).CStr(), "Worlds/Sample/Sample.LevelData");
    EXPECT_STREQ(mission->luaScriptOverride.CStr(), "E2E/Defend");
    EXPECT_EQ(mission->playerStart, kPST_Easy);
    EXPECT_EQ(mission->storySet, 0);
    EXPECT_EQ(mission->xpValue, 100u);
    EXPECT_EQ(mission->gold, 90u);
    EXPECT_EQ(mission->silver, 50u);

    ASSERT_NE(Rs_MountPack("Win/Packs/E2E.~p", false), nullptr);
    const LevelData* e2e = LevelDataRef::Resolve("Worlds/E2E/E2E.LevelData").Get();
    ASSERT_NE(e2e, nullptr);
    EXPECT_TRUE(e2e->navigationSystemGraph.IsValid());
    // Its climate and sound are the game's records.
    EXPECT_EQ(e2e->climate, RsRef<Climate>::Resolve("World/Field"));
    EXPECT_NE(e2e->climate.Get(), nullptr);
    EXPECT_EQ(e2e->defaultAudioEnvironment, RsRef<AudioEnvironment>::Resolve("World/Outdoors"));
    EXPECT_NE(e2e->defaultAudioEnvironment.Get(), nullptr);
    const RsRef<MissionData> data = MissionData::Find(Name::Intern("E2E/Defend"));
    ASSERT_NE(data.Get(), nullptr);
    EXPECT_EQ(data.Get()->missionName, Name::Intern("E2E_Defend"));
    EXPECT_EQ(data.Get()->missionType, kMT_Roving);
    const Array<Name>* calm = data.Get()->phaseAliases.Find(Name::Intern("Calm"));
    ASSERT_NE(calm, nullptr);
    ASSERT_EQ(calm->Count(), 1u);
    const RsRef<ObjectData>* props = data.Get()->objectSets.Find((*calm)[0]);
    ASSERT_NE(props, nullptr);
    EXPECT_NE(props->Get(), nullptr);
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

}  // namespace
}  // namespace Yx
