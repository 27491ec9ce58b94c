/*
 * Runs LAN lobbies against each other and against a plain UDP socket over loopback, checking
 * discovery by query and answer, the filtering of datagrams, the limits and the port range. Each
 * test installs a LanSettings with a port base of its own, and its lobbies bind upward from that
 * base. The tests drive the lobbies by hand: a datagram takes effect when the receiver's Update
 * reads it, so the order of the Start and Pump calls decides who hears whom. LobbyRecorder
 * collects the reported events as text lines, which Take hands over and empties.
 */
#include "net/net_lan_lobby.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/stream.h"
#include "net/lobby_recorder.h"
#include "net/net_session_info.h"
#include "net/net_settings.h"
#include "net/session_world.h"
#include "platform/os/os_udp.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::LobbyRecorder;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Long enough for a datagram that should come; only a fault waits it out.
constexpr uint32_t kWaitMs = 2000;

// The lobby's ports start at base and its broadcasts stay on this machine.
class LanSettings {
public:
    // Starts from a copy of the settings in force, so all but two fields stay as they were.
    // SetNetSettings returns the settings it replaced, which the destructor puts back.
    explicit LanSettings(uint16_t base) {
        NetSettings settings = GetNetSettings();
        settings.lanPortBase = base;
        settings.lanBroadcastAddress = OsIpv4(127, 255, 255, 255);
        m_previous = SetNetSettings(settings);
    }
    // Locals are destroyed in reverse order. The tests declare this object ahead of their lobbies,
    // so the settings change back only after the lobbies are gone.
    ~LanSettings() { SetNetSettings(m_previous); }

private:
    NetSettings m_previous;
};

// The key goes into regInfo.id, under which a result is looked up, and into address.user, so a
// test can tell from either field whose description it holds.
NetSessionInfo Described(uint64_t key, HostType type = kHT_LAN) {
    NetSessionInfo description;
    description.hostType = type;
    description.maxPlayers = 4;
    description.maxTeams = 2;
    description.regInfo.id = key;
    description.address.user = key;
    description.params.SetEnum(0, 1);
    return description;
}

// Reads what waits on the lobby's socket, once the first datagram is there.
void Pump(NetLANLobby& lobby) {
    lobby.WaitForDatagram(kWaitMs);
    // No time passes here, so reading does not bring a search nearer its timeout or renew an
    // advertiser's allowance of answers.
    lobby.Update(0.0);
}

// Pumps until the lobby holds count results.
bool PumpUntilResults(NetLANLobby& lobby, uint32_t count) {
    // The wait comes last, so none is spent once enough results are in. A wait that times out ends
    // the loop, and the 64 rounds bound it when datagrams keep coming without adding results.
    for (int i = 0; i < 64 && lobby.Results().Count() < count && lobby.WaitForDatagram(kWaitMs); ++i)
        lobby.Update(0.0);
    // An exact match: a surplus result fails as well.
    return lobby.Results().Count() == count;
}

// A search started, its own query read.
void StartSearch(NetLANLobby& searcher) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(searcher.StartSearching(nullptr));
    // The broadcast query also reaches the searcher's own socket. Left unread, it would wake the
    // next Pump before the test's own datagram had arrived.
    Pump(searcher);
}

// A query is 16 bytes: version, kind and the searcher's id. An answer echoes that id.
Bytes Query(uint32_t version, uint64_t id) {
    ArrayWriter out;
    uint32_t kind = NetLANLobby::kQuery;
    out.SerializeU32(version);
    out.SerializeU32(kind);
    out.SerializeU64(id);
    return Bytes(out.Bytes().begin(), out.Bytes().end());
}

// An answer with description's byte form, cut to keep bytes of it.
Bytes Answer(uint32_t version, uint32_t kind, uint64_t echo, uint64_t advertiser, const NetSessionInfo& description,
             size_t keep = SIZE_MAX) {
    // The header is 24 bytes: version, kind, the echoed search id and the advertiser's id. The
    // description follows it.
    ArrayWriter out;
    out.SerializeU32(version);
    out.SerializeU32(kind);
    out.SerializeU64(echo);
    out.SerializeU64(advertiser);
    // The description gets a writer of its own so that keep counts its bytes alone: 0 leaves the
    // bare header, 20 cuts inside the description.
    ArrayWriter form;
    NetSessionInfo written = description;
    EXPECT_TRUE(written.Serialize(form));
    Bytes bytes(out.Bytes().begin(), out.Bytes().end());
    // Capped at the form's size, so the default SIZE_MAX keeps all of it and the insert stays
    // within the form.
    const size_t length = keep < form.Bytes().Count() ? keep : form.Bytes().Count();
    bytes.insert(bytes.end(), form.Bytes().begin(), form.Bytes().begin() + length);
    return bytes;
}

