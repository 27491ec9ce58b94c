/*
 * Checks a registry of levels and missions, and the text form of the list it is built from. The
 * fixture installs a source function that hands out one global list; a test fills that list, has
 * the registry load it and then asks for ids, positions, paths or missions. Names that no loaded
 * level or mission carries are given ids from 4096 up. The last tests leave the registry aside:
 * they read a list from text, write it and read it again, to see enum names, line codes and
 * resource references survive the trip. The list is shared state, so the fixture empties it before
 * each of its tests.
 */
#include "app/level_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "app/app_config.h"
#include "app/app_rules_services.h"
#include "effects/effect.h"
#include "object/reflection/enum_registry.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/rs_manager.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// A global because TestList is a free function and has no other way to reach the list a test
// fills.
LevelList g_list;

const LevelList* TestList() { return &g_list; }

// Fields not set here keep their defaults, so a level made this way has no missions until a test
// adds them.
LevelInfo MakeLevel(uint32_t id, const char* path, bool devOnly = false) {
    LevelInfo level;
    level.levelID = id;
    level.resourcePath = String(path);
    level.devOnly = devOnly;
    return level;
}

// Reads an attribute block into list.
::testing::AssertionResult ReadList(const std::string& text, LevelList& list) {
    TextInputDataStream in(text.data(), text.size());
    if (ReadAttributes(in, &list, LevelList::GetAttributeList()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << in.FirstError().CStr() << " in\n" << text;
}

// Writes list and reads what was written into back.
::testing::AssertionResult WrittenAndReadBack(const LevelList& list, LevelList& back) {
    TextOutputDataStream out;
    if (!WriteAttributes(out, &list, LevelList::GetAttributeList()))
        return ::testing::AssertionFailure() << "not written";
    // The attributes are written without the braces that enclose a block in the text form, so they
    // are put on here before the text is read.
    return ReadList(std::string("{") + out.Text().CStr() + "}", back);
}

class LevelRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_list = LevelList();
        // The call returns the source it replaces. It is kept because the source belongs to the
        // class, not to m_registry, and would outlive the test.
        m_previous = LevelRegistry::SetMainListSource(&TestList);
    }
    // Also covers a test that installs another source halfway: m_previous still holds the one from
    // before SetUp.
    void TearDown() override { LevelRegistry::SetMainListSource(m_previous); }

    LevelRegistry m_registry;
    LevelRegistry::MainListSource m_previous = nullptr;
};

// Contains(0) is true even with nothing loaded, while FindLevel(0) is null. A caller that has
// checked Contains must therefore still expect null for id 0.
TEST_F(LevelRegistryTest, IdZeroIsContainedButNotFound) {
    EXPECT_TRUE(m_registry.Contains(0));
    EXPECT_EQ(m_registry.FindLevel(0), nullptr);
    EXPECT_EQ(m_registry.IndexOf(0), -1);
    EXPECT_FALSE(m_registry.Contains(7));
}

// The only level is a dev level, so Levels() ends up empty, yet the tip from the same list is
// taken: leaving out levels does not stop the rest of the list from loading.
TEST_F(LevelRegistryTest, LoadAllSkipsDevLevelsAndReplacesTips) {
    g_list.levels.PushBack(MakeLevel(1, "A", true));
    g_list.loadingTips.PushBack(Name::Intern("LTIP009TEXT"));
    m_registry.LoadAll();
    EXPECT_TRUE(m_registry.Levels().IsEmpty());
    ASSERT_EQ(m_registry.LoadingTips().Count(), 1u);

    // The list now holds 1 (dev), 3 and 2. Order is that of the list, not of the ids, so 3 gets
    // position 0 and 2 gets position 1.
    g_list.levels.PushBack(MakeLevel(3, "B"));
    g_list.levels.PushBack(MakeLevel(2, "C"));
    m_registry.LoadAll();  // rebuilds, never merges
    m_registry.LoadAll();
    Array<uint32_t> ids;
    // The 99 must be gone afterwards: CollectIds replaces what the array held. Had it appended,
    // the count would be 3.
    ids.PushBack(99);
    m_registry.CollectIds(ids);
    ASSERT_EQ(ids.Count(), 2u);
    EXPECT_EQ(ids[0], 3u);
    EXPECT_EQ(ids[1], 2u);
    EXPECT_EQ(m_registry.IndexOf(2), 1);
}

