/*
 * Runs the game's profile against a local online hub and a temporary save folder, and checks
 * achievements, leaderboard requests, the saved record and the script functions. Menu, camera,
 * dialog, pause and send calls are turned into text lines in one shared list, which a test empties
 * and compares as it goes. The first fixture swaps the global hooks for its own and puts them back
 * afterwards. The script fixture builds on it with levels, an experience table and a session, and
 * initialises the profile last so that all of these are in place.
 */
#include "profile/oxil_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rules/data/experience.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/net_profile.h"
#include "net/rules_level_list.h"
#include "core/stream.h"
#include "object/text/text_output_data_stream.h"
#include "profile/save_container.h"
#include "net/net_stat_row.h"
#include "profile/game_profile_callbacks.h"
#include "profile/oxil_leaderboard.h"
#include "profile/profile_camera_options.h"
#include "profile/profile_services.h"
#include "profile/save_storage.h"
#include "resources/files/file_system.h"
#include "app/stub_game_session.h"
#include "object/script/script_test_support.h"
#include "support/online_fixture.h"
#include "support/script_names.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Everything the profile reports to the libraries above it, as lines.
std::vector<std::string> g_calls;
// The screen the menu hook reports. It is a global because the hooks are lambdas without captures.
int32_t g_menuScreen = 0;

// Reports no display state and ignores options, so the network flag is the one thing a test can
// vary here.
class QuietServices : public ProfileServices {
public:
    bool DisplayState(int32_t&, int32_t&, uint32_t&) override { return false; }
    void ApplyRenderSettings(const GameOptions&) override {}
    void ApplyDisplayOptions(const GameOptions&) override {}
    bool IsNetworkGame() override { return network; }
    bool network = false;
};

class RecordingOxilCallbacks : public GameProfileCallbacks {
public:
    void SendLocalPlayerInfo(int32_t flags) override { g_calls.push_back("send " + std::to_string(flags)); }
};

// Produces one line with title, body and mode, such as "dialog MSGS010TEXT TTRL065TEXT 1".
void RecordDialog(const SaveDialog& d) {
    g_calls.push_back(std::string("dialog ") + LineCode::GetName(d.titleLineCode) + " " +
                      LineCode::GetName(d.bodyLineCode) + " " + std::to_string(d.mode));
}

// The setters used here return the value they replace; SetUp keeps it and TearDown hands it back,
// so tests do not affect each other. The folder and the callbacks are declared before the profile
// and therefore outlive it, which matters because the profile holds a pointer to the callbacks.
class OxilProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_menuScreen = 0;
        m_saveRoot = FileSystem::SetSaveRoot(m_folder.Path().c_str());
        m_userRoot = FileSystem::SetUserRoot(m_folder.Path().c_str());
        m_services = SetProfileServices(&services);
        m_dialog = SaveStorage::SetDialogSlot(&RecordDialog);
        m_flags = SetCurrentSetupFlags(0);
        m_hooks = SetOxilProfileHooks({[] { return g_menuScreen; },
                                       [](int32_t screen) { g_calls.push_back("menu " + std::to_string(screen)); },
                                       nullptr, nullptr});
        m_camera = SetProfileCameraHooks(
            {[](bool invert) { g_calls.push_back(std::string("invert ") + (invert ? "on" : "off")); },
             [](float value) { g_calls.push_back("rotation " + std::to_string(int(value))); }});
        // The profile object already exists when SetUp runs, but its Init is left to the tests,
        // after the save roots and hooks have been replaced.
        m_previous = GameProfile::SetLocal(&profile);
    }
    void TearDown() override {
        GameProfile::SetLocal(m_previous);
        // What is still queued goes into the temporary folder, not the
        // working one.
        profile.DeleteSaveStorage();
        SetProfileCameraHooks(m_camera);
        SetOxilProfileHooks(m_hooks);
        SetCurrentSetupFlags(m_flags);
        SaveStorage::SetDialogSlot(m_dialog);
        SetProfileServices(m_services);
        FileSystem::SetSaveRoot(m_saveRoot.CStr());
        FileSystem::SetUserRoot(m_userRoot.CStr());
    }
    // Returns the lines so far and leaves the list empty, so each comparison covers just what
    // happened since the previous one.
    std::vector<std::string> TakeCalls() { return std::exchange(g_calls, {}); }

    test::TempFolder m_folder;
    test::ProfileOnlineFixture online;
    QuietServices services;
    RecordingOxilCallbacks callbacks;
    OxilProfile profile{0, &callbacks};

private:
    String m_saveRoot;
    String m_userRoot;
    ProfileServices* m_services = nullptr;
    SaveStorage::DialogSlot m_dialog = nullptr;
    uint32_t m_flags = 0;
    OxilProfileHooks m_hooks;
    ProfileCameraHooks m_camera;
    GameProfile* m_previous = nullptr;
};

