// A hub with a few users, a client each, and listeners that write every
// report as one short line ("request 2", "created 1 ok 1"): users and
// lobbies appear as their account numbers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/online/hub_client.h"
#include "platform/online/online_hub.h"

namespace Yx::test {

using Lines = std::vector<std::string>;

// Users and lobbies both print by account part alone, so user 1 and lobby 1 each read "1"; the
// place in the line tells them apart.
inline std::string Account(uint64_t id) { return std::to_string(PlatformIdAccount(id)); }

// One object serves both as the registered listener for hub reports and as the target of call
// results. The OnlineCall handle is dropped, so a line does not say which call it answers.
class RecordingListener : public OnlineListener {
public:
    void OnP2PSessionRequest(uint64_t user) override { Add("request " + Account(user)); }
    void OnP2PConnectFail(uint64_t user) override { Add("fail " + Account(user)); }
    void OnLobbyJoinRequested(uint64_t lobby, uint64_t inviter) override {
        Add("join-request " + Account(lobby) + " from " + Account(inviter));
    }
    void OnLobbyDataUpdate(uint64_t lobby, bool success) override {
        Add("data " + Account(lobby) + (success ? " ok" : " failed"));
    }
    void OnLobbyMemberChanged(uint64_t lobby, uint64_t user, LobbyMemberChange change) override {
        // The mask keeps the index inside the four names; a change value of 5 would print as
        // "entered".
        static const char* const kChanges[] = {"?", "entered", "left", "disconnected"};
        Add("member " + Account(lobby) + " " + Account(user) + " " + kChanges[uint8_t(change) & 3]);
    }
    void OnStatsReceived(uint32_t appId, uint64_t user, bool success) override {
        Add("stats-received " + std::to_string(appId) + " " + Account(user) + (success ? " ok" : " failed"));
    }
    void OnStatsStored(uint32_t appId, uint64_t user, bool success, bool noSpace) override {
        Add("stats-stored " + std::to_string(appId) + " " + Account(user) + (success ? " ok" : " failed") +
            (noSpace ? " no-space" : ""));
    }
    void OnLobbyCreated(OnlineCall, bool success, uint64_t lobby) override {
        // Stored on failure too, and overwritten by each later result, so read it before the next
        // creation is pumped.
        created = lobby;
        Add("created " + Account(lobby) + (success ? " ok" : " failed"));
    }
    void OnLobbyEntered(OnlineCall, uint64_t lobby, LobbyEnterResponse response) override {
        // The response prints as its number; the lobby tests compare with 1 for entered, 2 for
        // gone, 3 for not joinable and 4 for full.
        Add("entered " + Account(lobby) + " " + std::to_string(uint8_t(response)));
    }
    void OnLobbyList(OnlineCall, bool success, int32_t count) override {
        Add("list " + std::to_string(count) + (success ? " ok" : " failed"));
    }
    void OnLeaderboardFound(OnlineCall, bool success, uint64_t leaderboard) override {
        // Leaderboard ids print whole, not cut down through Account.
        board = leaderboard;
        Add("board " + std::to_string(leaderboard) + (success ? " ok" : " failed"));
    }
    void OnScoreUploaded(OnlineCall, bool success, bool changed, int32_t rank) override {
        Add(std::string("uploaded ") + (changed ? "changed" : "kept") + " rank " + std::to_string(rank) +
            (success ? " ok" : " failed"));
    }
    void OnEntriesDownloaded(OnlineCall, bool success, uint64_t download, int32_t count) override {
        // The parameter hides the member of the same name, hence the this->.
        this->download = download;
        Add("downloaded " + std::to_string(count) + (success ? " ok" : " failed"));
        // Without a client only the count line is recorded. The loop stops at the first index the
        // client refuses, and entries of later downloads are added behind the earlier ones.
        if (client != nullptr) {
            LeaderboardEntry entry;
            for (int32_t i = 0; client->DownloadedEntry(download, i, &entry); ++i)
                entries.push_back(entry);
        }
    }

    // Lines since the last call, then forgets them.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }

    std::vector<std::string> lines;
    uint64_t created = 0;
    uint64_t board = 0;
    uint64_t download = 0;
    std::vector<LeaderboardEntry> entries;
    // The client whose downloads the listener reads inside its call.
    PlatformClient* client = nullptr;

private:
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

inline bool SendText(PlatformClient& client, uint64_t to, const std::string& text, P2PSend kind = P2PSend::kReliable,
                     int32_t channel = 0) {
    // The size leaves out the terminating zero, so an empty text is a send of 0 bytes, which the
    // hub refuses.
    return client.SendP2PPacket(to, text.data(), uint32_t(text.size()), kind, channel);
}

// Every packet waiting on channel now, as "sender:text".
inline Lines ReadAll(PlatformClient& client, int32_t channel = 0) {
    Lines packets;
    uint32_t size = 0;
    // The call gives the size of the next packet, so the buffer fits it exactly. Each read takes
    // its packet off the channel, which is what ends the loop.
    while (client.IsP2PPacketAvailable(&size, channel)) {
        std::string text(size, '\0');
        uint64_t sender = 0;
        uint32_t read = 0;
        EXPECT_TRUE(client.ReadP2PPacket(text.data(), size, &read, &sender, channel));
        EXPECT_EQ(read, size);
        packets.push_back(Account(sender) + ":" + text);
    }
    return packets;
}

// Client and listener live on the heap because each is known to the other by raw pointer; those
// pointers stay good when the peer is moved into the vector or the vector grows.
struct HubPeer {
    uint64_t id = 0;
    std::unique_ptr<HubClient> client;
    std::unique_ptr<RecordingListener> listener;

    // Runs the client's callbacks and answers what its listener heard.
    std::vector<std::string> Pump() {
        client->RunCallbacks();
        return listener->Take();
    }
};

class OnlineHubTest : public ::testing::Test {
protected:
    // A derived fixture passes its settings here, since the hub is built before the test body
    // runs.
    explicit OnlineHubTest(const OnlineHubSettings& settings = OnlineHubSettings()) : hub(settings) {}

    // Users 1 to count ("user1" ...), each with a started client whose
    // listener is registered.
    void AddPeers(int count) {
        // Names go by peers.size(), so a second call carries on: after AddPeers(2) the next user
        // is "user3".
        for (int i = 0; i < count; ++i) {
            HubPeer peer;
            peer.id = hub.AddUser(("user" + std::to_string(peers.size() + 1)).c_str());
            peer.client = std::make_unique<HubClient>(hub, peer.id);
            peer.listener = std::make_unique<RecordingListener>();
            peer.listener->client = peer.client.get();
            EXPECT_TRUE(peer.client->Init());
            peer.client->AddListener(peer.listener.get());
            peers.push_back(std::move(peer));
        }
    }

    // Indexes start at 0 and account numbers at 1, so Client(0) is the user that lines call "1".
    // The index is not checked.
    HubClient& Client(int index) { return *peers[size_t(index)].client; }
    uint64_t Id(int index) const { return peers[size_t(index)].id; }
    std::vector<std::string> Pump(int index) { return peers[size_t(index)].Pump(); }

    // A lobby made by peer index, after its creation result.
    uint64_t Create(int index, LobbyType type = LobbyType::kPublic, int32_t maxMembers = 4) {
        RecordingListener& listener = *peers[size_t(index)].listener;
        EXPECT_NE(Client(index).CreateLobby(type, maxMembers, &listener), kOnlineCallFailed);
        // Expects the creation result and nothing else, so the peer must have no unread reports
        // when Create is called.
        EXPECT_EQ(Pump(index).size(), 1u);
        return listener.created;
    }
    // The entry result line of peer index joining lobby.
    std::string Join(int index, uint64_t lobby) {
        EXPECT_NE(Client(index).JoinLobby(lobby, peers[size_t(index)].listener.get()), kOnlineCallFailed);
        // Takes all the peer's waiting reports and keeps the last one; pump first if earlier lines
        // matter to the test.
        const Lines lines = Pump(index);
        return lines.empty() ? "" : lines.back();
    }
    // The lobbies of a list request after filters, as account numbers.
    std::string List(int index) {
        EXPECT_NE(Client(index).RequestLobbyList(peers[size_t(index)].listener.get()), kOnlineCallFailed);
        // Runs the result in, which LobbyByIndex then reads. The lines taken here are thrown away,
        // the list line included.
        Pump(index);
        std::string found;
        // LobbyByIndex answers 0 past the end. Lobbies 1 and 2 give "1 2", no lobby gives an empty
        // string.
        for (int32_t i = 0; Client(index).LobbyByIndex(i) != 0; ++i)
            found += (found.empty() ? "" : " ") + Account(Client(index).LobbyByIndex(i));
        return found;
    }

    // Declared before peers, so the clients are destroyed before the hub they were made with.
    OnlineHub hub;
    std::vector<HubPeer> peers;
};

}  // namespace Yx::test
