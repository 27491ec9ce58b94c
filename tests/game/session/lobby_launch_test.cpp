// Three game managers over one hub play the lobby-to-mission flow: the host
// hosts and starts its lobby, two peers join and start theirs, everybody
// readies to deploy, the host relaunches and launches, and every peer's
// mission gateway starts from the same set-up, the joiners' only on the
// host's launch.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/stream.h"
#include "game/session/lobby_messages.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_session_manager.h"
#include "game/session/oxil_setup_data.h"
#include "net/rules_level_list.h"
#include "profile/extended_oxil_profile_data.h"
#include "profile/game_profile.h"
#include "profile/oxil_profile.h"
#include "net/game_session.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "session/session_world.h"

namespace Yx {
namespace {

// Map 1 (missions 1 and 2) runs in lock-step, map 4 (the lobby) does not.
class LobbyAndMission final : public RulesLevelList {
public:
    LobbyAndMission() { m_previous = SetRulesLevelList(this); }
    ~LobbyAndMission() override { SetRulesLevelList(m_previous); }
    LobbyAndMission(const LobbyAndMission&) = delete;
    LobbyAndMission& operator=(const LobbyAndMission&) = delete;

    bool FindLevel(uint32_t id, RulesLevelInfo& out) const override {
        if (id != 1 && id != kMap_Lobby)
            return false;
        out = RulesLevelInfo();
        out.levelId = id;
        out.determinism = id == kMap_Lobby ? RulesLevelInfo::kNondeterministic : 0;
        if (id == 1) {
            out.missionIds.PushBack(1);
            out.missionIds.PushBack(2);
        }
        return true;
    }
    bool FindMission(uint32_t id, uint32_t mission, RulesMissionInfo& out) const override {
        if (id != 1 || (mission != 1 && mission != 2))
            return false;
        out = RulesMissionInfo();
        out.missionId = mission;
        return true;
    }
    uint32_t LevelCount() const override { return 2; }
    uint32_t LevelIdAt(uint32_t index) const override { return index == 0 ? 1 : index == 1 ? kMap_Lobby : 0; }
    bool Contains(uint32_t id) const override { return id == 0 || id == 1 || id == kMap_Lobby; }

private:
    const RulesLevelList* m_previous = nullptr;
};

// Each started gateway: its session and the set-up it was given.
struct Launched {
    GameSession* session;
    std::vector<uint8_t> setup;
};
std::vector<Launched> g_launched;

class MissionGateway final : public SessionGateway {
public:
    explicit MissionGateway(GameSession& session) : m_session(session) {}
    void Init(const SetupData* setup, uint32_t, bool) override {
        ArrayWriter writer;
        if (setup != nullptr)
            setup->Write(writer);
        g_launched.push_back({&m_session, std::vector<uint8_t>(writer.Bytes().begin(), writer.Bytes().end())});
    }
    void Update() override {}
    void OnPeerInputDelay(int32_t, uint32_t) override {}
    bool IsRunning() const override { return true; }
    bool IsPaused() const override { return false; }

private:
    GameSession& m_session;
};

class LevelRules final : public SessionRules {
public:
    bool StartGame(GameSession&) override { return true; }
    void EndGame() override {}
};

class LobbyLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        g_launched.clear();
        m_previousGateway = SetGatewayFactory([](GameSession& session) -> SessionGateway* {
            return new MissionGateway(session);
        });
        m_previousRules = SetRulesFactory([](int32_t) -> SessionRules* { return new LevelRules; });
        world.make = [] { return std::make_unique<OxilSessionManager>(); };
        for (int peer = 0; peer < 3; ++peer) {
            world.AddPeer();
            // As the application: the level's rules start with its game and
            // go when it ends.
            world.callbacks[size_t(peer)]->onStart = [](GameSession& session) { session.CreateLevelRules(); };
            world.callbacks[size_t(peer)]->onEnd = [](GameSession& session) { session.LeaveGame(); };
        }
    }
    void TearDown() override {
        world.managers.clear();
        SetGatewayFactory(m_previousGateway);
        SetRulesFactory(m_previousRules);
    }

    OxilSessionManager& Manager(int peer) { return static_cast<OxilSessionManager&>(world.Manager(peer)); }
    GameSession& Session(int peer) { return *world.Manager(peer).GetCurrentSession(); }
    OxilSession& Oxil(int peer) { return *OxilSession::Of(&Session(peer)); }
    bool LobbyRuns(int peer) {
        const GameSession* session = world.Manager(peer).GetCurrentSession();
        return session != nullptr && OxilSession::Of(session)->IsLobbyRunning();
    }