TEST_F(OxilProfileTest, AchievementsUnlockByTheirPlatformIndexInsideTheTable) {
    profile.Init(0, 0, 0, 0, false);
    online.Pump(2);
    // The table ends at 23, so 24 and -1 are refused outright. A null name means there is nothing
    // to look for on the platform.
    struct Case {
        int32_t index;
        bool unlocked;
        const char* stored;
    } cases[] = {{24, false, nullptr},
                 {-1, false, nullptr},
                 // Index 0 goes to the platform as "-1", which it refuses.
                 {0, false, nullptr},
                 {5, true, "ACHIEVEMENT_PROG_BRONZE"},
                 {23, true, "ACHIEVEMENT_DLC_PROG_SURVIVAL_SETTLEMENT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(profile.UnlockAchievement(c.index), c.unlocked);
        // The tick lets the profile work and the pump lets the hub answer; only after both is the
        // achievement looked for as stored.
        profile.Tick(0.0f);
        online.Pump(2);
        if (c.stored != nullptr) {
            EXPECT_TRUE(online.hub.IsAchievementStored(online.local, c.stored));
        }
    }
    EXPECT_EQ(OxilProfile::PlatformAchievementIndex(0), -1);
    EXPECT_FALSE(online.hub.IsAchievementStored(online.local, "-1"));
}

// A profile whose tracker records what it is fed.
struct FedTracker final : OxilAchievementTracker {
    // Always answers true, so a false from the profile can only mean that no tracker was asked.
    bool UpdateProgress(int32_t index, float value) override {
        g_calls.push_back("progress " + std::to_string(index) + " " + std::to_string(int(value)));
        return true;
    }
    bool AddDistinctName(int32_t index, const Name& name) override {
        g_calls.push_back("name " + std::to_string(index) + " " + name.CStr());
        return true;
    }
};
struct FedProfile final : OxilProfile {
    using OxilProfile::OxilProfile;
    // The override through which the profile obtains its tracker; without it the recording one
    // would never be reached.
    std::unique_ptr<AchievementProgress> CreateAchievementProgress() override { return std::make_unique<FedTracker>(); }
};

TEST_F(OxilProfileTest, TheAchievementTrackerIsFedThroughTheProfile) {
    FedProfile fed(0, &callbacks);
    EXPECT_FALSE(fed.UpdateAchievementProgress(kACHV_COLL_CASH, 10.0f)) << "no tracker before Init";
    fed.AddAchievementName(kACHV_CRAZY_RAZ, Name::Intern("Raz"));
    EXPECT_TRUE(TakeCalls().empty());
    fed.Init(0, 0, 0, 0, true);
    // Drops whatever Init itself reported, so the comparison below holds the two calls of this
    // test alone.
    TakeCalls();
    EXPECT_TRUE(fed.UpdateAchievementProgress(kACHV_COLL_CASH, 10.0f));
    fed.AddAchievementName(kACHV_CRAZY_RAZ, Name::Intern("Raz"));
    // The tracker receives the plain enum values, 8 for the cash achievement and 20 for the names,
    // and the amount unchanged.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"progress 8 10", "name 20 Raz"}));
}

TEST_F(OxilProfileTest, TheSignedInMenuIsTheMainMenusSecondScreen) {
    // Screen 5 is included to show that the test is for equality with 2 and not for any screen
    // from 2 upwards. Leaving from another screen must not move the menu at all.
    for (const int32_t screen : {0, 1, 2, 5}) {
        g_menuScreen = screen;
        EXPECT_EQ(profile.IsOnSignedInMenu(), screen == 2) << screen;
        profile.LeaveSignedInMenu();
        EXPECT_EQ(TakeCalls(), screen == 2 ? std::vector<std::string>{"menu 1"} : std::vector<std::string>{})
            << screen;
    }
    // With empty hooks there is no function to ask for the screen, and the profile must answer
    // false instead of calling a null pointer.
    const OxilProfileHooks hooks = SetOxilProfileHooks({});
    EXPECT_FALSE(profile.IsOnSignedInMenu());
    SetOxilProfileHooks(hooks);
}

TEST_F(OxilProfileTest, CameraOptionsReachTheCameraByTheirMeaningInANetworkGame) {
    profile.Options()->invertCameraY = true;
    profile.Options()->cameraRotationSensitivity = 3.0f;
    profile.ApplyCameraOptions(false);
    EXPECT_TRUE(TakeCalls().empty()) << "no network game";
    services.network = true;
    // The argument true means skip: even in a network game the camera is then left alone. The
    // options arrive only with both conditions met, a network game and no skipping.
    profile.ApplyCameraOptions(true);
    EXPECT_TRUE(TakeCalls().empty()) << "skipped";
    profile.ApplyCameraOptions(false);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"invert on", "rotation 3"}));
}

TEST_F(OxilProfileTest, TheRichPresenceHooksAnswerClearedAndAppliedAndTheProfileStringIsEmpty) {
    EXPECT_EQ(profile.ClearRichPresence(), 0);
    EXPECT_EQ(profile.ApplyRichPresence(), 1);
    EXPECT_TRUE(profile.GetProfileString().IsEmpty());
}

