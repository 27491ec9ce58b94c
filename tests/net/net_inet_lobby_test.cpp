/*
 * Checks NetINetLobby from the outside: peers advertise, search for and query lobbies, and the
 * tests compare the results kept, the events reported and the data written to the hub. InetWorld
 * owns the hub and its peers. A request made on a peer's lobby is mostly answered in later calls
 * to Step, which moves the clock, delivers the client's callbacks and then updates the lobby. Each
 * lobby reports to a recorder, and Take hands over the lines gathered so far, so a test drains it
 * before the part it wants to check. Two tests replace the hub's client with one that fails or is
 * offline.
 */
#include "net/net_inet_lobby.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/lobby_recorder.h"
#include "net/net_session_info.h"
#include "platform/online/hub_client.h"
#include "platform/online/online_hub.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::LobbyRecorder;
using Lines = std::vector<std::string>;
using LobbySet = std::set<uint64_t>;

// One frame [s]: 1/64 s keeps the hub's milliseconds exact enough.
constexpr double kStep = 1.0 / 64.0;

// Creates lobbies for one user and keeps the last one made.
class LobbyMaker : public OnlineListener {
public:
    // A failed creation stores 0, which MakeLobby reports as a test failure.
    void OnLobbyCreated(OnlineCall, bool success, uint64_t lobby) override { made = success ? lobby : 0; }
    uint64_t made = 0;
};

// Counts one client's lobby data updates of one lobby: one for each data
// request, and one for each change of the lobby's data it hears of.
class DataUpdateCounter : public OnlineListener {
public:
    // The success flag is ignored, so a failed answer for the watched lobby counts as well.
    void OnLobbyDataUpdate(uint64_t lobby, bool) override { count += lobby == watched ? 1 : 0; }
    uint64_t watched = 0;
    int count = 0;
};

// The lobby is built on the client and the recorder, so it is declared last and destroyed first.
// The unique_ptrs keep those objects at fixed addresses when the vector grows and moves its peers.
struct InetPeer {
    uint64_t id = 0;
    std::unique_ptr<HubClient> client;
    std::unique_ptr<LobbyRecorder> events;
    std::unique_ptr<NetINetLobby> lobby;
};

// Peers of one in-process hub, each with a platform client and an internet
// lobby, stepped under the hub's virtual clock.
class InetWorld {
public:
    // Skipped lobbies are remembered per client and outlive the lobby object, so they are dropped
    // here, after the lobby is gone and while the client still exists.
    ~InetWorld() {
        for (InetPeer& peer : peers) {
            peer.lobby.reset();
            NetINetLobby::ForgetSkippedLobbies(*peer.client);
        }
    }

    // Returns the peer's index, which Lobby, Client and Events take. The first call makes "user1"
    // at index 0. An index stays valid when push_back moves the vector's elements; a reference to
    // an InetPeer would not.
    int AddPeer() {
        InetPeer peer;
        peer.id = hub.AddUser(("user" + std::to_string(peers.size() + 1)).c_str());
        peer.client = std::make_unique<HubClient>(hub, peer.id);
        // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, so it compiles
        // only in functions that return void.
        EXPECT_TRUE(peer.client->Init());
        peer.events = std::make_unique<LobbyRecorder>();
        peer.lobby = std::make_unique<NetINetLobby>(peer.events.get(), kHT_Public, *peer.client);
        peers.push_back(std::move(peer));
        return int(peers.size()) - 1;
    }

    NetINetLobby& Lobby(int peer) { return *peers[size_t(peer)].lobby; }
    HubClient& Client(int peer) { return *peers[size_t(peer)].client; }
    LobbyRecorder& Events(int peer) { return *peers[size_t(peer)].events; }

    // A public lobby of four that peer owns.
    uint64_t MakeLobby(int peer) {
        // The maker is a listener just for this call. No clock step is needed, as the client's
        // next RunCallbacks brings the answer.
        LobbyMaker maker;
        Client(peer).AddListener(&maker);
        EXPECT_NE(Client(peer).CreateLobby(LobbyType::kPublic, 4, &maker), kOnlineCallFailed);
        Client(peer).RunCallbacks();
        // The maker lives on this stack frame, so the client must let go of it before the return.
        Client(peer).RemoveListener(&maker);
        EXPECT_NE(maker.made, 0u);
        return maker.made;
    }