TEST_F(LevelRegistryTest, MissingListKeepsTips) {
    g_list.loadingTips.PushBack(Name::Intern("LTIP009TEXT"));
    m_registry.LoadAll();
    // With no source the second load empties the levels but leaves the tips of the first load in
    // place, so the count stays 1.
    LevelRegistry::SetMainListSource(nullptr);
    m_registry.LoadAll();
    EXPECT_TRUE(m_registry.Levels().IsEmpty());
    EXPECT_EQ(m_registry.LoadingTips().Count(), 1u);
}

// A mission's override path leads to the id of the level that holds the mission: the second lookup
// gives 5, not the mission's 77.
TEST_F(LevelRegistryTest, FindByNameMatchesLevelAndMissionPathsIgnoringCase) {
    LevelInfo level = MakeLevel(5, "Levels/Canyon");
    MissionInfo mission;
    mission.missionID = 77;
    mission.resourcePathOverride = String("Levels/Canyon_Night");
    level.missions.PushBack(mission);
    g_list.levels.PushBack(level);
    m_registry.LoadAll();
    EXPECT_EQ(m_registry.FindByName("levels/CANYON"), 5u);
    EXPECT_EQ(m_registry.FindByName("Levels/canyon_night"), 5u);
    // An unmatched name would have been added as a new level, so an empty array shows that both
    // lookups found the loaded one.
    EXPECT_TRUE(m_registry.AddedLevels().IsEmpty());
}

// Added levels are visible to lookups, and one unknown name is added once.
TEST_F(LevelRegistryTest, UnknownNamesAreAddedOnceAndResolve) {
    // LoadAll is not called in this test, yet level 1 is expected at position 0 at the end, so the
    // list has to be loaded by one of the lookups on the way.
    g_list.levels.PushBack(MakeLevel(1, "Main"));
    EXPECT_EQ(m_registry.FindByName("Dev/One"), 4096u);
    EXPECT_EQ(m_registry.FindByName("Dev/Two"), 4097u);
    // Differs from the first name only in case, so it gives 4096 again instead of taking 4098.
    EXPECT_EQ(m_registry.FindByName("dev/one"), 4096u);
    EXPECT_EQ(m_registry.AddedLevels().Count(), 2u);

    const LevelInfo* added = m_registry.FindLevel(4096);
    ASSERT_NE(added, nullptr);
    // The spelling of the first request is kept; the later lookup of "dev/one" does not change it.
    EXPECT_STREQ(added->debugName.CStr(), "Dev/One");
    EXPECT_EQ(added->determinism, kDM_MixedDeterminism);
    EXPECT_TRUE(added->devOnly);
    EXPECT_EQ(m_registry.IndexOf(1), 0);  // main-list positions come first
}

// An id can be known from the main list or from an earlier AddLevel. 4096 is refused for the first
// reason and the second 4100 for the other, which leaves one added level.
TEST_F(LevelRegistryTest, AddLevelIgnoresKnownIds) {
    g_list.levels.PushBack(MakeLevel(4096, "Main"));
    m_registry.LoadAll();
    m_registry.AddLevel(4096, "x", "x", "", kDM_Deterministic);
    m_registry.AddLevel(4100, "y", "y", "", kDM_Deterministic);
    m_registry.AddLevel(4100, "z", "z", "", kDM_Deterministic);
    EXPECT_EQ(m_registry.AddedLevels().Count(), 1u);
}