TEST_F(OxilProfileTest, TheLifetimeRequestAsksForTheLocalUsersRowOfItsColumns) {
    const NetLeaderboardQuery query = OxilProfile::LifetimeStatsQuery(77);
    EXPECT_EQ(query.kind, NetLeaderboardQuery::kUser);
    EXPECT_EQ(query.argument, 0);
    EXPECT_STREQ(query.name.CStr(), "LEADERBOARD_ID_LIFETIME");
    EXPECT_EQ(query.rowCount, 100);
    EXPECT_EQ(query.firstRow, 1);
    EXPECT_TRUE(query.hasUser);
    EXPECT_EQ(query.user, 77u);
    EXPECT_EQ(query.scoreKey, 2);
    const std::vector<int32_t> columns(query.columns.begin(), query.columns.end());
    // Column 2 leads the list and is also the score key. Here 5 comes before 6, the reverse of the
    // order in the board requests, so the two lists are not interchangeable.
    EXPECT_EQ(columns, (std::vector<int32_t>{2, 37, 4, 7, 8, 5, 6, 9, 10, 11, 12, 13, 14, 15}));

    // Through the profile: the local user's row arrives in the results.
    online.Upload(online.local, "LEADERBOARD_ID_LIFETIME", 50, {{2, 9}});
    // The row is uploaded before Init because Init is what sends the request, and the hub can only
    // return a row it already holds.
    profile.Init(0, 0, 0, 0, true);
    ASSERT_TRUE(profile.StatsPending());
    // Each round lets the hub answer and the profile collect. The limit of ten turns a request
    // that is never answered into a failed check below instead of an endless loop.
    for (int i = 0; i < 10 && profile.StatsPending(); ++i) {
        online.Pump();
        profile.Tick(0.0f);
    }
    EXPECT_FALSE(profile.StatsPending());
    ASSERT_NE(profile.StatResults(), nullptr);
    ASSERT_EQ(profile.StatResults()->rows.Count(), 1u);
    EXPECT_EQ(profile.StatResults()->rows[0].user, online.local);
}

TEST_F(OxilProfileTest, BoardsAreRequestedGloballyAmongFriendsOrForTheRegiment) {
    profile.Init(0, 0, 0, 0, false);
    online.Pump(2);
    struct Case {
        int32_t kind;
        bool aroundMe;
        // Kind 0 asks globally, with the rows around the user if wanted, and kind 1 asks among
        // friends. The scope afterwards equals the kind, so the numbers must stay in step with the
        // scope constants.
        bool friends;
    } cases[] = {{0, true, false}, {1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(profile.RequestBoard(c.kind, 2, 10, c.aroundMe));
        // The profile returns a base pointer; the cast gives null for any other kind of
        // leaderboard, which the assertion catches.
        auto* board = dynamic_cast<OxilLeaderboard*>(profile.FindLeaderboard());
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->GetScope(), c.kind);
        EXPECT_EQ(board->Board(), 2);
        EXPECT_EQ(board->PageSize(), 10);
        EXPECT_EQ(board->AroundMe(), c.aroundMe);
        EXPECT_EQ(board->Friends(), c.friends);
    }
    // The regiment: its members' rows, by their two id words.
    RegimentManager* regiment = profile.Regiment();
    ASSERT_NE(regiment, nullptr);
    // The members are put straight into the regiment's list, from which the request takes the
    // users to ask for. Two members must give two rows.
    regiment->regiment.PushBack(RegimentStats(online.friends[0]));
    regiment->regiment.PushBack(RegimentStats(online.stranger));
    ASSERT_TRUE(profile.RequestBoard(2, 0, 10, false));
    auto* board = dynamic_cast<OxilLeaderboard*>(profile.FindLeaderboard());
    EXPECT_EQ(board->GetScope(), OxilLeaderboard::kScopeRegiment);
    for (int i = 0; i < 10 && board->IsPending(); ++i) {
        online.Pump();
        profile.Tick(0.0f);
    }
    EXPECT_EQ(board->RowCount(), 2);
}

TEST_F(OxilProfileTest, ARefusedBoardRequestKeepsTheScope) {
    // No platform user logged on: the reader refuses (5).
    online.hub.SetLoggedOn(online.local, false);
    profile.Init(0, 0, 0, 0, false);
    online.Pump(2);
    // One request of the global and one of the regiment kind are refused. The view exists
    // afterwards, but its scope remains none, since the scope is taken over only when the reader
    // accepts.
    EXPECT_FALSE(profile.RequestBoard(0, 0, 10, false));
    EXPECT_FALSE(profile.RequestBoard(2, 0, 10, false));
    auto* board = dynamic_cast<OxilLeaderboard*>(profile.FindLeaderboard());
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->GetScope(), OxilLeaderboard::kScopeNone);
}