    // What a host of lobby advertises: one integer and one typed parameter.
    NetSessionInfo Description(uint64_t lobby, int32_t typedValue = 4) const {
        NetSessionInfo description;
        description.hostType = kHT_Public;
        description.maxPlayers = 4;
        description.maxTeams = 2;
        description.regInfo.id = lobby;
        // The owner is read from the hub, so the lobby must exist before it can be described.
        description.address.user = hub.LobbyOwner(lobby);
        description.params.SetEnum(0, 1);
        description.params.SetTyped(7, kNTP_Int32, &typedValue, sizeof typedValue);
        return description;
    }

    // A lobby of peer with its description advertised.
    uint64_t Advertise(int peer, int32_t typedValue = 4) {
        const uint64_t lobby = MakeLobby(peer);
        EXPECT_TRUE(Lobby(peer).StartAdvertising(Description(lobby, typedValue)));
        return lobby;
    }

    // The clock moves first, so that answers now due reach the lobby before its Update. The hub
    // counts whole milliseconds: a step of 1/64 s is 15.625 ms, which the hub sees as 16, while
    // the lobby gets the exact value.
    void Step(double seconds = kStep) {
        hub.Advance(uint64_t(std::llround(seconds * 1000.0)));
        for (InetPeer& peer : peers) {
            peer.client->RunCallbacks();
            peer.lobby->Update(seconds);
        }
    }

    // Searches from peer with filter until the search ends: the lobbies
    // found.
    LobbySet Search(int peer, const NetSessionParams& filter) {
        EXPECT_TRUE(Lobby(peer).StartSearching(&filter));
        // At most 64 steps, one second of lobby time, so a search that hangs fails the check below
        // instead of looping forever.
        for (int i = 0; i < 64 && Lobby(peer).IsSearching(); ++i)
            Step();
        EXPECT_FALSE(Lobby(peer).IsSearching());
        // Results are listed by their local ids; the set holds the platform's lobby ids instead,
        // so expectations don't depend on the order found.
        LobbySet found;
        for (uint32_t id : Lobby(peer).Results().Order())
            found.insert(Lobby(peer).Results().Find(id)->regInfo.id);
        return found;
    }
    LobbySet Search(int peer) { return Search(peer, NetSessionParams()); }

    // Declared before the peers so that it outlives them: members are destroyed in reverse order,
    // and the clients are built on the hub.
    OnlineHub hub;
    std::vector<InetPeer> peers;
};

TEST(NetINetLobby, TwoPeersFindEachOthersLobbyButNeverTheirOwn) {
    InetWorld world;
    world.AddPeer();
    world.AddPeer();
    const uint64_t first = world.Advertise(0);
    const uint64_t second = world.Advertise(1);
    EXPECT_EQ(world.Search(0), LobbySet{second});
    EXPECT_EQ(world.Search(1), LobbySet{first});
    const NetSessionInfo advertised = world.Description(first);
    // Peer 1 is advertising too, but a different lobby, so the answer depends on the description
    // passed in.
    EXPECT_TRUE(world.Lobby(0).IsAdvertising(&advertised));
    EXPECT_FALSE(world.Lobby(1).IsAdvertising(&advertised));

    // The lobby's data: the description's text form and each parameter
    // under its key's decimal text.
    EXPECT_EQ(std::string(world.hub.LobbyData(first, "0").CStr()), "1");
    EXPECT_EQ(std::string(world.hub.LobbyData(first, "7").CStr()), "4");
    const NetSessionInfo& found = *world.Lobby(1).Results().Find(0);
    EXPECT_EQ(found.hostType, kHT_Public);
    EXPECT_EQ(found.maxPlayers, 4u);
    EXPECT_EQ(found.address.user, world.peers[0].id);
    EXPECT_EQ(found.playerCount, 1u);
    EXPECT_EQ(world.Lobby(1).GetResultPlayerCount(0), 1u);
    // An id without a result gives a count of 0.
    EXPECT_EQ(world.Lobby(1).GetResultPlayerCount(9), 0u);
    // In these tests "1 0" opens a search, "2 0" reports the new result, "3 0" its data update, "4
    // 0" its removal, and "5 0" the end. No "3 0" appears here because the description was already
    // there when the lobby was listed.
    EXPECT_EQ(world.Events(1).Take(), (Lines{"1 0", "2 0", "5 0"}));
}

