// A game session whose network session is a few fields, a session manager
// that writes each call as a line and answers its stack queries from a real
// list of sessions, and a callbacks object that hands the manager out.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "net/game_session.h"
#include "net/net_message.h"
#include "net/session_manager_view.h"
#include "net/session_messages.h"
#include "net/setup_data.h"

namespace Yx::test {

// Calls that would act on the game are only logged, while plain queries answer from the public
// fields and leave no line. Tests set those fields directly.
class ManagerDouble : public SessionManagerView {
public:
    GameSession* FindByNetSession(const NetSession*) override { return nullptr; }
    GameSession* GetCurrentSession() override { return current; }
    GameSession* FindByHostType(int32_t hostType) override {
        // Searches from the top down, so of two sessions with the same host type the one pushed
        // last is returned.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if ((*it)->GetHostType() == hostType)
                return *it;
        return nullptr;
    }
    // A hosted session exists only underneath another: a stack of {a} gives null, {a, b} gives a.
    GameSession* HostedSession() override { return stack.size() > 1 ? stack.front() : nullptr; }
    GameSession* TopLiveSession() override { return stack.empty() ? nullptr : stack.back(); }
    int32_t StackSize() const override { return int32_t(stack.size()); }
    int32_t State() const override { return state; }
    // Stores the value as well as logging it, so code that reads State() afterwards sees the
    // change.
    void SetState(int32_t next) override {
        state = next;
        Add("state " + std::to_string(next));
    }
    int32_t PendingState() const override { return pending; }
    void SetPendingState(int32_t next) override {
        pending = next;
        Add("pending " + std::to_string(next));
    }
    bool IsSearching() const override { return searching; }
    int32_t MaxJoinPlayers() const override { return maxJoinPlayers; }
    void ApplyHostType(int32_t hostType, bool singleTeam, const SetupData&) override {
        Add("host type " + std::to_string(hostType) + (singleTeam ? " single" : ""));
    }
    void SetMute(GameSession&, int32_t player, bool muted) override {
        Add("mute " + std::to_string(player) + (muted ? " on" : " off"));
    }
    void UpdateVoiceFlag(int32_t player, GameSession&) override { Add("voice " + std::to_string(player)); }
    void FindSessions(GameSession*, int32_t hostType, int32_t attempt) override {
        Add("find " + std::to_string(hostType) + " " + std::to_string(attempt));
    }
    void JoinSessionByID(uint64_t id) override { Add("join " + std::to_string(id)); }
    void OnExitMatch() override { Add("exit match"); }
    void EnterMatch() override { Add("enter match"); }
    void StartGame(bool compact) override { Add(std::string("start game") + (compact ? " compact" : "")); }
    // The one logged call with a further effect: it passes the same delay to the chosen session's
    // gateway. Without a chosen session it only writes the line.
    void StartLockstep(int32_t delay) override {
        Add("lockstep " + std::to_string(delay));
        if (startGateway != nullptr)
            startGateway->StartGateway(delay);
    }
    void OnPlayerReady(int32_t player) override { Add("ready " + std::to_string(player)); }

    // The swap empties the log, so the next call returns only what was written in between.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }
    // Compares whole lines and removes nothing: "find 1" does not match a logged "find 1 0".
    bool Has(const std::string& line) const {
        for (const std::string& written : lines)
            if (written == line)
                return true;
        return false;
    }