// What a save folder's "extend" holds is checked after every read, the
// sign-in reload's too; a current index past its array is kept (its readers
// check it).
TEST_F(OxilProfileTest, EveryReadOfTheRecordIsNormalised) {
    // Builds the file in the layers the storage uses: the record as text, then the text in a
    // container with magic and version. A failed assertion leaves only this lambda, not the test.
    const auto writeExtend = [this](uint32_t index, std::initializer_list<uint64_t> members) {
        ExtendedOxilProfileData record;
        record.currentLoadoutIndex = index;
        for (const uint64_t id : members)
            record.regiment.regiment.PushBack(RegimentStats(id));
        TextOutputDataStream text;
        ASSERT_TRUE(record.WriteText(text));
        ArrayWriter bytes;
        ASSERT_TRUE(SaveContainer::Write(bytes, SaveStorage::kExtendedMagic, SaveStorage::kExtendedVersion, text.Text()));
        // The length is passed explicitly because the container is binary and may hold zero bytes,
        // at which a plain C string would end.
        m_folder.Write("extend.sav", std::string(reinterpret_cast<const char*>(bytes.Bytes().Data()), bytes.Bytes().Count()));
    };
    // A member with a zero id half goes.
    writeExtend(9, {0x100000005ull, 5ull});
    profile.Init(0, 0, 0, 0, true);
    ASSERT_NE(profile.Record(), nullptr);
    EXPECT_EQ(profile.Record()->currentLoadoutIndex, 9u);
    // 0x100000005 has the halves 1 and 5 and stays; 5 has a zero upper half and is dropped.
    EXPECT_EQ(profile.Record()->regiment.Members().Count(), 1u);
    writeExtend(4, {7ull << 32, 0x200000003ull, 0x200000004ull});
    // The sign-in change makes the profile read the folder again. This time 7 << 32 goes for its
    // zero lower half and two members remain. The record is fetched anew afterwards because the
    // reload may replace it.
    profile.OnSignInChanged(false, true, 1);
    ASSERT_NE(profile.Record(), nullptr);
    EXPECT_EQ(profile.Record()->currentLoadoutIndex, 4u);
    EXPECT_EQ(profile.Record()->regiment.Members().Count(), 2u);
}

// What the lobby keeps (its tutorials spoken, the medals its hints ask
// about, the beach and the downloadable campaign's intro) is in the saved
// record: a profile started afresh over the file answers as the one that
// wrote it.
TEST_F(OxilProfileTest, TheLobbysTutorialsAndGatesOutlastARestart) {
    const Name radio = Name::Intern("RadioRoomTutorial");
    const Name unspoken = Name::Intern("PostRadioRoomTutorial");
    // Without the record nothing is kept.
    OxilProfile bare(0, &callbacks);
    // Without Init there is no record, so marking has nowhere to write and must do nothing instead
    // of failing.
    bare.MarkTutorialCompleted(radio);
    EXPECT_FALSE(bare.IsTutorialCompleted(radio));
    EXPECT_EQ(bare.GateValue(0x10001u), 0u);

    profile.Init(0, 0, 0, 0, true);
    ASSERT_NE(profile.Record(), nullptr);
    EXPECT_FALSE(profile.IsTutorialCompleted(radio));
    profile.MarkTutorialCompleted(radio);
    EXPECT_TRUE(profile.IsTutorialCompleted(radio));
    // An entry held false is no completed tutorial.
    profile.Record()->completedTutorials.Set(unspoken, false);
    // Level 1, mission 2 is later read through the combined key 1 * 65536 + 2, or 65538; the
    // neighbouring key 65537 must still give 0.
    profile.Record()->RaiseGateMedal(1, 2, kMMT_Silver);
    profile.Record()->playedBeach = true;
    profile.SetPlayedDLC();
    // The "extend" file as the storage writes it.
    TextOutputDataStream text;
    ASSERT_TRUE(profile.Record()->WriteText(text));
    ArrayWriter bytes;
    ASSERT_TRUE(SaveContainer::Write(bytes, SaveStorage::kExtendedMagic, SaveStorage::kExtendedVersion, text.Text()));
    m_folder.Write("extend.sav",
                   std::string(reinterpret_cast<const char*>(bytes.Bytes().Data()), bytes.Bytes().Count()));

    // Starts while the save root still points to the temporary folder, so its Init reads the file
    // written just above.
    OxilProfile restarted(0, &callbacks);
    restarted.Init(0, 0, 0, 0, true);
    ASSERT_NE(restarted.Record(), nullptr);
    EXPECT_TRUE(restarted.IsTutorialCompleted(radio));
    EXPECT_FALSE(restarted.IsTutorialCompleted(unspoken));
    // A tutorial the record has never heard of answers false, the same as one that is stored as
    // false.
    EXPECT_FALSE(restarted.IsTutorialCompleted(Name::Intern("WeaponCustomizeTutorial")));
    EXPECT_EQ(restarted.GateValue(1u * 65536u + 2u), uint32_t(kMMT_Silver));
    EXPECT_EQ(restarted.GateValue(1u * 65536u + 1u), 0u);
    EXPECT_TRUE(restarted.PlayedBeach());
    EXPECT_TRUE(restarted.Record()->playedDLC);
    // TearDown closes the storage of the fixture's profile only. This second profile must do so
    // itself while the temporary folder is still the save root.
    restarted.DeleteSaveStorage();
}