TEST(NetINetLobby, ALobbyWithoutItsDescriptionIsReportedAtOnceAndAgainWhenItArrives) {
    InetWorld world;
    world.AddPeer();
    world.AddPeer();
    const uint64_t lobby = world.MakeLobby(0);
    const NetSessionParams filter;
    ASSERT_TRUE(world.Lobby(1).StartSearching(&filter));
    // A second search is refused while one is running, and it leaves no lines of its own in the
    // events below.
    EXPECT_FALSE(world.Lobby(1).StartSearching(&filter));
    world.Step();
    EXPECT_EQ(world.Events(1).Take(), (Lines{"1 0", "2 0"}));
    EXPECT_EQ(world.Lobby(1).GetSearchState(), NetINetLobby::kWaitingForData);
    EXPECT_EQ(world.Lobby(1).Results().Find(0)->regInfo.id, lobby);
    world.Step();
    // Its data is still empty: reported as it is.
    EXPECT_EQ(world.Events(1).Take(), (Lines{"3 0", "5 0"}));

    // Found again, and the description comes when the host writes it.
    ASSERT_TRUE(world.Lobby(1).StartSearching(&filter));
    world.Step();
    world.Events(1).Take();
    // Written while the search still waits for the lobby's data, so the steps below can pick it
    // up.
    ASSERT_TRUE(world.Lobby(0).StartAdvertising(world.Description(lobby)));
    world.Step();
    world.Step();
    EXPECT_EQ(world.Lobby(1).Results().Find(0)->hostType, kHT_Public);
}

TEST(NetINetLobby, FiltersBecomeStringFiltersWithThePlatformsComparisons) {
    InetWorld world;
    // Indexed by the advertised value itself, so only entries 3 to 5 are used.
    uint64_t byValue[6] = {};
    for (int32_t value = 3; value <= 5; ++value) {
        const int peer = world.AddPeer();
        byValue[value] = world.Advertise(peer, value);
    }
    const int searcher = world.AddPeer();
    const struct {
        // The code compares the advertised value with the filter's 4. Code 2 finds only 3, so it
        // means less than; code 4 finds 3 and 4, less or equal. Code 9 finds what code 0 does,
        // equality. The values have one digit, so they sort alike as text and as numbers.
        uint32_t code;
        std::vector<int32_t> values;
    } cases[] = {{0, {4}}, {1, {3, 5}}, {2, {3}}, {3, {5}}, {4, {3, 4}}, {5, {4, 5}}, {9, {4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        NetSessionParams filter;
        // Matches what each host advertises under key 0, leaving the typed parameter to decide.
        // The last search asks for 2 there and finds nothing.
        filter.SetEnum(0, 1);
        const int32_t four = 4;
        filter.SetTyped(7, kNTP_Int32, &four, sizeof four, c.code);
        LobbySet expected;
        for (int32_t value : c.values)
            expected.insert(byValue[value]);
        EXPECT_EQ(world.Search(searcher, filter), expected);
    }
    NetSessionParams other;
    other.SetEnum(0, 2);
    EXPECT_TRUE(world.Search(searcher, other).empty());
}

TEST(NetINetLobby, ATakenResultStaysOutOfEverySearchOfItsClient) {
    InetWorld world;
    world.AddPeer();
    world.AddPeer();
    world.AddPeer();
    const uint64_t lobby = world.Advertise(0);
    ASSERT_EQ(world.Search(1), LobbySet{lobby});
    world.Events(1).Take();
    world.Lobby(1).RemoveResult(0);
    // The second removal finds no result and reports nothing, hence the single "4 0" below.
    world.Lobby(1).RemoveResult(0);
    EXPECT_EQ(world.Events(1).Take(), Lines{"4 0"});
    EXPECT_TRUE(world.Search(1).empty());
    // A new lobby over the same client skips it too; another client does
    // not.
    world.peers[1].lobby = std::make_unique<NetINetLobby>(world.peers[1].events.get(), kHT_Public, world.Client(1));
    // The old lobby was destroyed by the assignment above, so this also shows that its destructor
    // leaves the client's skipped lobbies in place.
    EXPECT_TRUE(world.Search(1).empty());
    EXPECT_TRUE(NetINetLobby::IsSkipped(world.Client(1), lobby));
    EXPECT_EQ(world.Search(2), LobbySet{lobby});
}

TEST(NetINetLobby, ASingleQueryAsksAgainEveryQuarterSecondUntilItsTimeRunsOut) {
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written);
        InetWorld world;
        world.AddPeer();
        world.AddPeer();
        const uint64_t lobby = world.MakeLobby(0);
        DataUpdateCounter updates;
        updates.watched = lobby;
        world.Client(1).AddListener(&updates);
        EXPECT_FALSE(world.Lobby(1).QueryLobbyRef(nullptr));
        ASSERT_TRUE(world.Lobby(1).QueryLobbyRef(&lobby));
        EXPECT_FALSE(world.Lobby(1).QueryLobby(lobby));
        // The result is reported by the query call itself, before any step, since the lobby's id
        // is already known.
        EXPECT_EQ(world.Events(1).Take(), (Lines{"1 0", "2 0"}));
        int frames = 0;
        // The limit of 256 frames is 4 s, well past the 2.5 s a query lasts.
        for (; frames < 256 && world.Lobby(1).IsSearching(); ++frames) {
            if (written && frames == 64)
                world.Lobby(0).StartAdvertising(world.Description(lobby));
            world.Step();
        }
        EXPECT_EQ(world.Events(1).Take(), (Lines{"3 0", "5 0"}));
        if (written) {
            // The host's write reaches the querying client at once.
            EXPECT_LT(frames, 80);
            EXPECT_EQ(world.Lobby(1).Results().Find(0)->hostType, kHT_Public);
        } else {
            // Asked at 0.25 s and again 0.25 s after each empty answer (which
            // comes a frame later): ten times; the first answer after 2.5 s
            // ends the query.
            EXPECT_EQ(updates.count, 10);
            // A wait of 0.25 s is 16 frames, and the update in the frame of an answer already
            // counts towards the next wait. Requests therefore go out in frames 16, 32 and so on;
            // the tenth leaves in frame 160, at 2.5 s, and its answer ends the query in frame 161.
            EXPECT_EQ(frames, 161);
            EXPECT_EQ(world.Lobby(1).Results().Find(0)->hostType, kHT_None);
        }
        // The counter is destroyed before the world, so the client must drop it first.
        world.Client(1).RemoveListener(&updates);
    }
}

