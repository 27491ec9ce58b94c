// Session managers of several peers in one process: each with its own
// HubClient of one hub and its own socket, stepped under the hub's virtual
// clock. Each manager pumps its own client and socket in Update, as the
// program's does.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "net/game_session.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/net_settings.h"
#include "net/socket_world.h"
#include "session/session_manager.h"

namespace Yx::test {

// The application's callbacks, counted.
class AppCallbacksDouble : public SessionManagerCallbacks {
public:
    void OnGameStarted(GameSession& session) override {
        ++started;
        if (onStart)
            onStart(session);
    }
    void OnGameRunning(GameSession&) override { ++running; }
    void OnGameEnded(GameSession& session) override {
        ++ended;
        if (onEnd)
            onEnd(session);
    }
    void OnGamePaused(GameSession&) override {}
    void OnGameUnpaused(GameSession&) override {}
    std::function<void(GameSession&)> onStart;
    std::function<void(GameSession&)> onEnd;
    int started = 0;
    int running = 0;
    int ended = 0;
};

// Rules that count their ticks and paused steps.
class CountingRules : public SessionRules {
public:
    bool StartGame(GameSession&) override { return true; }
    void EndGame() override {}
    void Tick(float) override { ++ticks; }
    void Pause() override { ++pauses; }
    int ticks = 0;
    int pauses = 0;
};

class ManagerWorld {
public:
    ManagerWorld() { m_previous = SetNetSettings(NetSettings()); }
    ~ManagerWorld() {
        managers.clear();
        SetNetSettings(m_previous);
    }

    int AddPeer() {
        const int peer = sockets.AddPeer(true, false, true);
        std::unique_ptr<SessionManager> manager = make ? make() : std::make_unique<SessionManager>();
        manager->Attach(sockets.Client(peer), sockets.Socket(peer));
        callbacks.push_back(makeApp ? makeApp() : std::make_unique<AppCallbacksDouble>());
        OxilGameParams params;
        params.gameType = String("Oxil");
        params.maxPlayers = 4;
        params.maxTeams = 2;
        params.flags = flags;
        manager->Init(params, PlayerSetupParams(), TeamSetupParams(), callbacks.back().get());
        managers.push_back(std::move(manager));
        return peer;
    }
    SessionManager& Manager(int peer) { return *managers[size_t(peer)]; }
    void Step() {
        sockets.hub.Advance(uint64_t(kSocketStep * 1000.0 + 0.5));
        for (auto& manager : managers)
            if (manager != nullptr)
                manager->Update(float(kSocketStep));
    }
    bool RunUntil(const std::function<bool()>& done, int frames = 900) {
        for (int i = 0; i < frames && !done(); ++i)
            Step();
        return done();
    }

    // Every session of every peer is in its lobby with count humans.
    bool InLobby(int count) {
        for (int i = 0; i < count; ++i) {
            const GameSession* session = Manager(i).GetCurrentSession();
            if (session == nullptr || session->NetworkSessionState() != kNSS_Lobby ||
                session->Setup().CountHumanPlayers() != count)
                return false;
        }
        return true;
    }
    // count peers; peer 0 hosts a session of hostType, the others join it
    // from its description.
    void Form(int count, int32_t hostType = kHT_Private) {
        for (int i = 0; i < count; ++i)
            AddPeer();
        ASSERT_EQ(Manager(0).CreateSession(hostType, false, false), 0);
        ASSERT_TRUE(RunUntil([&] { return InLobby(1); }));
        for (int i = 1; i < count; ++i) {
            const NetSession* net = Manager(0).Stack().NetSessionOf(Manager(0).GetTopSession());
            ASSERT_TRUE(net != nullptr && net->Description() != nullptr);
            NetSessionInfo advertised = *net->Description();
            advertised.playerCount = uint32_t(Manager(0).CountConnectedPlayers());
            ASSERT_EQ(Manager(i).JoinSession(&advertised), 0);
            ASSERT_TRUE(RunUntil([&] { return InLobby(i + 1); })) << "peer " << i;
        }
    }

    // The launch flags of the managers added next.
    int32_t flags = 0;
    // Makes the managers added next (null: the game's own).
    std::function<std::unique_ptr<SessionManager>()> make;
    // Makes the application callbacks of the peers added next (null: the
    // counting double).
    std::function<std::unique_ptr<AppCallbacksDouble>()> makeApp;
    SocketWorld sockets;
    std::vector<std::unique_ptr<AppCallbacksDouble>> callbacks;
    std::vector<std::unique_ptr<SessionManager>> managers;

private:
    NetSettings m_previous;
};

}  // namespace Yx::test