// The lobby offers the regiment's update screens when a total differs from
// its old total (the one before the last refresh).
TEST_F(OxilProfileTest, ARegimentTotalChangedWhenItDiffersFromItsOldTotal) {
    EXPECT_FALSE(profile.RegimentTotalChanged(false));
    profile.Init(0, 0, 0, 0, true);
    ASSERT_NE(profile.Record(), nullptr);
    // In a fresh record the totals and the old totals are equal, so neither counts as changed.
    EXPECT_FALSE(profile.RegimentTotalChanged(false));
    EXPECT_FALSE(profile.RegimentTotalChanged(true));
    profile.Record()->regiment.playerTotal.intStats[3] = 2;
    // The argument chooses between the player total (false) and the personal total (true). The two
    // are compared separately, so a change in the first leaves the second quiet.
    EXPECT_TRUE(profile.RegimentTotalChanged(false));
    EXPECT_FALSE(profile.RegimentTotalChanged(true));
    // Half a point in a float statistic is enough; the comparison covers the floats as well as the
    // integers, and does not round.
    profile.Record()->regiment.playerPersonalTotal.floatStats[0] = 0.5f;
    EXPECT_TRUE(profile.RegimentTotalChanged(true));
}

TEST_F(OxilProfileTest, SaveAllQueuesTheOptionsThenTheRecordThenTheAchievements) {
    profile.Init(0, 0, 0, 0, true);
    ASSERT_NE(profile.Storage(), nullptr);
    // Init may queue work of its own. Emptying the queue first makes the count of three belong to
    // SaveAll.
    while (profile.Storage()->QueuedCount() > 0)
        profile.Storage()->Tick();
    profile.SaveAll();
    EXPECT_EQ(profile.Storage()->QueuedCount(), 3);
    EXPECT_TRUE(profile.HasExtendedFile());
    // Without a level only the options reach the disk; the others say so,
    // in their queued order.
    test::TraceCapture trace;
    // The capture has to exist before this loop, because the messages appear while the queue is
    // worked off and not when it is filled.
    while (profile.Storage()->QueuedCount() > 0)
        profile.Storage()->Tick();
    // The file name is cut out between ": " and ".sav". In "x: extend.sav not written" the marks
    // are at 1 and 9, so 6 characters from position 3 give "extend".
    std::vector<std::string> dropped;
    for (const test::TraceLine& line : trace.Lines())
        if (line.text.find("not written") != std::string::npos)
            dropped.push_back(line.text.substr(line.text.find(": ") + 2, line.text.find(".sav") - line.text.find(": ") - 2));
    EXPECT_EQ(dropped, (std::vector<std::string>{"extend", "achieve"}));

    // A game without saves: only the options are applied.
    OxilProfile unsaved(0, &callbacks);
    // The flag must be set before Init, which decides whether there is a storage. SaveAll then has
    // to cope with a null one. TearDown puts the earlier flags back.
    SetCurrentSetupFlags(kSetupFlag_NoSaves);
    unsaved.Init(0, 0, 0, 0, true);
    unsaved.SaveAll();
    EXPECT_EQ(unsaved.Storage(), nullptr);
    EXPECT_FALSE(unsaved.HasExtendedFile());
}

// ---- The tutorial, the campaign and the script functions

// A session without a transport whose slots make the game's record.
struct RecordSlot : PlayerSetupData {
    // Last link of a chain: the session callbacks make the setup, the setup makes its slots, and a
    // slot makes this type. Without it the slots would not carry the record that the beach test
    // reads.
    SetupExtendedRecord* CreateExtendedProfileData() const override { return new ExtendedOxilProfileData(); }
};
struct RecordSetup : SetupData {
    using SetupData::SetupData;
    PlayerSetupData* CreatePlayerSetupData() const override { return new RecordSlot(); }
};
struct RecordCallbacks : GameSessionCallbacks {
    SetupData* CreateSetupData() override { return new RecordSetup(3, 1); }
};
struct RecordingGateway : SessionGateway {
    void Init(const SetupData*, uint32_t, bool) override {}
    void Update() override {}
    void OnPeerInputDelay(int32_t, uint32_t) override {}
    // Reporting a running and never paused simulation keeps a pause request from being dropped as
    // needless; the request itself is logged.
    bool IsRunning() const override { return true; }
    bool IsPaused() const override { return false; }
    void RequestPause() override { g_calls.push_back("pause"); }
};

// Levels 1 (missions 1, 2), 2 (missions 1, 3 of MinRank 2, 4 of MinRank
// 3, survival) and 5 (mission 1 of MinRank 1).
class TestLevels : public RulesLevelList {
public:
    uint32_t LevelCount() const override { return 3; }
    // Index 0, 1 and 2 give the ids 1, 2 and 5. The gap makes code that confuses an index with an
    // id miss level 5.
    uint32_t LevelIdAt(uint32_t index) const override { return index < 2 ? index + 1 : 5; }
    bool FindLevel(uint32_t id, RulesLevelInfo& level) const override {
        // The output is reset before the id is looked at, so nothing of an earlier level survives,
        // even when the answer is false.
        level = RulesLevelInfo();
        level.levelId = id;
        if (id == 1)
            level.missionIds = MissionIds({1, 2});
        else if (id == 2)
            level.missionIds = MissionIds({1, 3, 4});
        else if (id == 5)
            level.missionIds = MissionIds({1});
        else
            return false;
        return true;
    }
    bool FindMission(uint32_t level, uint32_t id, RulesMissionInfo& mission) const override {
        mission = RulesMissionInfo();
        mission.missionId = id;
        // Mission 3 of level 2 needs rank 2, mission 4 needs rank 3 and level 5 needs rank 1; the
        // rest need 0. The unlocking test derives its experience from these.
        mission.minRank = level == 2 && id == 3 ? 2 : level == 2 && id == 4 ? 3 : level == 5 ? 1 : 0;
        mission.survival = level == 2 && id == 4;
        return true;
    }

private:
    static Array<uint32_t> MissionIds(std::initializer_list<uint32_t> ids) {
        Array<uint32_t> out;
        for (const uint32_t id : ids)
            out.PushBack(id);
        return out;
    }
};