TEST(NetINetLobby, AFailedDataUpdateRemovesTheResult) {
    InetWorld world;
    world.AddPeer();
    const uint64_t missing = MakePlatformId(kPlatformUniverse_Public, kPlatformAccount_Group, 0, 999);
    ASSERT_TRUE(world.Lobby(0).QueryLobby(missing));
    // Half a second is enough: the first request leaves after 0.25 s and its failed answer ends
    // the query.
    for (int i = 0; i < 32 && world.Lobby(0).IsSearching(); ++i)
        world.Step();
    EXPECT_EQ(world.Events(0).Take(), (Lines{"1 0", "2 0", "4 0", "5 0"}));
    EXPECT_EQ(world.Lobby(0).Results().Count(), 0u);
}

// The lobby services of a HubClient, whose next lobby list fails.
class FailingListClient final : public NullOnline {
public:
    explicit FailingListClient(HubClient& inner) : m_inner(inner) {}
    bool IsAvailable() const override { return m_inner.IsAvailable(); }
    uint64_t UserId() const override { return m_inner.UserId(); }
    // Delivers the failure first and then lets the real client run, so the true answer to the same
    // call arrives after the search has ended.
    void RunCallbacks() override {
        if (OnlineListener* listener = m_failing) {
            // Cleared before the call, so that a request the listener makes from inside it is not
            // wiped out.
            m_failing = nullptr;
            listener->OnLobbyList(m_call, false, 0);
        }
        m_inner.RunCallbacks();
    }
    void AddListener(OnlineListener* listener) override { m_inner.AddListener(listener); }
    void RemoveListener(OnlineListener* listener) override {
        // Drops a pending failure for the listener being removed, which may be about to be
        // destroyed; one meant for another listener stays.
        m_failing = m_failing == listener ? nullptr : m_failing;
        m_inner.RemoveListener(listener);
    }
    OnlineCall RequestLobbyList(OnlineListener* listener) override {
        // The request really goes out, and the failure reuses its handle, so the listener can't
        // tell it from a genuine answer.
        m_call = m_inner.RequestLobbyList(listener);
        m_failing = listener;
        return m_call;
    }
    // These reads are forwarded so that a list answer would find real lobbies. Services not
    // overridden here keep the behaviour of NullOnline.
    uint64_t LobbyByIndex(int32_t index) const override { return m_inner.LobbyByIndex(index); }
    String LobbyData(uint64_t lobby, const char* key) const override { return m_inner.LobbyData(lobby, key); }
    uint64_t LobbyOwner(uint64_t lobby) const override { return m_inner.LobbyOwner(lobby); }
    int32_t LobbyMemberCount(uint64_t lobby) const override { return m_inner.LobbyMemberCount(lobby); }

private:
    HubClient& m_inner;
    OnlineListener* m_failing = nullptr;
    OnlineCall m_call = kOnlineCallFailed;
};

