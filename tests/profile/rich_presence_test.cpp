/*
 * Checks how the current session's level and the lobby mode choose the presence shown to others.
 * Update looks up the session's level in the loaded resource, stores the major and minor values in
 * Last, and returns 1 when an entry applied or 0 when none did. The fixture supplies the resource,
 * a stub session and a lobby mode hook, and puts the previous session and hook back. Further tests
 * check the names in the resource's text and how often the profile evaluates.
 */
#include "profile/rich_presence.h"

#include <gtest/gtest.h>

#include "net/current_session.h"
#include "app/stub_game_session.h"
#include "net/setup_data.h"
#include "object/reflection/enum_registry.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_value.h"
#include "profile/game_profile.h"
#include "profile/profile_enums.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The hook is a plain function, so a test passes the mode through this global. SetUp doesn't reset
// it; a test that depends on the mode sets it first.
int32_t g_lobbyMode = 0;
bool LobbyMode(int32_t& mode) {
    mode = g_lobbyMode;
    return true;
}

// The sample resource in a pack, and a game session of a level.
class RichPresenceTest : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        // The sample text names presences by their enumerators, so these must be registered before
        // the text is read.
        RegisterProfileEnums();
        const std::string text = test::SampleText(kRichPresenceName);
        ASSERT_FALSE(text.empty());
        ASSERT_NE(AddFile("presence.pack",
                          {{kRichPresenceName, &RichPresenceInfo::StaticRsDescriptor(), test::Munged(text)}}),
                  nullptr);
        session.Setup().EnsureAllocated();
        m_previousSession = SetCurrentGameSession(&session);
        m_previousMode = SetRichPresenceLobbyMode(&LobbyMode);
    }
    // The session is a member of the fixture, so the global pointer to it must be replaced before
    // the fixture is destroyed.
    void TearDown() override {
        SetRichPresenceLobbyMode(m_previousMode);
        SetCurrentGameSession(m_previousSession);
        RsFixture::TearDown();
    }
    // The level alone is not enough: a session that isn't running a game counts as outside one.
    void Play(uint32_t level) {
        session.Setup().Game().mapID = level;
        session.SetRunsGame(true);
    }

    test::StubGameSession session;
    RichPresence presence;

private:
    GameSession* m_previousSession = nullptr;
    RichPresenceLobbyMode m_previousMode = nullptr;
};

TEST_F(RichPresenceTest, OutsideAGameNothingIsLookedUp) {
    // The session is current but runs no game, so Update returns before it loads anything; the
    // next line shows that the resource isn't resident.
    EXPECT_EQ(presence.Update(), 0);
    EXPECT_EQ(RsRef<RichPresenceInfo>::Resolve(kRichPresenceName).GetIfResident(), nullptr);
    SetCurrentGameSession(nullptr);
    EXPECT_EQ(presence.Update(), 0);
}

TEST_F(RichPresenceTest, LevelsWithAnEntryApplyInTheLobbyAsElsewhere) {
    Play(1);
    EXPECT_EQ(presence.Update(), 1);
    EXPECT_EQ(presence.Last().major, kRP_MAJOR_EUROPE_DEFAULT);
    EXPECT_EQ(presence.Last().minor, -1);  // no lobby mode outside the lobby
    // Level 4 is the lobby, where the mode picks the minor presence. The mode is set after the
    // switch and is read by the next Update.
    Play(4);
    g_lobbyMode = 4;
    EXPECT_EQ(presence.Update(), 1);
    EXPECT_EQ(presence.Last().major, kRP_MAJOR_BOAT);
    EXPECT_EQ(presence.Last().minor, kRP_MINOR_ACTION_CUSTOMIZE);
    g_lobbyMode = 15;  // a mode without an entry
    EXPECT_EQ(presence.Update(), 1);
    EXPECT_EQ(presence.Last().minor, -1);
    // Level 2 has no entry, so Update returns 0.
    Play(2);
    EXPECT_EQ(presence.Update(), 0);
}

TEST_F(RichPresenceTest, TheSampleNamesPresencesByTheirEnumNames) {
    const RichPresenceInfo* info = RsRef<RichPresenceInfo>::Resolve(kRichPresenceName).Get();
    ASSERT_NE(info, nullptr);
    const MapRPInfo* level = info->rpMapInfo.Find(1);
    ASSERT_NE(level, nullptr);
    // Compared as plain numbers, so a renumbered enumerator shows up here.
    EXPECT_EQ(int32_t(level->majorRP), 19);
    EXPECT_EQ(int32_t(*level->missionRP.Find(2)), 5);
    EXPECT_EQ(int32_t(*info->rpMapInfo.Find(4)->actionRP.Find(6)), 5);
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(RichPresenceMajorTypes), "kRP_MAJOR_SURVIVALSETTLEMENT"), 30);
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(RichPresenceMinorTypes), "kRP_MINOR_MISSION_MULTIPLAYER"), 8);
    // An unknown name is an error of the text.
    MapRPInfo map;
    const char text[] = "MapRPInfo { MajorRP = kRP_MAJOR_NOWHERE; }";
    // The size leaves out the terminating zero, which isn't part of the text.
    TextInputDataStream in(text, sizeof text - 1);
    EXPECT_FALSE(TextValue<MapRPInfo>::Read(in, map));
}

TEST_F(RichPresenceTest, TheProfileEvaluatesOnceASecond) {
    Play(1);
    GameProfile profile;
    // The capture must exist before the first tick, or the line of that tick would be missed.
    test::TraceCapture capture;
    profile.Update(0.0);  // the first tick evaluates
    profile.Update(0.5);
    // 0.5 + 0.4 = 0.9 seconds since the last evaluation, still too soon. The 0.2 below makes 1.1,
    // and the level has changed by then. That gives two lines in four updates.
    profile.Update(0.4);
    Play(3);
    profile.Update(0.2);  // a second passed: cleared
    int lines = 0;
    for (const test::TraceLine& line : capture.Lines())
        lines += line.text.find("Rich presence") != std::string::npos;
    EXPECT_EQ(lines, 2);
}

}  // namespace
}  // namespace Yx