// The medals of every mission of the test levels, "level.mission=medal".
std::string Medals(const ExtendedOxilProfileData& record) {
    // A mission without a medal prints as 0, silver as 2 and gold as 3. Missions outside this
    // list, such as 9.9, do not show and have to be checked on their own.
    std::string text;
    for (const auto& [level, mission] : {std::pair{1, 1}, {1, 2}, {2, 1}, {2, 3}, {2, 4}, {5, 1}})
        text += (text.empty() ? "" : " ") + std::to_string(level) + "." + std::to_string(mission) + "=" +
                std::to_string(record.GetGateMedal(uint32_t(level), uint32_t(mission)));
    return text;
}

// Layers the script environment over the profile fixture, so scripts act on the same profile that
// the C++ checks inspect.
class OxilProfileScript : public test::ScriptFixtureOn<OxilProfileTest> {
protected:
    void SetUp() override {
        ScriptFixtureOn::SetUp();
        m_levels = SetRulesLevelList(&levels);
        m_table = Experience::LevelUpTable();
        Array<uint32_t> table;
        // One entry per rank, starting with rank 1: rank 2 needs 3000. The table is global, so the
        // old one is kept for TearDown.
        table.PushBack(1000);
        table.PushBack(3000);
        table.PushBack(6000);
        Experience::SetLevelUpTable(table);
        m_factory = SetGatewayFactory([](GameSession&) -> SessionGateway* { return new RecordingGateway(); });
        // Has to precede CreateSetup, which uses these callbacks to make the setup with its
        // record-bearing slots.
        session.SetSessionCallbacks(&sessionCallbacks);
        session.CreateSetup(nullptr, nullptr);
        m_session = SetCurrentGameSession(&session);
        profile.Init(0, 0, 0, 0, true);
        online.Pump(2);
        ASSERT_NE(profile.Record(), nullptr);
        // Initialising and pumping may log lines; they are dropped so that a test starts with an
        // empty list.
        TakeCalls();
    }
    void TearDown() override {
        // The session, the levels and the factory go back before the base teardown, so no global
        // still points to a member of this fixture once it is destroyed.
        SetCurrentGameSession(m_session);
        SetGatewayFactory(m_factory);
        Experience::SetLevelUpTable(m_table);
        SetRulesLevelList(m_levels);
        ScriptFixtureOn::TearDown();
    }
    // Dereferences without a check, which SetUp makes valid by asserting that the record exists.
    ExtendedOxilProfileData& Record() { return *profile.Record(); }

    TestLevels levels;
    RecordCallbacks sessionCallbacks;
    test::StubGameSession session;

private:
    const RulesLevelList* m_levels = nullptr;
    Array<uint32_t> m_table;
    GatewayFactory m_factory = nullptr;
    GameSession* m_session = nullptr;
};

TEST_F(OxilProfileScript, EveryNameIsRegistered) { test::ExpectScriptNamesOfOwner("profile"); }

TEST_F(OxilProfileScript, TheTutorialDialogShowsAndPausesUntilTheTutorialIsPlayed) {
    // With the tutorial played, the check passes and neither a dialog nor a pause appears.
    Record().playedTutorial = true;
    EXPECT_TRUE(profile.CheckTutorialPlayed());
    EXPECT_TRUE(TakeCalls().empty());
    Record().playedTutorial = false;
    // Without a gateway: the dialog alone.
    EXPECT_FALSE(profile.CheckTutorialPlayed());
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"dialog MSGS010TEXT TTRL065TEXT 1"}));
    // A gateway not started yet: the pause waits for the simulation.
    ASSERT_TRUE(session.StartGateway(0));
    EXPECT_FALSE(profile.CheckTutorialPlayed());
    // The request is remembered by the session. The dialog line is cleared next, so the pause that
    // StartSimulation delivers stands alone in the list.
    EXPECT_TRUE(session.PausePending());
    TakeCalls();
    session.StartSimulation();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"pause"}));
    // Now that the simulation runs, one call gives both lines at once, the dialog first and the
    // pause second.
    EXPECT_FALSE(profile.CheckTutorialPlayed());
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"dialog MSGS010TEXT TTRL065TEXT 1", "pause"}));
}