// A socket of the test's own, on an ephemeral port.
class RawSocket {
public:
    RawSocket() {
        EXPECT_EQ(m_socket.Open(), OsNetError::kNone);
        EXPECT_EQ(m_socket.Bind(0), OsNetError::kNone);
        // Drain reads until Receive reports something other than kNone; a blocking socket would
        // hang there once its queue is empty.
        EXPECT_EQ(m_socket.SetNonBlocking(), OsNetError::kNone);
    }
    void SendTo(uint16_t port, const Bytes& bytes) {
        EXPECT_EQ(m_socket.SendTo(OsIpv4(127, 0, 0, 1), port, bytes.data(), uint32_t(bytes.size())), OsNetError::kNone);
    }
    // Datagrams waiting now.
    int Drain() {
        int count = 0;
        uint8_t buffer[NetLANLobby::kBufferBytes];
        OsUdpDatagram datagram;
        while (m_socket.Receive(buffer, sizeof buffer, datagram) == OsNetError::kNone)
            ++count;
        return count;
    }
    // Drain does not wait, so call this first where an answer is due.
    bool Wait() { return m_socket.WaitReadable(kWaitMs) == OsNetError::kNone; }

private:
    OsUdpSocket m_socket;
};

// Two advertisers and two searchers on the five fixed ports: each searcher
// hears both advertisers, each with its own key.
TEST(NetLANLobby, TwoSearchersOnTheLanPortsHearBothAdvertisers) {
    {
        // These are fixed ports that another program may hold, so the test is skipped rather than
        // failed. The inner block ends the probes' lifetime before the lobbies bind the same
        // ports.
        OsUdpSocket probe[NetLANLobby::kPortCount];
        for (uint32_t i = 0; i < NetLANLobby::kPortCount; ++i)
            if (probe[i].Open() != OsNetError::kNone || probe[i].Bind(uint16_t(2100 + i)) != OsNetError::kNone)
                GTEST_SKIP() << "port " << 2100 + i << " is held by another program";
    }
    LanSettings settings(2100);
    LobbyRecorder events[4];
    NetLANLobby a(&events[0], kHT_LAN);
    NetLANLobby b(&events[1], kHT_LAN);
    NetLANLobby first(&events[2], kHT_LAN);
    NetLANLobby second(&events[3], kHT_LAN);
    ASSERT_TRUE(a.StartAdvertising(Described(1001)));
    ASSERT_TRUE(b.StartAdvertising(Described(1002)));
    ASSERT_TRUE(first.StartSearching(nullptr));
    // Both advertisers read the first query before the second searcher broadcasts, so each of
    // these Pumps has a fresh query to wait for.
    Pump(a);
    Pump(b);
    ASSERT_TRUE(second.StartSearching(nullptr));
    Pump(a);
    Pump(b);
    // The lowest free port is taken in the order of the starts: a 2100, b 2101, first 2102, second
    // 2103.
    EXPECT_EQ(a.Port(), 2100);
    EXPECT_EQ(second.Port(), 2103);
    for (NetLANLobby* searcher : {&first, &second}) {
        SCOPED_TRACE(searcher->Port());
        // The two answers may arrive apart, and the other searcher's query can lie between them,
        // so a single Pump need not be enough.
        ASSERT_TRUE(PumpUntilResults(*searcher, 2));
        for (uint64_t key : {1001u, 1002u}) {
            uint32_t id = 0;
            ASSERT_TRUE(searcher->Results().FindByKey(key, &id)) << key;
            const NetSessionInfo* found = searcher->Results().Find(id);
            EXPECT_EQ(found->hostType, kHT_LAN);
            EXPECT_EQ(found->address.user, key);
            // Described leaves ipv4 unset, so this address was not in what the test handed to the
            // advertiser.
            EXPECT_EQ(found->address.ipv4, OsIpv4(127, 0, 0, 1));
        }
    }
    // One line for each result taken, numbered 0 and 1 as the results' ids are.
    EXPECT_EQ(events[2].Take(), (Lines{"2 0", "2 1"}));
    EXPECT_TRUE(events[0].lines.empty());
}

