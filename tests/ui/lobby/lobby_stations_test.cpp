// The lobby's stations, signs and status bar, its tutorials, the
// leaderboard lift and the loot and reward pictures: the session, the
// profile's records and the lobby's entities stand in through the HUD's
// seams.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_data_fixture.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/rules/data/experience.h"
#include "game/rules/data/loot_lookup.h"
#include "game/rules/lobby_rules_attributes.h"
#include "net/net_stat_row.h"
#include "object/entity/co_transform.h"
#include "platform/online/platform_client.h"
#include "profile/oxil_leaderboard.h"
#include "net/rules_level_list.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_test_support.h"
#include "platform/flash/movie_view.h"
#include "profile/game_profile.h"
#include "resources/rs_instance_mgr.h"
#include "ui/flash/flash_fixture.h"
#include "ui/flash/texture_resources.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/ui_test_support.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {
namespace {

// Reads a sample movie whole. A file that can't be opened gives an empty string and no failure
// here, so a wrong name shows up later, in the movie built from it.
std::string MovieText(const char* file) {
    std::ifstream in(std::string(YX_SAMPLE_DATA_DIR) + "/UI/Movies/" + file + ".gfx");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The defaults let a test name a human who is not ready with just {u"Ann"}.
struct Slot {
    std::u16string name;
    bool human = true;
    bool ready = false;
};

// The session and the profile's records as the tests set them.
struct StationSession : LobbyHudSession {
    int32_t LocalPlayerIndex() override { return local; }
    bool IsLocalHostOrRelay() override { return host; }
    // Make() turns mode changes on at the HUD itself.
    bool AllowModeChanges(int32_t) override { return false; }
    bool IsInLobby() override { return true; }
    int32_t NetworkPlayerCount() override { return int32_t(slots.size()); }
    // The default table has two players, so tests that need a lone player replace it.
    bool IsMultiplayerGame() override { return slots.size() > 1; }
    bool PlayedBeach() override { return beach; }
    // A station missing from the map is free, which is reported as -1.
    int32_t StationHolder(int32_t station) override {
        const auto found = locks.find(station);
        return found != locks.end() ? found->second : -1;
    }
    void ReleaseStations(int32_t player) override { log.push_back("release " + std::to_string(player)); }
    // Records the request and grants nothing. The tests play the host's answer themselves by
    // calling ApplyStationLock.
    void SendRequestStationLock(int32_t station, bool lock) override {
        log.push_back("request " + std::to_string(station) + (lock ? " lock" : " free"));
    }
    int32_t PlayerSlotCount() override { return int32_t(slots.size()); }
    // An index outside the table returns false and leaves the outputs alone.
    bool PlayerSlot(int32_t i, WString& name, bool& human, bool& ready) override {
        if (i < 0 || i >= int32_t(slots.size()))
            return false;
        name = WString(slots[size_t(i)].name.c_str());
        human = slots[size_t(i)].human;
        ready = slots[size_t(i)].ready;
        return true;
    }
    // The view is copied even when there is no game, so the return value decides whether it
    // counts.
    bool ReadGameView(LobbyGameView& out) override {
        out = game;
        return hasGame;
    }
    // Coordinates are cut to whole numbers and z is left out, so (4, 2, 1) with facing 0 reads
    // "force 0 4 2 0".
    void SendForcePosition(int32_t player, const vec3& p, float facing) override {
        log.push_back("force " + std::to_string(player) + " " + std::to_string(int(p.x)) + " " +
                      std::to_string(int(p.y)) + " " + std::to_string(int(facing)));
    }
    void RequestRelaunch() override { log.push_back("relaunch"); }
    bool IsLoggedOn() override { return loggedOn; }
    bool IsTutorialCompleted(const char* name) override { return completed.count(name) != 0; }
    void MarkTutorialCompleted(const char* name) override { completed.insert(name); }
    // Adds empty references, because the loot screen test needs a number of pictures and not the
    // items.
    void LastLootItems(Array<MechItemRef>& out) override {
        for (int32_t i = 0; i < lootCount; ++i)
            out.PushBack(MechItemRef());
    }
    // Rows exist for table 1; for another number the array is left as it came.
    void RewardRows(int32_t which, Array<Array<LobbyReward>>& out) override {
        if (which == 1)
            out = rewards;
    }
    bool RegimentRequestPending() override { return regimentPending; }
    // Once the rows are read, a shown board's row gives the mech and outfit.
    bool LeaderboardEntry(int32_t entry, Loadout& loadout, DriverOutfit& outfit) override {
        // With no board set, a read board accepts any entry and leaves the loadout empty. The
        // refusal test relies on this to get as far as the validity check.
        return boardRead &&
               (board == nullptr || (board->BuildLoadout(entry, loadout) && board->BuildOutfit(entry, outfit)));
    }

    int32_t local = 0;
    bool host = true;
    bool beach = false;
    bool loggedOn = true;
    bool hasGame = true;
    bool regimentPending = false;
    bool boardRead = false;
    const OxilLeaderboard* board = nullptr;
    int32_t lootCount = 3;
    // Station to holding player. The HUD's requests don't change it, so a test fills it to make a
    // station taken.
    std::map<int32_t, int32_t> locks;
    std::vector<Slot> slots{{u"Ann"}, {u"Bo"}};
    LobbyGameView game;
    std::set<std::string> completed;
    Array<Array<LobbyReward>> rewards;
    // Outgoing calls in the order they were made, as short strings. An empty log is how tests
    // prove that nothing was sent.
    std::vector<std::string> log;
};

// Gives the HUD extended profile data that a test can change directly between two updates.
struct ProfileWithData : GameProfile {
    ExtendedOxilProfileData* Extended() override { return &data; }
    ExtendedOxilProfileData data;
};

// The lobby HUD with its world lookups answered from test data: entities by name, the ground
// height, mech states and prototypes. What isn't overridden is the real HUD code.
class StationHud : public OxilLobbyHud {
public:
    // Keeps a reference to the map, so entities named after the HUD was made are found too. The
    // map has to outlive the HUD.
    StationHud(Entity* owner, std::map<std::string, Entity*>& named) : OxilLobbyHud(owner), m_named(named) {}
    Entity* FindLobbyEntity(const char* name) const override {
        const auto found = m_named.find(name);
        return found != m_named.end() ? found->second : nullptr;
    }
    // The ground lies at y = 2 everywhere. Locations are placed at y = 9, so a 2 in the log proves
    // that the ground was asked for.
    bool GroundBelow(vec3& position) const override {
        position.y = 2.0f;
        return true;
    }
    int32_t PlayerMechState(int32_t player) const override {
        const auto found = mechStates.find(player);
        return found != mechStates.end() ? found->second : 0;
    }
    // Prototypes by name: the lift's mech and pilot.
    Entity* CreateLobbyEntity(const char* prototype) const override {
        // Entity creation fails until a test supplies its entities, so tests that don't care about
        // the lift get no mech or pilot.
        if (entities == nullptr)
            return nullptr;
        // The component decides what the HUD can do with the entity: a CoMech takes the loadout
        // and a CoMechDriver the outfit. Other prototypes stay bare.
        Entity* entity = entities->Make(prototype);
        if (std::string(prototype) == "LobbyMech")
            entity->AddComponent(new CoMech());
        else if (std::string(prototype) == "LobbyPlayer")
            entity->AddComponent(new CoMechDriver());
        return entity;
    }
    const LobbyRulesAttributes* BayAttributes() const override { return attributes; }
    using OxilLobbyHud::LeaderboardMechEntity;
    using OxilLobbyHud::LeaderboardPlayerEntity;
    std::map<int32_t, int32_t> mechStates;
    test::TestEntities* entities = nullptr;
    const LobbyRulesAttributes* attributes = nullptr;

private:
    std::map<std::string, Entity*>& m_named;
};

class LobbyStationsTest : public test::ScriptFixtureOn<test::FlashTexturesFixture> {
protected:
    // Supplies the movies the HUD and its screens load. A movie's resource name repeats its own
    // name as the folder, as in UI/Flash/MechBay/MechBay.
    std::vector<test::TestMovie> Movies() const override {
        std::vector<test::TestMovie> movies;
        for (const char* name : {"LobbyHUD", "HUD3DSpace", "HUDAnnotations", "MechBay", "CustomizeLobbyHUD",
                                 "PostMission", "RegimentUpdates", "MatchmakeLobbyHUD2", "Subtitles", "TextChat"})
            movies.push_back({std::string("UI/Flash/") + name + "/" + name, MovieText(name)});
        return movies;
    }
    void SetUp() override {
        test::ScriptFixtureOn<test::FlashTexturesFixture>::SetUp();
        // Session, profile and level table are process-wide. They are swapped before a HUD exists,
        // because its first update already reads them, and the old ones are kept for TearDown.
        m_previousSession = SetLobbyHudSession(&session);
        m_previousProfile = GameProfile::SetLocal(&profile);
        m_previousLevels = Experience::LevelUpTable();
        // Fixed thresholds make the status numbers predictable: 150 points lie halfway between 100
        // and 200, so rank 1 and 50 percent.
        Experience::SetLevelUpTable(Array<uint32_t>{100, 200, 300});
        // Every dialog text is its own code.
        for (const char* code : {"BOAT056TEXT", "BOAT068TEXT", "MSGS001TEXT", "KTPC081TEXT", "BOAT035TEXT",
                                 "BOAT036TEXT"})
            test::SetVoicedLine(code, code, nullptr);
        owner = entities.Make("Avatar");
        // Otherwise the first update could request the regiment screen and disturb the mode
        // checks. One test turns it back on.
        MainMenu::Get().SetRegimentCheck(false);
    }
    void TearDown() override {
        // The HUD goes first, while the session, profile and resources it refers to are still in
        // place. The globals then return in reverse order.
        hud.reset();
        MainMenu::ResetState();
        Experience::SetLevelUpTable(m_previousLevels);
        GameProfile::SetLocal(m_previousProfile);
        SetLobbyHudSession(m_previousSession);
        test::ScriptFixtureOn<test::FlashTexturesFixture>::TearDown();
    }
    // Builds the HUD and runs one step, which makes the first status update. What that update
    // should see, such as slots, profile data or the regiment check, must be set before this call.
    StationHud& Make() {
        hud = std::make_unique<StationHud>(owner, named);
        hud->CreateMovies();
        hud->SetModeChangesAllowed(true);
        Step();
        return *hud;
    }
    // One HUD update of the fixed movie step followed by a frame of the fixture. A requested mode
    // becomes the current one here.
    void Step() {
        hud->Update(FlashManager::kStep);
        Frame();
    }
    // A request alone changes RequestedMode; the step after it carries the change out.
    void Enter(int32_t mode) {
        hud->RequestMode(mode);
        Step();
    }
    const flashkit::Value* Var(FlashMovieInstance* movie, const char* path) const { return movie->View()->Get(path); }
    bool Bool(FlashMovieInstance* movie, const char* path) const {
        const flashkit::Value* v = Var(movie, path);
        return v != nullptr && v->BoolValue();
    }
    // A missing variable reads as NaN, which equals nothing, so EXPECT_EQ fails instead of
    // matching by chance. Bool reads a missing one as false.
    double Number(FlashMovieInstance* movie, const char* path) const {
        const flashkit::Value* v = Var(movie, path);
        return v != nullptr ? v->NumberValue() : NAN;
    }
    // SetUp made every dialog text equal to its code, so the body names the dialog. With no dialog
    // open the result is empty.
    std::string DialogBody() const {
        const ModalDialogEntry* top = hud->Dialog() != nullptr ? hud->Dialog()->Top() : nullptr;
        return top != nullptr ? std::string(top->body.ToUtf8().CStr()) : "";
    }

    StationSession session;
    ProfileWithData profile;
    test::TestEntities entities;
    std::map<std::string, Entity*> named;
    Entity* owner = nullptr;
    // Declared after the session, the profile and the entity map, so even without TearDown it
    // would be destroyed before them.
    std::unique_ptr<StationHud> hud;

private:
    LobbyHudSession* m_previousSession = nullptr;
    GameProfile* m_previousProfile = nullptr;
    Array<uint32_t> m_previousLevels;
};

// ---- Pure parts.

TEST(LobbyStatus, TheExperiencePercentageStaysWithin0To100) {
    // Rank r runs from table[r - 1] to table[r], and rank 0 starts at 0. With 150 points at rank 1
    // that is (150 - 100) / (200 - 100) = 50 percent.
    const Array<uint32_t> table{100, 200, 200, 300};
    struct Case {
        uint32_t xp;
        uint32_t rank;
        int32_t percentage;
    } const cases[] = {
        {0, 0, 0},        // below the first threshold: 0 to 100
        {50, 0, 50},
        {150, 1, 50},     // halfway from 100 to 200
        {199, 1, 99},     // floored
        {200, 3, 0},      // 200 to 300 (ranks 2 and 3 share 200)
        {250, 2, 100},    // equal neighbours: no division by zero
        {350, 4, 100},    // the upper threshold lies beyond the table
        {500000, 4, 100}, // the cap
        {90, 1, 0},       // below its own rank's threshold: clamped
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxilLobbyHud::ExperiencePercentage(c.xp, table, 500000, c.rank), c.percentage) << c.xp;
    // Without a table there is no threshold to climb to, so the bar is full.
    EXPECT_EQ(OxilLobbyHud::ExperiencePercentage(10, Array<uint32_t>(), 500000, 0), 100);
}

TEST(LobbyStatus, PeersNamesShowAsTypedAndAreCut) {
    // A single slash opens a marker in these texts, as in /BUTTON_A/, so each slash of a name is
    // doubled to be shown as itself.
    EXPECT_EQ(OxilLobbyHud::SignName(WString(u"a/return/b")).ToUtf8(), String("a//return//b"));
    EXPECT_EQ(OxilLobbyHud::SignName(WString(u"<b>x</b>")).ToUtf8(), String("<b>x<//b>"));
    std::u16string longName(70, u'x');
    // 70 units are cut to the limit of 63.
    EXPECT_EQ(OxilLobbyHud::SignName(WString(longName.c_str())).Length(), 63u);
    // A surrogate pair is never split at the cut.
    std::u16string pairs(62, u'y');
    // The emoji takes two UTF-16 units, 64 in total. A cut at 63 would keep half of the pair, so
    // the whole character is dropped and 62 remain.
    pairs += u"\U0001F600";
    EXPECT_EQ(OxilLobbyHud::SignName(WString(pairs.c_str())).Length(), 62u);
}

// ---- Prompts and stations.

TEST_F(LobbyStationsTest, TheRadioRoomIsOfferedOnlyAfterTheBeachOrWithOthers) {
    Entity* radio = entities.Make("Radio");
    // A single slot makes the session a lone player's, and the beach has not been played, so
    // neither condition holds at first.
    session.slots = {{u"Ann"}};
    Make();
    hud->SetSignPrompt(5, radio, true);
    EXPECT_EQ(hud->PromptKind(), -1);
    EXPECT_EQ(hud->PromptMode(), 0);
    session.beach = true;
    hud->SetSignPrompt(5, radio, true);
    EXPECT_EQ(hud->PromptMode(), kLHM_Matchmake);
    // The beach is taken back so that the second player alone must be enough.
    session.beach = false;
    session.slots = {{u"Ann"}, {u"Bo"}};
    // Clears the earlier offer, otherwise the mode left by it would satisfy the next check.
    hud->ClearInteractionPrompt();
    hud->SetSignPrompt(5, radio, true);
    EXPECT_EQ(hud->PromptMode(), kLHM_Matchmake);
    // The radio room belongs to no player, so the prompt carries no index.
    EXPECT_EQ(hud->StationPlayer(), -1);
}

// Confirming a prompt takes one of two paths. An inspection sets the requested mode at once. The
// commander's station sends a lock request first, and the mode follows when ApplyStationLock
// brings a grant for the local player.
TEST_F(LobbyStationsTest, ABayOpensAtOnceTheCommanderOnlyWhenTheHostGrantsTheLock) {
    Entity* sign = entities.Make("Sign");
    Make();
    // Another player's bay: inspected without a lock.
    hud->SetSignPrompt(1, sign, true);
    EXPECT_EQ(hud->PromptMode(), kLHM_Inspect);
    hud->PromptConfirm();
    EXPECT_EQ(hud->RequestedMode(), kLHM_Inspect);
    EXPECT_TRUE(session.log.empty());
    // Enters the inspection and the next step leaves it again, so that the commander's part starts
    // from walking.
    Step();
    hud->RequestMode(kLHM_None);
    Step();
    // The commander: a request, and no mode until the grant.
    hud->SetSignPrompt(4, sign, true);
    hud->PromptConfirm();
    // The commander's sign is number 4, but the station it locks is number 5.
    EXPECT_EQ(session.log.back(), "request 5 lock");
    EXPECT_EQ(hud->RequestedMode(), kLHM_None);
    // Another player's grant changes nothing but the commander's flag; ours
    // opens the mission screen.
    hud->ApplyStationLock(5, true, 1);
    EXPECT_EQ(hud->RequestedMode(), kLHM_None);
    // The same message for player 0, who is the local one.
    hud->ApplyStationLock(5, true, 0);
    EXPECT_EQ(hud->RequestedMode(), kLHM_Mission);
}

TEST_F(LobbyStationsTest, ATakenStationRefusesWithADialogAndSendsNothing) {
    Make();
    // Station 5 is the commander's, the one behind sign 4. The holder is looked up before a
    // request is sent, so the log stays empty.
    session.locks[5] = 1;
    hud->SetSignPrompt(4, entities.Make("Sign"), true);
    hud->PromptConfirm();
    EXPECT_EQ(DialogBody(), "BOAT068TEXT");
    EXPECT_TRUE(session.log.empty());
}

// F-U7-1: only stations 5 and 6 and players of the session's table.
TEST_F(LobbyStationsTest, LockMessagesForOtherStationsOrPlayersAreDropped) {
    Make();
    // The first four have a valid player and a wrong station. The last three have a valid station
    // and a player outside the table of two: 2 is the first index beyond it.
    struct Case {
        int32_t station;
        int32_t player;
    } const dropped[] = {{0, 0}, {4, 0}, {7, 0}, {-1, 0}, {5, 2}, {6, -2}, {5, 1000}};
    for (const Case& c : dropped) {
        hud->ApplyStationLock(c.station, true, c.player);
        EXPECT_EQ(hud->RequestedMode(), kLHM_None) << c.station << " " << c.player;
    }
    // Player 9 isn't in the table, so no release goes out; player 1 is, and does get one.
    hud->ReleaseStationHolder(9);
    EXPECT_TRUE(session.log.empty());
    hud->ReleaseStationHolder(1);
    EXPECT_EQ(session.log.back(), "release 1");
}

TEST_F(LobbyStationsTest, APlayerLeavingDuringAnInspectionEndsItAndJoiningDoesNot) {
    Make();
    hud->SetSignPrompt(1, entities.Make("Sign"), true);
    hud->PromptConfirm();
    // The inspection has to be the current mode, not just the requested one, before the player
    // leaves.
    Step();
    ASSERT_EQ(hud->CurrentMode(), kLHM_Inspect);
    hud->OnPlayerUpdate(1, true);
    EXPECT_EQ(hud->RequestedMode(), kLHM_Inspect);
    // Sets up state that the departure must undo: the chosen mission and the readiness that comes
    // with it.
    hud->SetPendingLaunch(true);
    EXPECT_TRUE(hud->ready) << "a chosen mission offers readiness";
    hud->OnPlayerUpdate(1, false);
    EXPECT_EQ(hud->RequestedMode(), kLHM_None);
    EXPECT_FALSE(hud->PendingLaunch());
    EXPECT_FALSE(hud->ready);
    // The mission was withdrawn, not forgotten: the flag notes that it is to be offered again.
    EXPECT_TRUE(hud->ReofferMission());
    EXPECT_EQ(session.log.back(), "release 1");
}

TEST_F(LobbyStationsTest, TheAvatarIsMovedToTheStationsLocationOnTheGround) {
    // Location names count players from 1, so index 1 stands at Player2_MechBay_Loc1.
    named["Player2_MechBay_Loc1"] = entities.Make("Loc", vec3(4.0f, 9.0f, 1.0f));
    named["Commander_Loc1"] = entities.Make("Cmd", vec3(-3.0f, 9.0f, 0.0f));
    Make();
    // The prompt tells which player's bay is meant. The commander's location is shared and needs
    // none.
    hud->SetPrompt(1, kLHM_Inspect);
    hud->MovePlayerToStation(kLHM_Inspect);
    // x comes from the location and y from the ground, 2 instead of 9.
    EXPECT_EQ(session.log.back(), "force 0 4 2 0");
    hud->MovePlayerToStation(kLHM_Mission);
    EXPECT_EQ(session.log.back(), "force 0 -3 2 0");
    // No radio-room location: nothing is sent.
    session.log.clear();
    hud->MovePlayerToStation(kLHM_Matchmake);
    // Added after the HUD was made, which works because the HUD holds the map by reference.
    named["Player1_MechBay_Loc1"] = entities.Make("Bad", vec3(NAN, 0.0f, 0.0f));
    hud->SetPrompt(0, kLHM_Customize);
    hud->MovePlayerToStation(kLHM_Customize);
    EXPECT_TRUE(session.log.empty());
}

// ---- The lobby bar.

TEST_F(LobbyStationsTest, VisibilityFlagsFollowTheRequestedMode) {
    Make();
    FlashMovieInstance* bar = hud->HudMovie();
    ASSERT_NE(bar, nullptr);
    struct Case {
        int32_t mode;
        bool walking;
        bool searchAndPlayers;
    } const cases[] = {{kLHM_None, true, true}, {kLHM_Matchmake, false, true}, {kLHM_Mission, false, false},
                       {kLHM_Customize, false, false}};
    for (const Case& c : cases) {
        hud->RequestMode(c.mode);
        // Called without a step in between, so the flags must come from the requested mode while
        // the current one still lags behind.
        hud->UpdateVisibility();
        EXPECT_EQ(Bool(bar, "g_bShowHintbar"), c.walking) << c.mode;
        EXPECT_EQ(Bool(bar, "g_bShowRank"), c.walking) << c.mode;
        EXPECT_EQ(Bool(bar, "g_bShowSearchStatus"), c.searchAndPlayers) << c.mode;
        EXPECT_EQ(Bool(bar, "g_bShowPlayers"), c.searchAndPlayers) << c.mode;
        EXPECT_TRUE(Bool(bar, "g_bShowCountdown")) << c.mode;
        EXPECT_EQ(Bool(bar, "g_bShowSigns"), c.walking) << c.mode;
    }
    // Signs need both walking and enabled stations. The mode is back to walking here, so the
    // switch alone hides them.
    hud->stationsEnabled = false;
    hud->RequestMode(kLHM_None);
    hud->UpdateVisibility();
    EXPECT_FALSE(Bool(bar, "g_bShowSigns"));
}

TEST_F(LobbyStationsTest, TheStatusIsWrittenWhenItsSourceChanges) {
    profile.data.xp = 150;
    profile.data.warChest.credits = 70;
    // One ready human, one name with a slash, and one slot that is not human and has no name.
    session.slots = {{u"Ann", true, true}, {u"B/o"}, {u"", false}};
    session.game.launchCountdown = 12.5f;
    Make();
    FlashMovieInstance* bar = hud->HudMovie();
    EXPECT_EQ(Number(bar, "g_uiXP"), 150.0);
    EXPECT_EQ(Number(bar, "g_uiXPPercentage"), 50.0);
    EXPECT_EQ(Number(bar, "g_uiRank"), 1.0);
    EXPECT_EQ(Number(bar, "g_uiCash"), 70.0);
    EXPECT_EQ(Number(bar, "g_fLaunchTimer"), 12.5);
    // Names and readiness are arrays indexed by slot. The slash arrives doubled, as SignName makes
    // it.
    const flashkit::Value* names = Var(bar, "g_aNames");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(std::u16string(names->Element(1)->StringValue()), u"B//o");
    EXPECT_EQ(std::u16string(names->Element(2)->StringValue()), u"");
    EXPECT_TRUE(Var(bar, "g_aReady")->Element(0)->BoolValue());
    // Steady: nothing unchanged is written again.
    bar->View()->SetVariable("g_uiCash", flashkit::Value::Number(-1.0));
    hud->UpdateStatus(false);
    EXPECT_EQ(Number(bar, "g_uiCash"), -1.0);
    profile.data.warChest.credits = 80;
    session.slots[1].ready = true;
    // A countdown below zero is shown as 0.
    session.game.launchCountdown = -3.0f;
    hud->UpdateStatus(false);
    EXPECT_EQ(Number(bar, "g_uiCash"), 80.0);
    EXPECT_TRUE(Var(bar, "g_aReady")->Element(1)->BoolValue());
    EXPECT_EQ(Number(bar, "g_fLaunchTimer"), 0.0);
    // Catches a misspelt variable name: a write to something the movie does not declare is listed
    // here.
    EXPECT_TRUE(bar->View()->UndeclaredWrites().IsEmpty());
}

TEST_F(LobbyStationsTest, TheRegimentScreenIsOfferedOnceAndNotAfterAMission) {
    // Must come before Make(), whose first update already looks at the check. The pending request
    // holds the offer back at that point.
    MainMenu::Get().SetRegimentCheck(true);
    session.regimentPending = true;
    Make();
    EXPECT_EQ(hud->RequestedMode(), kLHM_None);
    session.regimentPending = false;
    // With the answer in, the next update requests the screen and uses up the check, so the update
    // after it leaves the mode alone.
    hud->UpdateStatus(false);
    EXPECT_EQ(hud->RequestedMode(), kLHM_RegimentUpdate);
    EXPECT_FALSE(hud->regimentViewed);
    EXPECT_FALSE(MainMenu::Get().RegimentCheck());
    hud->RequestMode(kLHM_None);
    hud->UpdateStatus(false);
    EXPECT_EQ(hud->RequestedMode(), kLHM_None);
}

TEST_F(LobbyStationsTest, TheSignFollowsThePromptAndShowsThePlayersName) {
    session.slots = {{u"Ann"}, {u"Bo</b>"}};
    Make();
    FlashMovieInstance* space = hud->SpaceMovie();
    ASSERT_NE(space, nullptr);
    hud->UpdatePlayerSign();
    // Without a prompt the sign position is -1, and it returns to that once the prompt is cleared.
    EXPECT_EQ(Number(space, "g_iSignX"), -1.0);
    hud->SetSignPrompt(1, entities.Make("Sign"), false);
    hud->UpdatePlayerSign();
    // The type is the number of the sign. Player 1's sign is not the local player's, so g_bMyMech
    // is false.
    EXPECT_EQ(Number(space, "g_iSignType"), 1.0);
    EXPECT_EQ(std::u16string(Var(space, "g_sPlayerName")->StringValue()), u"Bo<//b>");
    EXPECT_FALSE(Bool(space, "g_bMyMech"));
    // Not in view: the fixed point at (0.4, 0.05) of the stage.
    int32_t x = 0;
    int32_t y = 0;
    // The expected point goes through the same conversion as the HUD's, so the check holds for
    // whatever display size is in force.
    Hud::VirtualToScreen(0.4f, 0.05f, x, y);
    EXPECT_EQ(Number(space, "g_iSignX"), double(x));
    EXPECT_EQ(Number(space, "g_iSignY"), double(y));
    hud->ClearInteractionPrompt();
    hud->UpdatePlayerSign();
    EXPECT_EQ(Number(space, "g_iSignY"), -1.0);
    EXPECT_TRUE(space->View()->UndeclaredWrites().IsEmpty());
}

TEST_F(LobbyStationsTest, TheCommanderDescribesTheMissionOnceTheDelayRunsOut) {
    // Records what the commander is told to do. It lives on the stack, so the previous rules are
    // restored before the test ends.
    struct Rules : LobbyHudRules {
        void StopCommanderSpeech() override { log.push_back("silence"); }
        void DescribeMission(uint32_t map, uint32_t mission) override {
            log.push_back("describe " + std::to_string(map) + " " + std::to_string(mission));
        }
        std::vector<std::string> log;
    } rules;
    LobbyHudRules* previous = SetLobbyHudRules(&rules);
    session.game.displayMap = 2;
    session.game.displayMission = 3;
    Make();
    hud->TickMapDisplayDelay();  // no delay: nothing
    EXPECT_TRUE(rules.log.empty());
    // Choosing a mission silences the commander at once and starts a delay of 30 ticks. 29 ticks
    // add nothing, the 30th describes map 2 and mission 3, and the 31st must not repeat it.
    hud->OnSetMapDisplay();
    EXPECT_EQ(rules.log, std::vector<std::string>{"silence"});
    for (int32_t i = 0; i < 29; ++i)
        hud->TickMapDisplayDelay();
    EXPECT_EQ(rules.log.size(), 1u);
    hud->TickMapDisplayDelay();
    hud->TickMapDisplayDelay();
    EXPECT_EQ(rules.log, (std::vector<std::string>{"silence", "describe 2 3"}));
    SetLobbyHudRules(previous);
}

TEST_F(LobbyStationsTest, ALaunchConfirmedWhileLoggedOffAsksAgain) {
    Make();
    session.loggedOn = false;
    // The first argument is the answer given: 0 declines, so nothing is sent and no question
    // follows.
    OxilLobbyHud::OnConfirmLaunch(0, 0);
    EXPECT_TRUE(session.log.empty());
    // Accepting while logged off opens a second question instead of relaunching.
    OxilLobbyHud::OnConfirmLaunch(1, 0);
    EXPECT_EQ(DialogBody(), "KTPC081TEXT");
    EXPECT_TRUE(session.log.empty());
    // The second yes relaunches although the player is still logged off.
    hud->Dialog()->Answer(1);
    EXPECT_EQ(session.log.back(), "relaunch");
    session.loggedOn = true;
    OxilLobbyHud::OnConfirmLaunch(1, 0);
    // Logged on, a single confirmation is enough, which makes this the second relaunch in the log.
    EXPECT_EQ(session.log.size(), 2u);
}

// ---- Tutorials, the leaderboard lift and pictures.

TEST_F(LobbyStationsTest, ACompletedTutorialIsNotQueuedAndANewOneQueuedTwicePlaysTwice) {
    Make();
    // Completion is checked when a tutorial is queued, and entries already waiting are not
    // compared. That is why "New" can stand in the queue twice.
    session.completed.insert("Done");
    EXPECT_FALSE(hud->QueueTutorial("Done", false));
    EXPECT_TRUE(hud->QueueTutorial("New", false));
    EXPECT_TRUE(hud->QueueTutorial("New", false));
    EXPECT_EQ(hud->TutorialQueue().Count(), 2u);
    // No commander: the queue waits.
    hud->UpdateTutorialQueue();
    EXPECT_EQ(hud->TutorialQueue().Count(), 2u);
    hud->QueueRadioRoomTutorial();
    EXPECT_EQ(hud->TutorialQueue().Count(), 3u);
    // Having been played, the radio room tutorial no longer joins the queue, so the count stays at
    // 3.
    hud->PlayTutorial("RadioRoomTutorial");
    hud->QueueRadioRoomTutorial();
    EXPECT_EQ(hud->TutorialQueue().Count(), 3u);
}

TEST_F(LobbyStationsTest, LootImagesAlternateBetweenTwoNames) {
    Make();
    hud->SetModeChangesAllowed(true);
    // The pictures belong to the loot screen, so its movie has to be loaded first.
    Enter(kLHM_Loot);
    ASSERT_NE(hud->ScreenMovie(), nullptr);
    // Valid pictures are 1 to 3, from the session's three loot items. A new one moves the shown
    // picture to "before": after 1 and 2 the pair is (2, 1), then 1 makes it (1, 2). The indices
    // 0, 4 and -5 and a repeat of the shown picture change nothing.
    struct Step {
        int32_t index;
        int32_t shown;
        int32_t before;
    } const steps[] = {{1, 1, 0}, {2, 2, 1}, {1, 1, 2}, {0, 1, 2}, {4, 1, 2}, {1, 1, 2}, {3, 3, 1}, {-5, 3, 1}};
    for (const Step& s : steps) {
        hud->SetLootImage(s.index);
        EXPECT_EQ(hud->LootImageShown(), s.shown) << s.index;
        EXPECT_EQ(hud->LootImageBefore(), s.before) << s.index;
    }
}

TEST_F(LobbyStationsTest, ASharedRewardTextureIsAcquiredAndReleasedOnce) {
    // The texture must be loaded before the HUD builds its reward tables, which look it up by this
    // name.
    ASSERT_NE(AddFile("reward.pack", {{"UI/Textures/Loot/256x256/cash", &Texture::StaticRsDescriptor(),
                                        test::TextureBytes(4, 4)}}),
              nullptr);
    const TextureRef cash = TextureRef::Resolve("UI/Textures/Loot/256x256/cash");
    ASSERT_TRUE(cash.IsValid());
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    // Two rows and three rewards. The first and the last have a non-zero second or third field and
    // both get the cash picture; the one with zeros in both gets none.
    session.rewards = Array<Array<LobbyReward>>{Array<LobbyReward>{{-1, 5, 0}, {-1, 0, 0}},
                                                Array<LobbyReward>{{-1, 0, 7}}};
    Make();
    const OxilLobbyHud::RewardImageTable* table = hud->RewardImages(1);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->RowCount(), 2u);
    EXPECT_EQ(table->TextureAt(0, 0), cash);
    EXPECT_FALSE(table->TextureAt(0, 1).IsValid());
    EXPECT_EQ(table->TextureAt(1, 0), cash);
    // A row beyond the table gives an invalid reference.
    EXPECT_FALSE(table->TextureAt(5, 0).IsValid());
    // Two cells show the texture but the HUD holds a single lock. Destroying the HUD must bring
    // the count to 0, neither leaving one nor releasing twice.
    EXPECT_EQ(manager->LockCount(cash.Row()), 1u);
    hud.reset();
    EXPECT_EQ(manager->LockCount(cash.Row()), 0u);
}

// Preconditions are met one at a time, so each refusal has a different cause. No board is set,
// which is why the last step gets a loadout with nothing in it.
TEST_F(LobbyStationsTest, TheLeaderboardMechIsRefusedForEachMissingPrecondition) {
    Make();
    EXPECT_FALSE(hud->ShowLeaderboardMech());  // no entry
    hud->SetLeaderboardEntry(0);
    EXPECT_FALSE(hud->ShowLeaderboardMech());  // the board's rows not read
    session.boardRead = true;
    EXPECT_FALSE(hud->ShowLeaderboardMech());  // an empty loadout is not valid
}

// The lift's clips as the lobby player's services would play them.
struct LiftClips : LobbyPlayerServices {
    // Notes the resource row of the clip and returns no node, so the lift code has to work without
    // an animation being played.
    BlendNode* CreateClipNode(const RsRef<AnimResource>& clip, bool, const Name&, float, float) override {
        clips.push_back(RsRefRow(clip.Value()));
        return nullptr;
    }
    std::vector<uint32_t> clips;
};

// A valid row of the shown board: its mech stands on the lift's mech slot
// with the row's loadout, its pilot at the bay's location in the row's
// outfit, and the lift goes up; clearing lowers it and removes both.
TEST_F(LobbyStationsTest, ALeaderboardRowsMechStandsOnTheLift) {
    // The item texts below use the name kSLOT_LeftShoulder1, so the enums must be known before
    // they are compiled and loaded.
    test::RegisterMechDataEnums();
    // The LootID values are the link to the board: its columns hold these numbers, and the lookup
    // turns them back into items.
    const std::vector<std::pair<std::string, std::string>> items = {
        {"Items/Legs.MItem", "Legs { LootID = 1; }"},
        {"Items/Chassis.MItem", "Chassis { LootID = 2; SlotSizes = { kSLOT_LeftShoulder1 = 1; }; }"},
        {"Items/Head.MItem", "Head { LootID = 9; }"}};
    std::vector<test::MemRsFile::Entry> entries;
    for (const auto& [name, text] : items)
        entries.emplace_back(name, &MechItem::StaticRsDescriptor(), test::MungedText(text));
    ASSERT_NE(AddFile("board_items.pack", std::move(entries)), nullptr);
    // The global table is filled by hand with the three items, under their own loot IDs. It is
    // destroyed at the end of the test.
    LootLookup* loot = LootLookup::CreateGlobal();
    for (const auto& record : items) {
        const MechItemRef ref = MechItemRef::Resolve(record.first.c_str());
        ASSERT_NE(ref.Get(), nullptr) << record.first;
        loot->lootIDs.Set(uint32_t(ref.Get()->lootID), ref);
    }
    NullOnline none;
    OxilLeaderboard board(none);
    board.Request(false, false, 0, 10);
    NetStatRow row;
    const uint64_t user = 7;
    row.SetUser(&user);
    // Chassis 2, legs 1 and head 9 match the items above. The first two come back in the mech's
    // loadout, the last in the pilot's outfit.
    const std::pair<uint32_t, int32_t> columns[] = {{kLBC_ChassisID, 2}, {kLBC_LegsID, 1}, {kLBC_HeadID, 9}};
    for (const auto& [column, value] : columns)
        row.SetValue(column, NetTypedParam::Int32(value));
    NetStatRowList rows;
    rows.rows.PushBack(row);
    board.SetRows(rows);
    // Both are needed: the flag says the rows have arrived, and the board turns row 0 into a
    // loadout and an outfit.
    session.board = &board;
    session.boardRead = true;

    // The lift's rig: its mech slot 3 units above the root.
    Rig rig;
    JointTransform joint;
    joint.SetIdentity();
    rig.AddJoint(Name::Intern("Root"), -1, joint);
    // The same transform is reused: the root took the identity, and the slot, whose parent is
    // joint 0, gets the offset of 3.
    joint.translation = vec4(0.0f, 3.0f, 0.0f, 0.0f);
    rig.AddJoint(Name::Intern("MechSlot"), 0, joint);
    Entity* lift = entities.Make("Lift", vec3(10.0f, 1.0f, 20.0f));
    auto* skeleton = new CoSkeleton();
    lift->AddComponent(skeleton);
    // Done after the component is attached to the lift. The component takes the skeleton over, so
    // the test does not delete it.
    skeleton->AdoptSkeleton(new Skeleton(&rig));
    named["Leaderboard_MechLift"] = lift;
    named["Leaderboard_MechBay_Loc1"] = entities.Make("Bay", vec3(12.0f, 1.0f, 26.0f));
    LobbyRulesAttributes attributes;
    // 501 and 502 are merely distinct row numbers. LiftClips records them, which is how the test
    // tells going up from going down.
    attributes.liftUpAnim = AnimResourceRef(RsRefFromRow(501));
    attributes.liftDownAnim = AnimResourceRef(RsRefFromRow(502));
    LiftClips clips;
    LobbyPlayerServices* previousServices = SetLobbyPlayerServices(&clips);

    Make();
    // From here CreateLobbyEntity can make the mech and the pilot. Without this the lift would
    // stay empty.
    hud->entities = &entities;
    hud->attributes = &attributes;
    hud->SetLeaderboardEntry(0);
    ASSERT_TRUE(hud->ShowLeaderboardMech());
    EXPECT_EQ(clips.clips, std::vector<uint32_t>{501});
    Entity* mech = hud->LeaderboardMechEntity();
    Entity* pilot = hud->LeaderboardPlayerEntity();
    ASSERT_NE(mech, nullptr);
    ASSERT_NE(pilot, nullptr);
    // The lift stands at (10, 1, 20) and the slot is 3 above its root, so the mech belongs at y =
    // 4.
    const vec3 onSlot = mech->GetCoTransform()->GetAbsPosition();
    EXPECT_FLOAT_EQ(onSlot.x, 10.0f);
    EXPECT_FLOAT_EQ(onSlot.y, 4.0f);
    EXPECT_FLOAT_EQ(onSlot.z, 20.0f);
    Loadout built;
    ASSERT_TRUE(CoMech::Of(mech)->GetLoadout(&built));
    EXPECT_EQ(built.chassisID, 2);
    EXPECT_EQ(built.legsID, 1);
    const vec3 atBay = pilot->GetCoTransform()->GetAbsPosition();
    // Comes from the bay location at z = 26, not from the lift at z = 20.
    EXPECT_FLOAT_EQ(atBay.z, 26.0f);
    DriverOutfit worn;
    ASSERT_TRUE(CoMechDriver::Of(pilot)->GetOutfit(&worn));
    EXPECT_EQ(worn.headID, 9);

    // Plays the lowering clip once and forgets both entities, so the accessors answer null
    // straight away.
    hud->ClearLeaderboardMech();
    EXPECT_EQ(clips.clips, (std::vector<uint32_t>{501, 502}));
    EXPECT_EQ(hud->LeaderboardMechEntity(), nullptr);
    EXPECT_EQ(hud->LeaderboardPlayerEntity(), nullptr);
    // Gone while the rig lives: the mech and pilot first, then the lift.
    entities.DestroyNow(lift);
    // The recorder is a local object, so the previous services must be back before it disappears.
    SetLobbyPlayerServices(previousServices);
    LootLookup::DestroyGlobal();
}

// The sample walk calls every lobby function once in a headless lobby: no
// script error and nothing written that a movie does not declare.
TEST_F(LobbyStationsTest, TheSampleWalkCallsEveryLobbyFunctionWithoutAnError) {
    // The script calls the lobby functions by name, so they have to be registered in this Lua
    // state before it runs.
    ASSERT_TRUE(ScriptHost::RegisterNamespace(L, g_scriptFunctions_lobby));
    Make();
    std::ifstream in(std::string(YX_SAMPLE_DATA_DIR) + "/Data/Script/Lobby/WalkAll.lua");
    std::stringstream text;
    text << in.rdbuf();
    // A missing sample file reads as empty text; stopping here names the cause better than a wrong
    // script result would.
    ASSERT_FALSE(text.str().empty());
    EXPECT_EQ(Run(text.str()), "96");
    // Lets the last mode the script requested take effect, so writes made on entering it are
    // examined too.
    Step();
    // Gathers the undeclared names of all the movies as "file: variable", so a failure says where
    // to look. The screen movie can be null when no screen is open.
    std::vector<std::string> undeclared;
    for (FlashMovieInstance* movie : {hud->HudMovie(), hud->SpaceMovie(), hud->AnnotationsMovie(),
                                      hud->MechBayMovie(), hud->ScreenMovie()})
        if (movie != nullptr)
            for (const auto& name : movie->View()->UndeclaredWrites())
                undeclared.push_back(std::string(movie->fileName.CStr()) + ": " + std::string(name.View()));
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(undeclared.empty()) << undeclared.front();
}

}  // namespace
}  // namespace Yx