TEST(NetINetLobby, AFailedListEndsTheSearchAndItsLateAnswerIsIgnored) {
    InetWorld world;
    world.AddPeer();
    world.AddPeer();
    world.Advertise(0);
    FailingListClient failing(world.Client(1));
    LobbyRecorder events;
    {
        NetINetLobby lobby(&events, kHT_Public, failing);
        const NetSessionParams filter;
        ASSERT_TRUE(lobby.StartSearching(&filter));
        failing.RunCallbacks();
        EXPECT_FALSE(lobby.IsSearching());
        EXPECT_EQ(events.Take(), (Lines{"1 0", "5 0"}));
        EXPECT_EQ(lobby.Results().Count(), 0u);
    }
    // The world's destructor forgets skipped lobbies only for its own clients, and this lobby ran
    // on the wrapper.
    NetINetLobby::ForgetSkippedLobbies(failing);
}

TEST(NetINetLobby, DescriptionsFromLobbyDataKeepThePlatformsIdentities) {
    InetWorld world;
    world.AddPeer();
    world.AddPeer();
    const uint64_t lobby = world.MakeLobby(0);
    NetSessionInfo impostor = world.Description(lobby);
    impostor.regInfo.id = lobby + 1;
    impostor.address.user = world.peers[1].id;
    // Must outlive the table below, which keeps a bare pointer to its characters.
    String impostorText;
    ASSERT_TRUE(impostor.WriteText(impostorText));
    const struct {
        const char* what;
        const char* text;
        HostType type;
    } cases[] = {
        {"another lobby's and another user's identity", impostorText.CStr(), kHT_Public},
        {"text that is no description", "not a record {", kHT_None},
        {"a host type outside 0-6", "NetSessionInfo { HostType = 9 }", kHT_None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TraceCapture capture;
        // The owner writes the raw text directly, as StartAdvertising would only write a proper
        // description.
        ASSERT_TRUE(world.Client(0).SetLobbyData(lobby, NetINetLobby::kSessionInfoKey, c.text));
        ASSERT_EQ(world.Search(1).size(), 1u);
        const NetSessionInfo& found = *world.Lobby(1).Results().Find(0);
        // The ids come from the platform whatever the text claims: the first case names lobby + 1
        // and the other user, and neither shows up in the result.
        EXPECT_EQ(found.regInfo.id, lobby);
        EXPECT_EQ(found.address.user, world.peers[0].id);
        EXPECT_EQ(found.hostType, c.type);
    }
}

TEST(NetINetLobby, ASearchTakesAtMost64Lobbies) {
    InetWorld world;
    world.AddPeer();
    world.AddPeer();
    for (uint32_t i = 0; i < NetLobby::kMaxResults + 6; ++i)
        world.Advertise(0);
    test::TraceCapture capture;
    EXPECT_EQ(world.Search(1).size(), NetLobby::kMaxResults);
    // With 70 lobbies advertised, 64 are reported, plus one line for the start and one for the
    // end: 66.
    EXPECT_EQ(world.Events(1).Take().size(), NetLobby::kMaxResults + 2);
}

TEST(NetINetLobby, WithoutAPlatformOnlyASingleQueryStarts) {
    NullOnline offline;
    LobbyRecorder events;
    {
        NetINetLobby lobby(&events, kHT_Public, offline);
        NetSessionInfo description;
        description.hostType = kHT_Public;
        const NetSessionParams filter;
        EXPECT_FALSE(lobby.StartAdvertising(description));
        EXPECT_FALSE(lobby.IsAdvertising(&description));
        EXPECT_FALSE(lobby.StartSearching(&filter));
        EXPECT_FALSE(lobby.StartSearching(nullptr));
        // Refused calls report nothing, not even the opening "1 0".
        EXPECT_TRUE(events.lines.empty());
        ASSERT_TRUE(lobby.QueryLobby(77));
        // One second is within the query's 2.5 s, and no answer can arrive, so it is still
        // running.
        lobby.Update(1.0);
        EXPECT_TRUE(lobby.IsSearching());
        EXPECT_EQ(events.Take(), (Lines{"1 0", "2 0"}));
        lobby.Shutdown();
        EXPECT_FALSE(lobby.IsSearching());
        EXPECT_EQ(lobby.Results().Count(), 0u);
        // Shutdown clears the results with "1 0" and, unlike a search that ends by itself, sends
        // no "5 0".
        EXPECT_EQ(events.Take(), Lines{"1 0"});
    }
    NetINetLobby::ForgetSkippedLobbies(offline);
}

}  // namespace
}  // namespace Yx