TEST(NetLANLobby, AnAdvertiserIsTakenOnceAndOnlyForItsOwnSearch) {
    LanSettings settings(23110);
    LobbyRecorder events;
    NetLANLobby searcher(&events, kHT_LAN);
    StartSearch(searcher);
    RawSocket raw;
    const NetSessionInfo description = Described(2001);
    // The same advertiser twice, then an answer to another search.
    raw.SendTo(searcher.Port(), Answer(0, NetLANLobby::kAnswer, searcher.Id(), 77, description));
    raw.SendTo(searcher.Port(), Answer(0, NetLANLobby::kAnswer, searcher.Id(), 77, description));
    // Both the advertiser, 78, and the key are new here, so only the echoed id, one above the
    // searcher's own, can keep this answer out.
    raw.SendTo(searcher.Port(), Answer(0, NetLANLobby::kAnswer, searcher.Id() + 1, 78, Described(2002)));
    Pump(searcher);
    EXPECT_EQ(searcher.Results().Count(), 1u);
    EXPECT_EQ(events.Take(), Lines{"2 0"});
}

TEST(NetLANLobby, ASearchWithoutAnswersEndsAfterThreeSeconds) {
    LanSettings settings(23120);
    LobbyRecorder events;
    NetLANLobby searcher(&events, kHT_LAN);
    ASSERT_TRUE(searcher.StartSearching(nullptr));
    // Starting again during a search is no error and reports success.
    EXPECT_TRUE(searcher.StartSearching(nullptr));
    for (int second = 0; second < 3; ++second)
        searcher.Update(1.0);
    EXPECT_TRUE(searcher.IsSearching());
    EXPECT_TRUE(events.lines.empty());
    // Three updates of 1.0 reach exactly 3 seconds, where the search still runs. The limit has to
    // be passed: 1/64 has an exact binary form, so the sum is just above 3 with no rounding.
    searcher.Update(1.0 / 64.0);
    EXPECT_EQ(searcher.GetState(), NetLANLobby::kIdle);
    // The end of the search also gives up the socket; port 0 means none is bound.
    EXPECT_EQ(searcher.Port(), 0);
    EXPECT_EQ(events.Take(), Lines{"5 0"});
}

TEST(NetLANLobby, OnlyLocalNetworkSessionsAreTaken) {
    LanSettings settings(23130);
    LobbyRecorder events;
    NetLANLobby advertiser(nullptr, kHT_LAN);
    NetLANLobby searcher(&events, kHT_LAN);
    // Advertising a public session succeeds; what counts is that the search gets no result from
    // it.
    ASSERT_TRUE(advertiser.StartAdvertising(Described(3001, kHT_Public)));
    ASSERT_TRUE(searcher.StartSearching(nullptr));
    Pump(advertiser);
    Pump(searcher);
    EXPECT_EQ(searcher.Results().Count(), 0u);
    EXPECT_TRUE(events.lines.empty());

    // The same advertiser with a local-network session is found.
    ASSERT_TRUE(advertiser.StartAdvertising(Described(3001)));
    // No time has passed for the earlier search, so it is still running. Stopping it lets the next
    // start send a new query, which the advertiser needs before it can answer.
    searcher.StopSearching();
    ASSERT_TRUE(searcher.StartSearching(nullptr));
    Pump(advertiser);
    EXPECT_TRUE(PumpUntilResults(searcher, 1));
}