// A main-list level on a reserved id does not capture a name looked up.
TEST_F(LevelRegistryTest, FindByNameSkipsIdsTheMainListUses) {
    g_list.levels.PushBack(MakeLevel(4096, "Main"));
    g_list.levels.PushBack(MakeLevel(4097, "Other"));
    m_registry.LoadAll();
    // 4096 and 4097 are in use, so the search for a free id goes on to 4098.
    const uint32_t id = m_registry.FindByName("Dev/New");
    EXPECT_EQ(id, 4098u);
    ASSERT_NE(m_registry.FindLevel(id), nullptr);
    // Looking the id up again shows that it leads to the added level and not to "Main" or "Other".
    EXPECT_STREQ(m_registry.FindLevel(id)->resourcePath.CStr(), "Dev/New");
    EXPECT_EQ(m_registry.FindByName("dev/new"), id);
}

TEST_F(LevelRegistryTest, ConfiguredLevelsTakeIdsFrom4096) {
    Array<DevMapEntry> entries;
    entries.Resize(2);
    entries[0].debugName = String("One");
    entries[0].resourcePath = String("Dev/One");
    // The configured mode is a plain number: 0 becomes kDM_Deterministic, while a number outside
    // the modes, such as the 9 below, becomes kDM_MixedDeterminism.
    entries[0].determinismMode = 0;
    entries[1].resourcePath = String("Dev/Two");
    entries[1].determinismMode = 9;  // not a mode
    // Ids follow the position in the array: entry 0 gets 4096 and entry 1 gets 4097. LoadAll comes
    // after this on purpose, since rebuilding the main levels must not drop the added ones.
    m_registry.AddConfiguredLevels(entries);
    m_registry.LoadAll();
    ASSERT_NE(m_registry.FindLevel(4097), nullptr);
    EXPECT_EQ(m_registry.FindLevel(4096)->determinism, kDM_Deterministic);
    EXPECT_EQ(m_registry.FindLevel(4097)->determinism, kDM_MixedDeterminism);
    EXPECT_EQ(m_registry.FindByName("dev/two"), 4097u);
    // An unknown name continues after the configured ids instead of starting at 4096 again.
    EXPECT_EQ(m_registry.FindByName("Dev/Three"), 4098u);
}

TEST_F(LevelRegistryTest, MissionLookups) {
    LevelInfo level = MakeLevel(2, "L");
    // Naming std::tuple once fixes the element type of the list; the entries in plain braces take
    // theirs from it.
    for (auto [id, start, story] : {std::tuple{10u, kPST_Easy, -1}, {11u, kPST_Hard, 2}, {12u, kPST_Hard, 3}}) {
        MissionInfo mission;
        mission.missionID = id;
        mission.playerStart = start;
        mission.storySet = story;
        level.missions.PushBack(mission);
    }
    EXPECT_EQ(level.MissionIdAt(1), 11u);
    // Positions run from 0 to 2 here. One past the end and a negative position both give 0, which
    // callers read as no mission.
    EXPECT_EQ(level.MissionIdAt(3), 0u);
    EXPECT_EQ(level.MissionIdAt(-1), 0u);
    EXPECT_EQ(level.IndexOfMission(99), -1);
    ASSERT_NE(level.FindMission(12), nullptr);
    EXPECT_EQ(level.FindMission(12)->storySet, 3);
    EXPECT_EQ(level.FindMission(12)->gold, 80u);

    g_list.levels.PushBack(level);
    m_registry.LoadAll();
    // Missions 11 and 12 both start with kPST_Hard, so only the story set tells them apart: 3
    // picks 12. A start no mission has, or a level not in the list, gives 0.
    EXPECT_EQ(m_registry.FindMissionByStart(2, kPST_Hard, 3), 12u);
    EXPECT_EQ(m_registry.FindMissionByStart(2, kPST_Boss, 3), 0u);
    EXPECT_EQ(m_registry.FindMissionByStart(9, kPST_Hard, 3), 0u);
}

