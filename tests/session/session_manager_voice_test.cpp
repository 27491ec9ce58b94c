// Voice between managers on one hub: who hears the local player by team,
// match state and mutes, mutes told to the muted player, registrations
// following players, and captured voice reaching the others' chats.
#include <gtest/gtest.h>

#include "audio/voice_chat.h"
#include "net/net_peer_table.h"
#include "net/net_session.h"
#include "net/setup_data.h"
#include "platform/online/platform_voice.h"
#include "profile/game_profile.h"
#include "session/session_manager.h"
#include "session/session_world.h"

namespace Yx {
namespace {

// A steady tone, as much as is asked for.
class ToneSource : public VoiceCaptureSource {
public:
    void Start() override {}
    void Stop() override {}
    uint32_t Read(int16_t* out, uint32_t capacity) override {
        const uint32_t n = capacity < 110 ? capacity : 110;
        for (uint32_t i = 0; i < n; ++i)
            out[i] = int16_t(((m_phase++ % 40) - 20) * 800);
        return n;
    }

private:
    uint32_t m_phase = 0;
};

bool Hears(test::ManagerWorld& world, int from, int32_t player) {
    SessionManager& manager = world.Manager(from);
    const NetPeer* peer = manager.Stack().NetSessionOf(manager.GetCurrentSession())->Players().Peer(player);
    return peer != nullptr && peer->voiceWanted;
}

uint64_t Guid(test::ManagerWorld& world, int at, int32_t player) {
    return world.Manager(at).GetCurrentSession()->GetPlayerGUID(player);
}

class SessionManagerVoice : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = GameProfile::SetLocal(&m_profile);
        world.flags = kGameFlag_Voice;
        world.Form(3);
        for (int peer = 0; peer < 3; ++peer)
            ASSERT_NE(world.Manager(peer).Voice(), nullptr);
    }
    void TearDown() override {
        VoiceChat::Reset();
        world.managers.clear();
        GameProfile::SetLocal(m_previous);
    }
    // Player index of peer at peer 0 (every set-up is the host's).
    int32_t Index(int peer) { return world.Manager(peer).GetLocalPlayerIndex(); }

    ToneSource tone;
    GameProfile m_profile;
    GameProfile* m_previous = nullptr;
    test::ManagerWorld world;
};

// The flag of each other human, before and in the match, by team: team
// mates always; opponents outside the match, or when only two humans play.
TEST_F(SessionManagerVoice, TheFlagFollowsTeamsAndTheMatch) {
    const int32_t a = Index(0), b = Index(1), c = Index(2);
    for (int peer = 0; peer < 3; ++peer)
        for (int32_t player : {a, b, c})
            EXPECT_EQ(Hears(world, peer, player), player != Index(peer)) << peer << " to " << player;

    // a and b against c, then into the match.
    for (int peer = 0; peer < 3; ++peer) {
        SetupData& setup = world.Manager(peer).GetCurrentSession()->Setup();
        setup.SetTeam(a, 0);
        setup.SetTeam(b, 0);
        setup.SetTeam(c, 1);
        world.Manager(peer).EnterMatch();
        world.Manager(peer).UpdateAllVoiceFlags();
    }
    EXPECT_TRUE(Hears(world, 0, b));
    EXPECT_FALSE(Hears(world, 0, c));
    EXPECT_FALSE(Hears(world, 2, a));
    // With two humans left, opponents talk again.
    world.Manager(2).GetCurrentSession()->Setup().SetPlayerKind(b, kST_Open);
    world.Manager(2).UpdateAllVoiceFlags();
    EXPECT_TRUE(Hears(world, 2, a));
    EXPECT_FALSE(Hears(world, 2, b));
}

