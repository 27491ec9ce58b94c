// Peers with a socket and a network session each over HubClients of one
// in-process hub, stepped round-robin under virtual time, and owners that
// write every report of their session as one short line ("joined 1",
// "left 2 23 there", "deliver 47 from 1").
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/net_message.h"
#include "net/net_registration.h"
#include "net/net_session.h"
#include "net/net_settings.h"
#include "net/socket_world.h"

namespace Yx::test {

class SessionOwner : public NetSessionCallbacks {
public:
    void OnRegistrationDone(bool success) override { Add(std::string("registration done ") + (success ? "1" : "0")); }
    int32_t GetPreferredSlot(HostType) override { return preferredSlot; }
    uint64_t GetPartyID(HostType) override { return partyId; }
    bool AssignJoinSlot(uint64_t party, int32_t slotHint, int32_t& index) override {
        Add("assign " + std::to_string(party) + " " + std::to_string(slotHint));
        index = slotHint;
        return acceptJoins;
    }
    int32_t CheckJoinable() override {
        ++checkJoinableCalls;
        return joinVerdict;
    }
    void OnLocalRegistered() override { Add("local registered"); }
    void OnPlayerJoined(int32_t index) override { Add("joined " + std::to_string(index)); }
    void OnPlayerLeft(int32_t index, int32_t reason, bool local) override {
        Add("left " + std::to_string(index) + " " + std::to_string(reason) + (local ? " here" : " there"));
        // As the game session: nothing more when this side closed, else a
        // new host when the host or candidate left.
        if (reason == kNSR_Closed && local)
            return;
        if (chooseHost && session != nullptr &&
            (index == session->HostIndex() || index == session->CandidateIndex()))
            session->ChooseHost(false);
        if (onLeft)
            onLeft(index);
    }
    void OnJoinAborted(int32_t index) override { Add("aborted " + std::to_string(index)); }
    void OnArbitrationDone() override { Add("arbitration done"); }
    void OnJoinTypeChanged(uint32_t joinType) override { Add("join type " + std::to_string(joinType)); }
    void OnHostChanged(int32_t host) override { Add("host " + std::to_string(host)); }
    void OnRegistrationLost() override { Add("registration lost"); }
    void OnPoliced(int32_t reason) override { Add("policed " + std::to_string(reason)); }
    void DeliverMessage(NetMessage* message) override {
        Add("deliver " + std::to_string(message->Id()) + " from " + std::to_string(message->Sender()) + " ch" +
            std::to_string(message->Channel()));
        if (onDeliver)
            onDeliver(*message);
        delete message;
    }

    // Lines since the last call, then forgets them.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }
    // Whether a line was written (and is not taken yet).
    bool Has(const std::string& line) const {
        for (const std::string& written : lines)
            if (written == line)
                return true;
        return false;
    }
    int Count(const std::string& line) const {
        int count = 0;
        for (const std::string& written : lines)
            count += written == line ? 1 : 0;
        return count;
    }

    std::vector<std::string> lines;
    NetSession* session = nullptr;
    bool chooseHost = true;
    bool acceptJoins = true;
    int32_t joinVerdict = 0;
    int checkJoinableCalls = 0;
    int32_t preferredSlot = -1;
    uint64_t partyId = 0;
    // Runs for each delivered message before it is deleted, and after each
    // departure of a registered player.
    std::function<void(NetMessage&)> onDeliver;
    std::function<void(int32_t index)> onLeft;

private:
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

class SessionWorld {
public:
    explicit SessionWorld(const OnlineHubSettings& settings = OnlineHubSettings()) : sockets(settings) {
        m_previousSettings = SetNetSettings(NetSettings());
    }
    ~SessionWorld() {
        // Sessions go before their sockets, their owners after them.
        sessions.clear();
        SetNetSettings(m_previousSettings);
    }