// A map or mission the list lacks is refused in one line naming what the
// list has; the lobby has no mission to go to.
TEST_F(LevelRegistryTest, AnUnknownMissionIsNamedWithWhatTheListHas) {
    LevelInfo level = MakeLevel(1, "L");
    for (uint32_t id : {1u, 3u}) {
        MissionInfo mission;
        mission.missionID = id;
        level.missions.PushBack(mission);
    }
    g_list.levels.PushBack(level);
    g_list.levels.PushBack(MakeLevel(2, "Empty"));
    g_list.levels.PushBack(MakeLevel(4, "Lobby"));
    m_registry.LoadAll();
    // The tail shared by the refusals: maps in list order, each with its mission ids. Maps 2 and 4
    // are both without missions, but only the lobby is described as such.
    const std::string has = "map 1 (missions 1, 3), map 2 (missions none), map 4 (the lobby)";
    // An empty text means that the pair is accepted. Mission 0 gets no special treatment and is
    // refused like other missing ids.
    const struct {
        int32_t map;
        int32_t mission;
        std::string text;
    } cases[] = {
        {1, 3, ""},
        {1, 9, "map 1 has no mission 9; the level list has " + has},
        {9, 1, "the level list has no map 9; it has " + has},
        {4, 1, "map 4 is the lobby, which has no missions; the level list has " + has},
        {2, 0, "map 2 has no mission 0; the level list has " + has},
    };
    // The last argument, 4, is the id of the lobby, and it is what gives map 4 its own wording.
    for (const auto& c : cases)
        EXPECT_EQ(m_registry.UnknownMissionText(c.map, c.mission, 4).CStr(), c.text) << c.map << " " << c.mission;
}

// The path the rules load: the mission's override when it has one.
TEST_F(LevelRegistryTest, LevelPathPrefersTheMissionsOverride) {
    LevelInfo level = MakeLevel(4, "Worlds/Lobby.LevelData");
    // An empty override counts as none, so mission 1 falls back to the level's path and mission 2
    // does not.
    for (auto [id, path] : {std::pair{1u, ""}, {2u, "Worlds/Night.LevelData"}}) {
        MissionInfo mission;
        mission.missionID = id;
        mission.resourcePathOverride = String(path);
        level.missions.PushBack(mission);
    }
    g_list.levels.PushBack(level);
    m_registry.LoadAll();
    // Mission -1 and the unknown mission 9 still give the level's own path. Only an unknown level,
    // 5 or -1, gives an empty string.
    const struct {
        int32_t level;
        int32_t mission;
        const char* path;
    } cases[] = {{4, -1, "Worlds/Lobby.LevelData"},
                 {4, 1, "Worlds/Lobby.LevelData"},
                 {4, 2, "Worlds/Night.LevelData"},
                 {4, 9, "Worlds/Lobby.LevelData"},
                 {5, 2, ""},
                 {-1, 2, ""}};
    for (const auto& c : cases)
        EXPECT_STREQ(m_registry.LevelPath(c.level, c.mission).CStr(), c.path) << c.level << " " << c.mission;
}