// A local mute stops the voice both ways, even between team mates, and is
// told to the muted player alone; resending repeats it.
TEST_F(SessionManagerVoice, AMuteReachesOnlyTheMutedPlayer) {
    const int32_t a = Index(0), b = Index(1);
    world.Manager(0).SetMute(b, true);
    EXPECT_TRUE(world.Manager(0).IsPlayerMuted(b));
    EXPECT_FALSE(Hears(world, 0, b));
    ASSERT_TRUE(world.RunUntil([&] { return !Hears(world, 1, a); }, 60));
    EXPECT_TRUE(world.Manager(1).GetCurrentSession()->Setup().GetPlayer(a)->mutesLocal);
    EXPECT_FALSE(world.Manager(2).GetCurrentSession()->Setup().GetPlayer(a)->mutesLocal);
    EXPECT_TRUE(Hears(world, 2, a));

    // A player who rejoined its chat (mute flag lost) hears it again.
    world.Manager(1).GetCurrentSession()->Setup().GetPlayer(a)->mutesLocal = false;
    world.Manager(1).UpdateAllVoiceFlags();
    EXPECT_TRUE(Hears(world, 1, a));
    world.Manager(0).ResendMutes();
    ASSERT_TRUE(world.RunUntil([&] { return !Hears(world, 1, a); }, 60));

    world.Manager(0).SetMute(b, false);
    ASSERT_TRUE(world.RunUntil([&] { return Hears(world, 1, a); }, 60));
    EXPECT_TRUE(Hears(world, 0, b));
    // Not a human, or oneself: nothing.
    world.Manager(0).SetMute(a, true);
    EXPECT_FALSE(world.Manager(0).IsPlayerMuted(a));
}

// What peer 0 captures plays at the others, not at a peer that muted it;
// a player who leaves is forgotten by every chat.
TEST_F(SessionManagerVoice, CapturedVoiceReachesTheOthersChats) {
    ASSERT_NE(world.Manager(0).PlatformVoiceFunctions(), nullptr);
    world.Manager(0).PlatformVoiceFunctions()->SetCaptureSource(&tone);
    ASSERT_EQ(VoiceChat::Current(), world.Manager(0).Voice());
    VoiceChat::SetTransmit(true, true);
    EXPECT_TRUE(world.Manager(0).IsVoiceTransmitting());
    EXPECT_FALSE(world.Manager(1).IsVoiceTransmitting());

    const uint64_t speaker = Guid(world, 1, Index(0));
    world.Manager(2).SetMute(Index(0), true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Manager(1).Voice()->BufferedBytes(speaker) > 0; }, 60));
    world.RunUntil([] { return false; }, 10);
    EXPECT_TRUE(world.Manager(1).IsPlayerTalking(Index(0)));
    EXPECT_TRUE(world.Manager(0).IsPlayerTalking(Index(0)));
    EXPECT_EQ(world.Manager(2).Voice()->BufferedBytes(speaker), 0u);
    EXPECT_FALSE(world.Manager(2).IsPlayerTalking(Index(0)));

    // Peer 2 leaves: the others forget it; its own chat goes at the reset.
    const uint64_t leaver = Guid(world, 0, Index(2));
    ASSERT_GE(world.Manager(0).Voice()->FindPeer(leaver), 0);
    world.Manager(2).Reset();
    EXPECT_EQ(world.Manager(2).Voice(), nullptr);
    ASSERT_TRUE(world.RunUntil([&] { return world.Manager(0).Voice()->FindPeer(leaver) < 0; }));
    EXPECT_LT(world.Manager(1).Voice()->FindPeer(leaver), 0);
    EXPECT_GE(world.Manager(1).Voice()->FindPeer(speaker), 0);
}

TEST(SessionManagerVoiceOff, WithoutTheLaunchFlagThereIsNoChat) {
    test::ManagerWorld world;
    world.Form(2);
    EXPECT_EQ(world.Manager(0).Voice(), nullptr);
    world.Manager(0).SetMute(world.Manager(1).GetLocalPlayerIndex(), true);
    EXPECT_FALSE(world.Manager(0).IsPlayerMuted(world.Manager(1).GetLocalPlayerIndex()));
    EXPECT_FALSE(world.Manager(0).IsVoiceTransmitting());
}

}  // namespace
}  // namespace Yx