    // Bottom session first, top session last. The pointers are not owned, so the test must keep
    // the sessions alive while the manager is in use.
    std::vector<GameSession*> stack;
    // Independent of the stack; pushing a session does not make it current.
    GameSession* current = nullptr;
    // The session whose gateway the launch starts (the manager's lock-step
    // start).
    GameSession* startGateway = nullptr;
    int32_t state = 0;
    int32_t pending = 0;
    bool searching = false;
    int32_t maxJoinPlayers = 0;
    std::vector<std::string> lines;

private:
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

// Holds the manager by reference, so the manager must outlive this object.
class ManagedCallbacks : public GameSessionCallbacks {
public:
    explicit ManagedCallbacks(SessionManagerView& manager) : m_manager(manager) {}
    SessionManagerView& Manager() override { return m_manager; }

private:
    SessionManagerView& m_manager;
};

// A session in a lobby of four slots and two teams, player 0 hosting.
class LobbySessionDouble : public GameSession {
public:
    // The loop writes through GetPlayer without a null check, so slots 0 to 3 must be allocated
    // before it runs. A team of -1 leaves each player without one of the two teams 0 and 1.
    LobbySessionDouble() {
        Setup().SetCounts(4, 2);
        Setup().EnsureAllocated();
        Setup().Game().maxPlayers = 4;
        Setup().Game().numTeams = 2;
        for (uint32_t i = 0; i < 4; ++i)
            Setup().GetPlayer(int32_t(i))->team = -1;
    }
    bool IsActive() const override { return true; }
    int32_t LocalPlayerIndex() const override { return local; }
    int32_t ConnectedPlayerCount() const override { return connected; }
    // The lower bound matters when a test sets host to -1: player -1 then still is not the host.
    bool IsHostPlayer(int32_t player) const override { return player >= 0 && player == host; }
    // Sent messages are kept; a loopback one is handled at once as the
    // network session does.
    void SendMessage(NetMessage* message) override {
        // Handled with the local player as both sender and receiver, and without the authority
        // check that Deliver makes. The handler runs before the message is stored, so anything it
        // sends itself comes earlier in the sent list.
        if (message->Loopback()) {
            message->SetReceived(this, local, local);
            message->Handle();
        }
        // Takes ownership, so the message must come from new and the caller must not delete it.
        sent.emplace_back(message);
    }
    // The message stays the caller's, so only its id and the addressee are kept.
    void SendToPlayer(NetMessage& message, int32_t player) override {
        toPlayer.push_back({message.Id(), player});
    }
    // Does nothing: the connected count stays as the test set it.
    void DisconnectPlayer(int32_t) override {}
    int32_t NetworkSessionState() const override { return state; }
    void SetNetworkSessionState(int32_t next) override { state = next; }
    int32_t GetHostType() const override { return hostType; }
    uint64_t GetPlayerGUID(int32_t player) const override {
        return player >= 0 && player < 4 ? guids[size_t(player)] : 0;
    }
    uint64_t GetSessionID() const override { return sessionId; }
    void FailNetwork(int32_t reason) override { failed = reason; }

    // Delivers message as the network session's owner does: from sender,
    // through the authority check, then its handler.
    bool Deliver(NetMessage& message, int32_t sender) {
        // Must come first, because the check is given no sender of its own and can learn it only
        // from the message. False means the handler never ran.
        message.SetReceived(this, sender, local);
        if (!PermitsSessionMessage(*this, message))
            return false;
        message.Handle();
        return true;
    }
    // Serialized form of the whole set-up, so two peers can be compared byte for byte.
    std::vector<uint8_t> SetupBytes() const {
        ArrayWriter writer;
        Setup().Write(writer);
        return std::vector<uint8_t>(writer.Bytes().begin(), writer.Bytes().end());
    }
    // Looks only at broadcast messages, loopback ones included; those sent to a single player are
    // in toPlayer.
    int CountSent(uint8_t id) const {
        int count = 0;
        for (const auto& message : sent)
            count += message->Id() == id ? 1 : 0;
        return count;
    }

    // Equal to host by default, so the double starts out as the host's own session.
    int32_t local = 0;
    int32_t host = 0;
    // Not derived from the set-up's slots; a test that adds players must change it too.
    int32_t connected = 3;
    int32_t state = 5;
    int32_t hostType = 1;
    uint64_t sessionId = 0;
    uint64_t guids[4] = {0, 0, 0, 0};
    int32_t failed = 0;
    std::vector<std::unique_ptr<NetMessage>> sent;
    struct ToPlayer {
        uint8_t id;
        int32_t player;
    };
    std::vector<ToPlayer> toPlayer;
};

}  // namespace Yx::test