// The rules read the process's registry through their view: copies of
// its levels and missions.
TEST_F(LevelRegistryTest, TheRulesReadTheRegistryThroughTheirView) {
    LevelInfo level = MakeLevel(4, "Worlds/Lobby.LevelData");
    level.luaScript = String("Lobby.lua");
    for (auto [id, path] : {std::pair{1u, ""}, {2u, "Worlds/Night.LevelData"}}) {
        MissionInfo mission;
        mission.missionID = id;
        mission.resourcePathOverride = String(path);
        mission.playerStart = kPST_Hard;
        // Story set and xp are derived from the id, so the values read back tell which mission was
        // copied: 20 xp can only be mission 2.
        mission.storySet = int32_t(id);
        mission.xpValue = 10 * id;
        level.missions.PushBack(mission);
    }
    g_list.levels.PushBack(level);
    AppRulesLevelList view;
    EXPECT_TRUE(view.LevelPath(4, 2).IsEmpty());  // no registry yet
    // This is the process's registry, not m_registry. It loads the same g_list because the source
    // is set for the class.
    LevelRegistry::Create()->LoadAll();
    EXPECT_STREQ(view.LevelPath(4, 2).CStr(), "Worlds/Night.LevelData");
    RulesLevelInfo info;
    ASSERT_TRUE(view.FindLevel(4, info));
    EXPECT_STREQ(info.luaScript.CStr(), "Lobby.lua");
    ASSERT_EQ(info.missionIds.Count(), 2u);
    EXPECT_EQ(info.missionIds[1], 2u);
    RulesMissionInfo mission;
    ASSERT_TRUE(view.FindMission(4, 2, mission));
    EXPECT_EQ(mission.xpValue, 20u);
    EXPECT_EQ(mission.playerStart, int32_t(kPST_Hard));
    EXPECT_FALSE(view.FindMission(4, 3, mission));
    EXPECT_FALSE(view.FindLevel(5, info));
    EXPECT_EQ(view.FindMissionByStart(4, kPST_Hard, 2), 2u);
    Array<RulesVignetteSet> vignettes;
    // The level names no vignettes, which is reported as false just like a missing level or
    // mission.
    EXPECT_FALSE(view.GetVignettes(4, 0, vignettes));
    // The registry belongs to the process and would otherwise stay for later tests, which may
    // count on there being none, as the first check of the view does.
    LevelRegistry::Destroy();
}

TEST(LevelList, ReadsAndWritesItsTextForm) {
    // Has to come before the read, because the text gives Determinism by name.
    ExportScriptEnums();  // DeterminismMode's names
    const char text[] = R"({
        Levels = [
            { LevelID = 3; Name = LEVL003TEXT; ResourcePath = "Levels/Canyon"; Determinism = kDM_Nondeterministic;
              Missions = [ { MissionID = 7; PlayerStart = kPST_NONE; Gates = [<1, 2>, <3, 4>];
                             LoadingTips = [LTIP005TEXT]; BulletPoints = ["MISN012TEXT", ""]; } ]; },
            { LevelID = 4; DevOnly = true; }
        ];
        LoadingTips = [LTIP001TEXT, LTIP009TEXT];
    })";
    LevelList list;
    ASSERT_TRUE(ReadList(text, list));
    ASSERT_EQ(list.levels.Count(), 2u);
    const LevelInfo& level = list.levels[0];
    EXPECT_EQ(level.determinism, kDM_Nondeterministic);
    ASSERT_EQ(level.missions.Count(), 1u);
    const MissionInfo& mission = level.missions[0];
    EXPECT_EQ(mission.playerStart, kPST_NONE);
    EXPECT_EQ(mission.gold, 80u);  // absent fields keep their defaults
    ASSERT_EQ(mission.gates.Count(), 2u);
    // The second gate is <3, 4>, so its component 1 is 4.
    EXPECT_EQ(mission.gates[1].Get<1>(), 4u);
    EXPECT_STREQ(mission.loadingTips[0].CStr(), "LTIP005TEXT");
    EXPECT_TRUE(list.levels[1].devOnly);

    LevelList back;
    ASSERT_TRUE(WrittenAndReadBack(list, back));
    EXPECT_EQ(back.levels[0].missions[0].gates.Count(), 2u);
    // Line codes travel as their names; an empty one stays none.
    EXPECT_STREQ(back.levels[0].name.GetName(), "LEVL003TEXT");
    EXPECT_FALSE(back.levels[0].description.IsValid());
    ASSERT_EQ(back.levels[0].missions[0].bulletPoints.Count(), 2u);
    EXPECT_STREQ(back.levels[0].missions[0].bulletPoints[0].GetName(), "MISN012TEXT");
    // The empty entry keeps its place in the array: the count stays 2 and later bullet points
    // would not move up.
    EXPECT_FALSE(back.levels[0].missions[0].bulletPoints[1].IsValid());
    EXPECT_STREQ(back.loadingTips[1].CStr(), "LTIP009TEXT");
}