TEST_F(OxilProfileScript, UngatingGivesGoldWhereNoMedalIsAndSendsTheRecord) {
    // Silver is set beforehand to show that a mission with a medal keeps it: 1.2 stays at 2 while
    // the missions without one rise to 3. The record is sent once for the whole change, not per
    // mission.
    Record().RaiseGateMedal(1, 2, kMMT_Silver);
    profile.UngateAllMissions();
    EXPECT_EQ(Medals(Record()), "1.1=3 1.2=2 2.1=3 2.3=3 2.4=3 5.1=3");
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"send 8"}));
}

TEST_F(OxilProfileScript, RefreshingTheRecordClearsItsTrailerAndSendsIt) {
    // Any value but zero will do, so that the reset can be seen.
    Record().trailerWord = 5;
    profile.RefreshExtendedData();
    EXPECT_EQ(Record().trailerWord, 0u);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"send 8"}));
}

TEST_F(OxilProfileScript, UnlockingLevelsStopsAtTheGivenLevelAndMission) {
    // The first argument limits the level id and the second the mission id within every level; nil
    // or nothing means no limit. The experience is that of the highest MinRank unlocked: (2, 3)
    // reaches mission 2.3 of rank 2 and gives 3000, while (1) unlocks only missions of rank 0 and
    // gives 0.
    struct Case {
        const char* script;
        const char* medals;
        uint32_t xp;
    } cases[] = {
        {"profile.UnlockLevels()", "1.1=3 1.2=3 2.1=3 2.3=3 2.4=3 5.1=3", 6000},
        {"profile.UnlockLevels(2, 3)", "1.1=3 1.2=3 2.1=3 2.3=3 2.4=0 5.1=0", 3000},
        {"profile.UnlockLevels(nil, 1)", "1.1=3 1.2=0 2.1=3 2.3=0 2.4=0 5.1=3", 1000},
        {"profile.UnlockLevels(1)", "1.1=3 1.2=3 2.1=0 2.3=0 2.4=0 5.1=0", 0},
    };
    for (const Case& c : cases) {
        // Leftovers from before the call: the 77 must be replaced even by 0, and the medal of 9.9,
        // a level the list does not know, must vanish.
        Record().xp = 77;
        Record().RaiseGateMedal(9, 9, kMMT_Bronze);
        // An empty string means that the script returned no value and raised no error.
        EXPECT_EQ(Run(c.script), "");
        EXPECT_EQ(Medals(Record()), c.medals) << c.script;
        EXPECT_EQ(Record().GetGateMedal(9, 9), 0) << "the old medals go";
        EXPECT_EQ(Record().xp, c.xp) << c.script;
        EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"send 8"})) << c.script;
    }
    Run("profile.UnlockLevels(1, 2, 3)");
    EXPECT_TRUE(TakeCalls().empty()) << "three arguments do nothing";
}

TEST_F(OxilProfileScript, TheFunctionsAnswerByTheirArguments) {
    // Only mission 2.3 gets a medal and waves, so the lookups for other missions below show the
    // answer for a missing entry.
    Record().RaiseGateMedal(2, 3, kMMT_Silver);
    Record().wavesCompleted.Set(GateKey(2, 3), 7);
    // A wrong number of arguments gives no value at all, which differs from false or 0. A string
    // '5' is not taken as a number. Slot 3 lies inside the table and answers -1, while 24, -1 and
    // 1e9 lie outside and answer 0.
    ExpectResults({
        // Wrong argument counts: no value.
        {"return profile.HavePlayersCompletedBeach(1)", ""},
        {"return profile.UnlockAchievement()", ""},
        {"return profile.GetAchievementProgress(1, 2)", ""},
        {"return profile.LoadVantorBoard(10, 0, true, false)", ""},
        {"return profile.GetMissionMedal(2)", ""},
        {"return profile.GetWavesCompleted()", ""},
        // Achievements: index 0 never reaches the platform, 5 is its answer.
        {"return profile.UnlockAchievement(0)", "false"},
        {"return profile.UnlockAchievement(5)", "true"},
        {"return profile.UnlockAchievement('5')", "false"},
        {"return profile.UnlockAchievement({})", "false"},
        // Outside the 24 slots: 0, nothing read.
        {"return profile.GetAchievementProgress(24)", "0"},
        {"return profile.GetAchievementProgress(-1)", "0"},
        {"return profile.GetAchievementThreshold(1e9)", "0"},
        {"return profile.GetAchievementProgress(3)", "-1"},
        // Medals and waves under the gate key; 0 for a mission never played.
        {"return profile.GetMissionMedal(2, 3)", "2"},
        {"return profile.GetMissionMedal(2, 4)", "0"},
        {"return profile.GetWavesCompleted(2, 3)", "7"},
        {"return profile.GetWavesCompleted(1, 1)", "0"},
    });
}