    // A peer with a socket (admitting only the users of its lobbies) and a
    // session of its own user.
    int AddPeer(uint32_t flags = 0) {
        const int peer = sockets.AddPeer(true, false, false);
        owners.push_back(std::make_unique<SessionOwner>());
        sessions.push_back(std::make_unique<NetSession>(sockets.Socket(peer), sockets.Client(peer),
                                                        owners.back().get(), sockets.Id(peer), flags));
        owners.back()->session = sessions.back().get();
        return peer;
    }

    NetSession& Session(int peer) { return *sessions[size_t(peer)]; }
    SessionOwner& Owner(int peer) { return *owners[size_t(peer)]; }
    NetSocket& Socket(int peer) { return sockets.Socket(peer); }
    HubClient& Client(int peer) { return sockets.Client(peer); }
    uint64_t Id(int peer) const { return sockets.Id(peer); }
    // A silent peer neither runs its callbacks nor updates.
    void SetSilent(int peer, bool silent) { sockets.SetSilent(peer, silent); }

    // One frame: the hub's clock, every peer's callbacks and socket, then
    // every peer's session.
    void Step(double seconds = kSocketStep) {
        sockets.Step(seconds);
        for (size_t i = 0; i < sessions.size(); ++i)
            if (!sockets.peers[i].silent && sessions[i] != nullptr)
                sessions[i]->Update(seconds);
    }
    void Run(int frames, double seconds = kSocketStep) {
        for (int i = 0; i < frames; ++i)
            Step(seconds);
    }
    // Steps until done answers true, at most frames frames; answers done.
    bool RunUntil(const std::function<bool()>& done, int frames = 400) {
        for (int i = 0; i < frames && !done(); ++i)
            Step();
        return done();
    }

    // A description a session manager would host.
    static NetSessionInfo HostedDescription(HostType type, uint32_t maxPlayers) {
        NetSessionInfo description;
        description.hostType = type;
        description.maxPlayers = maxPlayers;
        description.maxTeams = 2;
        description.joinType = NetSessionInfo::kDefaultJoinType;
        return description;
    }
    // The description a search finds of the session host advertises.
    NetSessionInfo Advertised(int host) {
        NetSessionInfo description = *Session(host).Description();
        description.playerCount = Session(host).Players().PresentCount();
        return description;
    }

    // peer hosts a session of type; for a platform lobby until it has its
    // lobby, else until it is in its lobby state.
    void Host(int peer, HostType type = kHT_LAN, uint32_t maxPlayers = 4) {
        ASSERT_EQ(Session(peer).Host(HostedDescription(type, maxPlayers)), 0);
        ASSERT_TRUE(RunUntil([&] { return Session(peer).GetState() == kNSS_Lobby; }));
    }
    // Peers 0 to peer, peer joining the session host advertises, until
    // every one of them is in.
    void Join(int peer, int host) {
        ASSERT_EQ(Session(peer).Join(Advertised(host)), 0);
        ASSERT_TRUE(RunUntil([&] { return Settled(peer + 1); })) << "peer " << peer << " did not get in";
    }
    // count peers (made when missing) in one session of type hosted by
    // peer 0, joining in turn.
    void Form(int count, HostType type = kHT_LAN, uint32_t maxPlayers = 4, uint32_t flags = 0) {
        for (int i = int(sessions.size()); i < count; ++i)
            AddPeer(flags);
        Host(0, type, maxPlayers);
        for (int i = 1; i < count; ++i)
            Join(i, 0);
    }
    // Sessions 0 to count - 1 in their lobby, each with all of them
    // registered.
    bool Settled(int count) {
        for (int i = 0; i < count; ++i) {
            NetSession& session = Session(i);
            if (session.GetState() != kNSS_Lobby || session.Players().PresentCount() != uint32_t(count) ||
                !session.AllRegistered())
                return false;
        }
        return true;
    }

    SocketWorld sockets;
    std::vector<std::unique_ptr<SessionOwner>> owners;
    std::vector<std::unique_ptr<NetSession>> sessions;

private:
    NetSettings m_previousSettings;
};

}  // namespace Yx::test