TEST(LevelList, ResourceTypeWritesWhatItReads) {
    Rs_Descriptor& descriptor = LevelList::StaticRsDescriptor();
    ASSERT_NE(descriptor.reader, nullptr);
    LevelList list;
    list.levels.PushBack(MakeLevel(8, "Levels/Eight"));
    list.loadingTips.PushBack(Name::Intern("LTIP003TEXT"));
    TextOutputDataStream out;
    ASSERT_TRUE(descriptor.writer(&list, out));
    void* holder = nullptr;
    // The text goes from writer to reader as it is, with no braces added, unlike in
    // WrittenAndReadBack.
    TextInputDataStream in(out.Text().CStr(), out.Text().Length());
    ASSERT_TRUE(descriptor.reader(&holder, in)) << out.Text().CStr();
    const LevelList* back = static_cast<LevelList*>(holder);
    ASSERT_EQ(back->levels.Count(), 1u);
    EXPECT_STREQ(back->levels[0].resourcePath.CStr(), "Levels/Eight");
    EXPECT_EQ(back->loadingTips.Count(), 1u);
    // The reader made this object and left it in holder, so it is given back through the
    // descriptor's manager and not deleted directly.
    descriptor.manager->DestroyObject(descriptor, holder);
}

// Texture, effect and vignette fields are typed references: a name read
// resolves to its row (unknown names to null) and is written back by name.
class LevelListReferences : public test::RsFixture {};

TEST_F(LevelListReferences, ReadAndWriteTypedReferencesByName) {
    // The entries carry no data; the test only needs their names and types to exist, so that
    // references have rows to resolve to.
    ASSERT_NE(AddFile("refs.pak", {{"UI/Thumbs/Canyon", &Texture::StaticRsDescriptor(), ""},
                                   {"FX/Projection", &Effect::StaticRsDescriptor(), ""},
                                   {"Gameplay/Canyon", &AmbientVignettes::StaticRsDescriptor(), ""}}),
              nullptr);
    const char text[] = R"({
        Levels = [ { LevelID = 3; Thumbnail = "UI/Thumbs/Canyon"; Vignettes = "Gameplay/Canyon";
                     VictoryScreen = "UI/Thumbs/Missing";
                     Missions = [ { MissionID = 7; Projection = "FX/Projection"; } ]; } ];
    })";
    LevelList list;
    ASSERT_TRUE(ReadList(text, list));
    const LevelInfo& level = list.levels[0];
    EXPECT_TRUE(level.thumbnail.IsValid());
    EXPECT_STREQ(level.thumbnail.GetName(), "UI/Thumbs/Canyon");
    EXPECT_STREQ(level.vignettes.GetName(), "Gameplay/Canyon");
    // The text names a texture that the pack does not hold. The read still succeeds and the
    // reference is null, the same as for a field left out.
    EXPECT_FALSE(level.victoryScreen.IsValid());
    EXPECT_FALSE(level.defeatScreen.IsValid());  // absent: null
    EXPECT_STREQ(level.missions[0].projection.GetName(), "FX/Projection");

    LevelList back;
    ASSERT_TRUE(WrittenAndReadBack(list, back));
    // Compares the references themselves: the name written out has to lead back to the same row.
    EXPECT_EQ(back.levels[0].thumbnail, level.thumbnail);
    EXPECT_EQ(back.levels[0].missions[0].projection, level.missions[0].projection);
}

TEST(LevelList, PlayerStartTypeIsRegisteredWithMinusOne) {
    // Starts at 0 so that the -1 expected below can only come from the lookup.
    int32_t value = 0;
    ASSERT_TRUE(EnumRegistry::FindValue(typeid(PlayerStartType), "kPST_NONE", value));
    EXPECT_EQ(value, -1);
}

}  // namespace
}  // namespace Yx