TEST(NetLANLobby, SearchingWhileAdvertisingStopsTheAnswers) {
    LanSettings settings(23140);
    NetLANLobby advertiser(nullptr, kHT_LAN);
    NetLANLobby searcher(nullptr, kHT_LAN);
    // One round of discovery: a new query, the advertiser's chance to answer, then a read without
    // a wait, since in the middle round no answer is due.
    auto search = [&] {
        searcher.StopSearching();
        ASSERT_TRUE(searcher.StartSearching(nullptr));
        Pump(advertiser);
        searcher.Update(0.0);
    };
    ASSERT_TRUE(advertiser.StartAdvertising(Described(4001)));
    search();
    EXPECT_TRUE(PumpUntilResults(searcher, 1));

    // Starting a search ends the lobby's advertising, so it reads the next query without
    // answering. Advertising again further down brings the answers back.
    ASSERT_TRUE(advertiser.StartSearching(nullptr));
    EXPECT_FALSE(advertiser.IsAdvertising(nullptr));
    search();
    EXPECT_EQ(searcher.Results().Count(), 0u);

    ASSERT_TRUE(advertiser.StartAdvertising(Described(4001)));
    search();
    EXPECT_TRUE(PumpUntilResults(searcher, 1));
}

TEST(NetLANLobby, HostileDatagramsAreIgnored) {
    LanSettings settings(23150);
    LobbyRecorder events;
    NetLANLobby searcher(&events, kHT_LAN);
    StartSearch(searcher);
    const NetSessionInfo description = Described(5001);
    // Five parameters of 200 bytes: an answer longer than searchers read.
    NetSessionInfo large = Described(5003);
    const Bytes text(200, 'x');
    // Key 0 is already used by Described, so these start at 1. The values alone take 5 x 200 =
    // 1000 bytes.
    for (uint32_t key = 1; key <= 5; ++key)
        large.params.SetTyped(key, kNTP_WString, text.data(), uint32_t(text.size()));
    const uint64_t id = searcher.Id();
    // The full headers carry ids of their own, 81 to 87, so no case can be refused merely as a
    // repeat of an earlier advertiser.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"a short datagram", Bytes(10, 0)},
        {"another version", Answer(7, NetLANLobby::kAnswer, id, 81, description)},
        {"another kind", Answer(0, 3, id, 82, description)},
        {"a query", Query(0, 83)},
        {"an answer without its description", Answer(0, NetLANLobby::kAnswer, id, 84, description, 0)},
        {"a cut description", Answer(0, NetLANLobby::kAnswer, id, 85, description, 20)},
        {"a description of another host type", Answer(0, NetLANLobby::kAnswer, id, 86, Described(5002, kHT_None))},
        {"a description cut by the buffer", Answer(0, NetLANLobby::kAnswer, id, 87, large)},
    };
    RawSocket raw;
    test::TraceCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        raw.SendTo(searcher.Port(), c.bytes);
        Pump(searcher);
        EXPECT_EQ(searcher.Results().Count(), 0u);
        EXPECT_TRUE(events.Take().empty());
    }
}

TEST(NetLANLobby, ASearchTakesAtMost64Advertisers) {
    LanSettings settings(23160);
    LobbyRecorder events;
    NetLANLobby searcher(&events, kHT_LAN);
    StartSearch(searcher);
    RawSocket raw;
    constexpr uint64_t kAdvertisers = 1000;
    constexpr uint64_t kBatch = 50;
    // Each batch of 50 is read before the next is sent, which keeps the flood from overrunning the
    // socket's queue. The limit falls in the second batch: 50 + 14 = 64.
    for (uint64_t advertiser = 1; advertiser <= kAdvertisers; advertiser += kBatch) {
        for (uint64_t i = advertiser; i < advertiser + kBatch; ++i)
            raw.SendTo(searcher.Port(), Answer(0, NetLANLobby::kAnswer, searcher.Id(), i, Described(6000 + i)));
        Pump(searcher);
    }
    EXPECT_EQ(searcher.Results().Count(), NetLobby::kMaxResults);
    // Answers past the limit are not reported as events either.
    EXPECT_EQ(events.Take().size(), NetLobby::kMaxResults);
}