    // The host hosts a private session and starts its lobby; the others
    // join in turn, each starting its lobby once it is in.
    void FormLobby() {
        ASSERT_EQ(Manager(0).CreateSession(kHT_Private, false, false), 0);
        ASSERT_TRUE(world.RunUntil([&] { return world.InLobby(1); }));
        ASSERT_TRUE(Manager(0).LaunchGame(int32_t(kMap_Lobby), false));
        ASSERT_TRUE(LobbyRuns(0));
        for (int peer = 1; peer < 3; ++peer) {
            const NetSession* net = Manager(0).Stack().NetSessionOf(Manager(0).GetTopSession());
            ASSERT_TRUE(net != nullptr && net->Description() != nullptr);
            NetSessionInfo advertised = *net->Description();
            advertised.playerCount = uint32_t(Manager(0).CountConnectedPlayers());
            ASSERT_EQ(Manager(peer).JoinSession(&advertised), 0);
            ASSERT_TRUE(world.RunUntil([&] { return world.InLobby(peer + 1) && LobbyRuns(peer); })) << peer;
        }
    }

    test::ManagerWorld world;
    LobbyAndMission levels;

private:
    GatewayFactory m_previousGateway = nullptr;
    RulesFactory m_previousRules = nullptr;
};

TEST_F(LobbyLaunch, EverybodyReadyToDeployLaunchesTheMissionFromTheHostWithOneSetUp) {
    FormLobby();
    // The host picks the mission; everybody sees it and readies.
    SendActivateMission(Session(0), 1, 2);
    ASSERT_TRUE(world.RunUntil([&] { return Session(2).Setup().Game().missionID == 2; }));
    for (int peer = 0; peer < 3; ++peer)
        SendReadyToDeploy(Session(peer), true);
    ASSERT_TRUE(world.RunUntil([&] { return OxilSetupData::AreAllReadyToDeploy(Session(0).Setup()) || !LobbyRuns(0); }))
        << "the host never saw every human ready to deploy";
    // The countdown ends, the lobby is left everywhere, and the host
    // launches once every peer is ready again.
    ASSERT_TRUE(world.RunUntil([&] { return g_launched.size() == 3; }, 1500))
        << g_launched.size() << " gateways started";
    EXPECT_EQ(g_launched[0].session, &Session(0)) << "a joiner started its mission before the host launched";
    for (int peer = 0; peer < 3; ++peer) {
        SCOPED_TRACE(peer);
        EXPECT_EQ(Session(peer).Setup().Game().mapID, 1u);
        EXPECT_EQ(Session(peer).Setup().Game().missionID, 2);
        EXPECT_NE(Session(peer).Gateway(), nullptr);
        EXPECT_FALSE(Oxil(peer).relaunchPending);
        EXPECT_EQ(g_launched[size_t(peer)].setup, g_launched[0].setup);
    }
}

// A player's loadout and outfit travel in its slot's extended record: a
// profile holding several of each sends only the current ones, and every
// peer's slot for that player then holds exactly one of each, which the
// host's set-up form carries on whole.
TEST_F(LobbyLaunch, APlayersCurrentLoadoutAndOutfitReachEveryPeersSlot) {
    FormLobby();
    class Chooser final : public GameProfile {
    public:
        ExtendedOxilProfileData* Extended() override { return &record; }
        ExtendedOxilProfileData record;
    } profile;
    for (const int32_t chassis : {5, 6, 7}) {
        Loadout loadout;
        loadout.legsID = 1;
        loadout.chassisID = chassis;
        profile.record.loadouts.PushBack(loadout);
    }
    profile.record.currentLoadoutIndex = 1;
    DriverOutfit hat;
    hat.hatID = 30;
    DriverOutfit cap;
    cap.hatID = 31;
    profile.record.outfits.PushBack(hat);
    profile.record.outfits.PushBack(cap);
    profile.record.currentOutfitIndex = 1;
    const int32_t b = Session(1).GetLocalPlayerIndex();
    GameProfile* previous = GameProfile::SetLocal(&profile);
    world.Manager(1).BroadcastPlayerDataAll(OxilProfile::kSendExtendedRecord);
    GameProfile::SetLocal(previous);
    const auto chosen = [&](const SetupData& setup) {
        const ExtendedOxilProfileData* record = ExtendedOxilProfileData::Of(setup.GetPlayer(b));
        Loadout loadout;
        DriverOutfit outfit;
        return record != nullptr && record->loadouts.Count() == 1 && record->outfits.Count() == 1 &&
               OxilSetupData::GetPlayerLoadout(b, &loadout, setup) && loadout.chassisID == 6 &&
               OxilSetupData::GetPlayerDriverOutfit(b, &outfit, setup) && outfit.hatID == 31;
    };
    ASSERT_TRUE(world.RunUntil([&] {
        return chosen(Session(0).Setup()) && chosen(Session(1).Setup()) && chosen(Session(2).Setup());
    }));
    ArrayWriter writer;
    ASSERT_TRUE(Session(0).Setup().Write(writer));
    OxilSetupData received(Session(0).Setup().PlayerCount(), Session(0).Setup().TeamCount());
    received.EnsureAllocated();
    MemReader reader(writer.Bytes().Data(), writer.Bytes().Count());
    ASSERT_TRUE(received.Read(reader));
    EXPECT_TRUE(chosen(received));
}

}  // namespace
}  // namespace Yx