TEST_F(OxilProfileScript, ProgressAndCreditsChangeTheRecordAndSendItWhereTheyShould) {
    // Setting experience or rank marks the tutorial, the beach and the DLC as played and sends the
    // record; setting cash does neither. Ranks outside 1 to 3 and negative experience give 0. Cash
    // is cut to whole credits, so 2500.7 gives 2500; 1e20 stops at UINT32_MAX, and negative
    // numbers, NaN and strings give 0.
    struct Case {
        const char* script;
        uint32_t xp;
        bool flags;
        uint32_t credits;
        bool sent;
    } cases[] = {
        {"profile.SetXP()", 0, false, 0, false},
        {"profile.SetXP(1000)", 1000, true, 0, true},
        {"profile.SetRank(1)", 1000, true, 0, true},
        {"profile.SetRank(3)", 6000, true, 0, true},
        {"profile.SetRank(0)", 0, true, 0, true},
        {"profile.SetRank(4)", 0, true, 0, true},
        {"profile.SetXP(-5)", 0, true, 0, true},
        {"profile.SetCash(2500.7)", 0, false, 2500, false},
        {"profile.SetCash(-1)", 0, false, 0, false},
        {"profile.SetCash(1e20)", 0, false, UINT32_MAX, false},
        {"profile.SetCash(0/0)", 0, false, 0, false},
        {"profile.SetCash('x')", 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The cases share one record, so the fields they check are reset each time; otherwise
        // flags set by SetXP would still be up in the cash cases.
        Record().xp = 0;
        Record().playedTutorial = Record().playedBeach = Record().playedDLC = false;
        Record().warChest.credits = 0;
        EXPECT_EQ(Run(c.script), "");
        EXPECT_EQ(Record().xp, c.xp);
        EXPECT_EQ(Record().playedTutorial && Record().playedBeach && Record().playedDLC, c.flags);
        EXPECT_EQ(Record().warChest.credits, c.credits);
        EXPECT_EQ(TakeCalls(), c.sent ? std::vector<std::string>{"send 8"} : std::vector<std::string>{});
    }
    Record().RaiseGateMedal(1, 1, kMMT_Gold);
    // The arguments are ignored: whatever is passed, the gates are emptied and the record is sent.
    Run("profile.ClearUngateProgress('any', 'thing')");
    EXPECT_EQ(Record().gates.Count(), 0u);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"send 8"}));
}

TEST_F(OxilProfileScript, TheVantorBoardIsRequestedByKindAndVariant) {
    // The arguments are page size, scope, around me, variant and kind. Kind 1 without the variant
    // gives board 1 * 2 + 0 = 2.
    EXPECT_EQ(Run("return profile.LoadVantorBoard(10, 0, true, false, 1)"), "true");
    auto* board = dynamic_cast<OxilLeaderboard*>(profile.FindLeaderboard());
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->Board(), 2);
    EXPECT_EQ(board->PageSize(), 10);
    EXPECT_TRUE(board->AroundMe());
    EXPECT_FALSE(board->Friends());
    EXPECT_EQ(board->GetScope(), OxilLeaderboard::kScopeGlobal);
    EXPECT_EQ(Run("return profile.LoadVantorBoard(5, 1, nil, false, 3)"), "true");
    // Kind 3 gives board 6. The pointer from the first request is used again, so the profile has
    // to keep one view across requests.
    EXPECT_EQ(board->Board(), 6);
    EXPECT_TRUE(board->Friends());
    EXPECT_EQ(board->GetScope(), OxilLeaderboard::kScopeFriends);
    // A variant board without a platform name is refused.
    EXPECT_EQ(Run("return profile.LoadVantorBoard(5, 0, false, true, 3)"), "false");
    // The refused call asked for scope 0 on board 3 * 2 + 1 = 7. The view must still show the
    // friends scope of the last accepted request.
    EXPECT_EQ(board->GetScope(), OxilLeaderboard::kScopeFriends);
}

TEST_F(OxilProfileScript, TheBeachCountsOnlyPlayersWithARecord) {
    SetupData& setup = session.Setup();
    // Ensure creates the record where a slot has none. Slots 0 and 2 get one and slot 1 is left
    // without, so it is the player the check has to pass over.
    ASSERT_NE(ExtendedOxilProfileData::Ensure(*setup.GetPlayer(0)), nullptr);
    ExtendedOxilProfileData::Ensure(*setup.GetPlayer(0))->playedBeach = true;
    ExtendedOxilProfileData* third = ExtendedOxilProfileData::Ensure(*setup.GetPlayer(2));
    ASSERT_NE(third, nullptr);
    // Static, so that the hook below can read it without a capture.
    static int32_t s_players = -1;
    // Starts from the hooks in force and changes one, which keeps the menu functions the fixture
    // installed.
    OxilProfileHooks hooks = GetOxilProfileHooks();
    hooks.missionPlayerCount = [] { return s_players; };
    const OxilProfileHooks previous = SetOxilProfileHooks(hooks);
    struct Case {
        int32_t players;
        bool thirdPlayed;
        const char* answer;
    } cases[] = {{-1, false, "true"}, {0, false, "true"}, {2, false, "true"}, {3, false, "false"}, {3, true, "true"}};
    for (const Case& c : cases) {
        s_players = c.players;
        third->playedBeach = c.thirdPlayed;
        EXPECT_EQ(Run("return profile.HavePlayersCompletedBeach()"), c.answer) << c.players << c.thirdPlayed;
    }
    SetOxilProfileHooks(previous);
}

}  // namespace
}  // namespace Yx
