/*
 * Checks the client that PlatformClient::Get() answers, first the default one and then one
 * installed with PlatformClient::Set, and the rules of IsValidPlatformId. The default client must
 * stay harmless: calls fail or answer zero or empty, sizes and senders are cleared, and the
 * listener hears nothing. The installed client is shared by the whole process, so the test that
 * sets one takes it out again before its local object goes.
 */
#include "platform/online/platform_client.h"

#include <gtest/gtest.h>

#include "platform/online/online_types.h"

namespace Yx {
namespace {

// One flag stands for both available and logged on: Init sets it, Shutdown clears it. The calls
// not overridden here keep NullOnline's answers.
class LoggedOnClient final : public NullOnline {
public:
    bool Init() override { return available = true; }
    bool IsAvailable() const override { return available; }
    bool IsLoggedOn() const override { return available; }
    // The two halves differ, so swapping high and low would show: 0x01100001 above, 0x00ABCDEF
    // below.
    uint64_t UserId() const override { return 0x0110000100ABCDEFull; }
    void WriteMiniDump(uint32_t, const void*, uint32_t) override {}
    void Shutdown() override { available = false; }
    bool available = false;
};

// Both callbacks add to one count, so a single check for zero covers them.
struct CountingListener : OnlineListener {
    void OnP2PSessionRequest(uint64_t) override { ++calls; }
    void OnLobbyCreated(OnlineCall, bool, uint64_t) override { ++calls; }
    int calls = 0;
};

TEST(PlatformClient, DefaultAnswersUnavailable) {
    PlatformClient& client = PlatformClient::Get();
    EXPECT_FALSE(client.Init());
    EXPECT_FALSE(client.IsAvailable());
    EXPECT_FALSE(client.IsLoggedOn());
    EXPECT_EQ(client.UserId(), 0u);
    EXPECT_TRUE(client.PersonaName().IsEmpty());
    EXPECT_TRUE(client.FriendPersonaName(7).IsEmpty());
    EXPECT_EQ(client.AppId(), 0u);
    // A null pointer with a plain code: there is no answer to check, the call just has to return.
    client.WriteMiniDump(0xC0000005u, nullptr, 10);

    CountingListener listener;
    client.AddListener(&listener);
    const uint8_t byte = 1;
    // Starting at 99 proves that the zeros expected below were written by the failing calls and
    // not left over.
    uint32_t size = 99;
    uint64_t sender = 99;
    EXPECT_FALSE(client.SendP2PPacket(7, &byte, 1, P2PSend::kReliable, 0));
    EXPECT_FALSE(client.IsP2PPacketAvailable(&size, 0));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(client.ReadP2PPacket(nullptr, 0, &size, &sender, 0));
    EXPECT_EQ(sender, 0u);
    EXPECT_FALSE(client.AcceptP2PSession(7));
    EXPECT_FALSE(client.CloseP2PSession(7));

    // The same listener goes into the calls that can answer later, so that the count at the end
    // also covers a late report of a failed call.
    EXPECT_EQ(client.CreateLobby(LobbyType::kPublic, 4, &listener), kOnlineCallFailed);
    EXPECT_EQ(client.JoinLobby(5, &listener), kOnlineCallFailed);
    EXPECT_EQ(client.RequestLobbyList(&listener), kOnlineCallFailed);
    EXPECT_FALSE(client.AddLobbyListStringFilter("k", "v", LobbyComparison::kEqual));
    EXPECT_FALSE(client.SetLobbyData(5, "k", "v"));
    EXPECT_FALSE(client.RequestLobbyData(5));
    EXPECT_FALSE(client.InviteUserToLobby(5, 7));
    EXPECT_EQ(client.LobbyOwner(5), 0u);
    EXPECT_EQ(client.LobbyMemberCount(5), 0);
    EXPECT_EQ(client.LobbyByIndex(0), 0u);
    EXPECT_TRUE(client.LobbyData(5, "k").IsEmpty());

    EXPECT_FALSE(client.RequestCurrentStats());
    EXPECT_FALSE(client.SetAchievement("A"));
    EXPECT_FALSE(client.StoreStats());
    EXPECT_EQ(client.FindLeaderboard("Wins", &listener), kOnlineCallFailed);
    EXPECT_EQ(client.UploadLeaderboardScore(1, LeaderboardUpload::kKeepBest, 1, nullptr, 0, &listener),
              kOnlineCallFailed);
    EXPECT_EQ(client.DownloadLeaderboardEntries(1, LeaderboardRequest::kGlobal, 1, 10, &listener), kOnlineCallFailed);
    LeaderboardEntry entry;
    EXPECT_FALSE(client.DownloadedEntry(1, 0, &entry));
    EXPECT_EQ(client.LeaderboardEntryCount(1), 0);
    EXPECT_FALSE(client.HasUserInterface());
    EXPECT_FALSE(client.HasFriendsInterface());
    EXPECT_FALSE(client.HasUserStatsInterface());
    EXPECT_FALSE(client.OpenOverlayPage("Achievements"));
    client.CancelAllCalls();

    // A call that answered kOnlineCallFailed has reported its failure already; running the
    // callbacks must not report it a second time.
    client.RunCallbacks();
    EXPECT_EQ(listener.calls, 0);
    // Removed while it still exists, since the client outlives this test's locals.
    client.RemoveListener(&listener);
    client.Shutdown();
}

TEST(PlatformClient, IdentifierValidity) {
    struct Case {
        uint64_t id;
        bool valid;
    };
    // The rows pin the edges of each argument. The first is valid from 1 to 4. For an individual
    // the third may reach 4 and the fourth must not be 0; a group needs 0 as its third, while a
    // game server may have 77 there. Type 10 is valid even with two zeros, types 0 and 11 are not.
    const Case cases[] = {
        {MakePlatformId(1, kPlatformAccount_Individual, 1, 1), true},
        {MakePlatformId(4, kPlatformAccount_Individual, 4, 0xFFFFFFFFu), true},
        {MakePlatformId(1, kPlatformAccount_Individual, 5, 1), false},
        {MakePlatformId(1, kPlatformAccount_Individual, 1, 0), false},
        {MakePlatformId(1, kPlatformAccount_Group, 0, 3), true},
        {MakePlatformId(1, kPlatformAccount_Group, 1, 3), false},
        {MakePlatformId(1, kPlatformAccount_Group, 0, 0), false},
        {MakePlatformId(1, kPlatformAccount_GameServer, 77, 3), true},
        {MakePlatformId(1, kPlatformAccount_GameServer, 0, 0), false},
        {MakePlatformId(1, 10, 0, 0), true},
        {MakePlatformId(1, 11, 0, 1), false},
        {MakePlatformId(1, 0, 0, 1), false},
        {MakePlatformId(0, kPlatformAccount_Individual, 1, 1), false},
        {MakePlatformId(5, kPlatformAccount_Individual, 1, 1), false},
        {0, false},
        {0x0110000100ABCDEFull, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidPlatformId(c.id), c.valid) << std::hex << c.id;
}

TEST(PlatformClient, SetInstallsAndRestores) {
    LoggedOnClient online;
    // Set answers the client installed before; null means that the default was in use.
    EXPECT_EQ(PlatformClient::Set(&online), nullptr);
    ASSERT_EQ(&PlatformClient::Get(), &online);
    EXPECT_TRUE(PlatformClient::Get().Init());
    EXPECT_TRUE(PlatformClient::Get().IsLoggedOn());
    const uint64_t id = PlatformClient::Get().UserId();
    EXPECT_EQ(UserIdHigh(id), 0x01100001u);
    EXPECT_EQ(UserIdLow(id), 0x00ABCDEFu);
    // Null brings the default back. Without this, Get() would go on referring to a local object
    // that is gone.
    EXPECT_EQ(PlatformClient::Set(nullptr), &online);
    // The local client was not shut down and would still answer true, so false shows that the
    // default answers again.
    EXPECT_FALSE(PlatformClient::Get().IsAvailable());
}

}  // namespace
}  // namespace Yx