TEST(NetLANLobby, AQueryFloodGetsTenAnswersASecond) {
    LanSettings settings(23170);
    NetLANLobby advertiser(nullptr, kHT_LAN);
    ASSERT_TRUE(advertiser.StartAdvertising(Described(7001)));
    RawSocket raw;
    for (int second = 0; second < 2; ++second) {
        SCOPED_TRACE(second);
        // Both rounds use ids 0 to 49, and ten are answered each time, so the limit goes by time
        // and not by ids already seen.
        for (uint64_t query = 0; query < 50; ++query)
            raw.SendTo(advertiser.Port(), Query(0, query));
        Pump(advertiser);
        ASSERT_TRUE(raw.Wait());
        EXPECT_EQ(raw.Drain(), int(NetLANLobby::kMaxAnswersPerSecond));
        // A second going by renews the allowance for the next round.
        advertiser.Update(1.0);
    }
    // Another version is never answered.
    advertiser.Update(1.0);
    // The allowance has just been renewed, so the silence comes from version 1 and not from the
    // limit.
    raw.SendTo(advertiser.Port(), Query(1, 5));
    Pump(advertiser);
    EXPECT_EQ(raw.Drain(), 0);
}

TEST(NetLANLobby, AdvertisingWithoutAPortOrAWritableDescriptionChangesNothing) {
    LanSettings settings(23180);
    OsUdpSocket taken[NetLANLobby::kPortCount];
    for (uint32_t i = 0; i < NetLANLobby::kPortCount; ++i) {
        ASSERT_EQ(taken[i].Open(), OsNetError::kNone);
        ASSERT_EQ(taken[i].Bind(uint16_t(23180 + i)), OsNetError::kNone);
    }
    NetLANLobby lobby(nullptr, kHT_LAN);
    // Must exist before the failing starts, whose log text is searched below.
    test::TraceCapture capture;
    EXPECT_FALSE(lobby.StartAdvertising(Described(8001)));
    EXPECT_FALSE(lobby.StartSearching(nullptr));
    EXPECT_EQ(lobby.GetState(), NetLANLobby::kIdle);
    EXPECT_TRUE(capture.Contains("none of the ports 23180 to 23184 could be bound"));
    // Frees the fourth port, 23180 + 3, which the lobby reaches only by going past the three still
    // held.
    taken[3].Close();
    EXPECT_TRUE(lobby.StartAdvertising(Described(8001)));
    EXPECT_EQ(lobby.Port(), 23183);
    lobby.Shutdown();
    EXPECT_EQ(lobby.GetState(), NetLANLobby::kIdle);
    EXPECT_EQ(lobby.Port(), 0);

    // A description that cannot be written is not advertised either.
    NetSessionInfo refused = Described(8002);
    // Port 23183 is free again after Shutdown, so it is the description that makes this start
    // fail, not a lack of ports.
    refused.hostType = HostType(9);
    EXPECT_FALSE(lobby.StartAdvertising(refused));
    EXPECT_EQ(lobby.GetState(), NetLANLobby::kIdle);
    EXPECT_EQ(lobby.Port(), 0);
}

// A host of a local-network session advertises over UDP, a searcher finds
// it and joins it through its network session by the key it was found
// under.
TEST(NetLANLobby, AFoundHostIsJoinedThroughTheNetworkSession) {
    test::SessionWorld world;
    world.AddPeer();
    world.AddPeer();
    LanSettings settings(23190);
    // Peer 0 has to host first: its session supplies the description advertised below.
    world.Host(0, kHT_LAN);
    NetLANLobby host(nullptr, kHT_LAN);
    NetLANLobby finder(nullptr, kHT_LAN);
    ASSERT_TRUE(host.StartAdvertising(world.Advertised(0)));
    ASSERT_TRUE(finder.StartSearching(nullptr));
    Pump(host);
    ASSERT_TRUE(PumpUntilResults(finder, 1));
    // Order holds result ids, which Find turns into results. The reference points into the
    // finder's results, so the finder is not updated before Join has used it.
    const NetSessionInfo& found = *finder.Results().Find(finder.Results().Order()[0]);
    EXPECT_EQ(found.regInfo.id, world.Id(0));
    EXPECT_EQ(found.address.user, world.Id(0));
    // A return of 0 means the join was accepted for a start; the world must still run until both
    // sessions settle.
    ASSERT_EQ(world.Session(1).Join(found), 0);
    ASSERT_TRUE(world.RunUntil([&] { return world.Settled(2); }));
    EXPECT_EQ(world.Session(0).GetState(), kNSS_Lobby);
    EXPECT_EQ(world.Session(1).GetState(), kNSS_Lobby);
}

}  // namespace
}  // namespace Yx
