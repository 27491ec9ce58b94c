// The session manager's frame: four managers of one hub in a private
// session's lobby, each running its whole Update (the platform's pump, the
// socket, the session, the lobby and, with voice, the chat's capture and
// the received voice) once per frame; beside it the same frame's sockets
// and clients alone, which is what the manager adds to. And the voice
// flags of every player recomputed, as a team or match change does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/net_socket.h"
#include "platform/online/hub_client.h"
#include "platform/online/online_hub.h"
#include "session/session_manager.h"

namespace Yx {
namespace {

constexpr int kPeers = 4;
constexpr double kFrame = 1.0 / 64.0;
constexpr int kSettleFrames = 900;

struct ManagerLobby {
    OnlineHub hub;
    std::vector<std::unique_ptr<HubClient>> clients;
    std::vector<std::unique_ptr<NetSocket>> sockets;
    std::vector<std::unique_ptr<OxilSessionManager>> managers;

    explicit ManagerLobby(int32_t flags) {
        for (int i = 0; i < kPeers; ++i) {
            const uint64_t id = hub.AddUser(i == 0 ? "host" : "member");
            clients.push_back(std::make_unique<HubClient>(hub, id));
            clients.back()->Init();
            sockets.push_back(std::make_unique<NetSocket>(*clients.back()));
            sockets.back()->AddLobby(0);
            managers.push_back(std::make_unique<OxilSessionManager>());
            managers.back()->Attach(*clients.back(), *sockets.back());
            OxilGameParams params;
            params.gameType = String("Oxil");
            params.maxPlayers = kPeers;
            params.maxTeams = 2;
            params.flags = flags;
            managers.back()->Init(params, PlayerSetupParams(), TeamSetupParams(), nullptr);
        }
    }
    ~ManagerLobby() { managers.clear(); }

    void Step() {
        hub.Advance(uint64_t(kFrame * 1000.0 + 0.5));
        for (auto& manager : managers)
            manager->Update(float(kFrame));
    }
    void StepTransport() {
        hub.Advance(uint64_t(kFrame * 1000.0 + 0.5));
        for (int i = 0; i < kPeers; ++i) {
            clients[size_t(i)]->RunCallbacks();
            sockets[size_t(i)]->Update(kFrame);
        }
    }
    bool InLobby(int count) {
        for (int i = 0; i < count; ++i) {
            const GameSession* session = managers[size_t(i)]->GetCurrentSession();
            if (session == nullptr || session->NetworkSessionState() != kNSS_Lobby ||
                session->Setup().CountHumanPlayers() != count)
                return false;
        }
        return true;
    }
    bool Form() {
        if (managers[0]->CreateSession(kHT_Private, false, false) != 0)
            return false;
        for (int frame = 0; frame < kSettleFrames && !InLobby(1); ++frame)
            Step();
        for (int i = 1; i < kPeers; ++i) {
            const NetSession* net = managers[0]->Stack().NetSessionOf(managers[0]->GetTopSession());
            if (net == nullptr || net->Description() == nullptr)
                return false;
            NetSessionInfo advertised = *net->Description();
            advertised.playerCount = uint32_t(managers[0]->CountConnectedPlayers());
            if (managers[size_t(i)]->JoinSession(&advertised) != 0)
                return false;
            for (int frame = 0; frame < kSettleFrames && !InLobby(i + 1); ++frame)
                Step();
        }
        return InLobby(kPeers);
    }
};

// Arg 0: voice off; 1: voice on (the chat made, nobody capturing).
void BM_ManagerFrameInALobbyOfFour(benchmark::State& state) {
    ManagerLobby lobby(state.range(0) != 0 ? kGameFlag_Voice : 0);
    if (!lobby.Form()) {
        state.SkipWithError("the lobby did not form");
        return;
    }
    for (auto _ : state)
        lobby.Step();
    if (!lobby.InLobby(kPeers))
        state.SkipWithError("a peer left the lobby");
    state.SetItemsProcessed(state.iterations() * kPeers);
}
BENCHMARK(BM_ManagerFrameInALobbyOfFour)->Arg(0)->Arg(1);

// The same frames' clients and sockets without the managers.
void BM_TransportFrameInALobbyOfFour(benchmark::State& state) {
    ManagerLobby lobby(0);
    if (!lobby.Form()) {
        state.SkipWithError("the lobby did not form");
        return;
    }
    for (auto _ : state)
        lobby.StepTransport();
    state.SetItemsProcessed(state.iterations() * kPeers);
}
BENCHMARK(BM_TransportFrameInALobbyOfFour);

void BM_AllVoiceFlagsOfFour(benchmark::State& state) {
    ManagerLobby lobby(kGameFlag_Voice);
    if (!lobby.Form()) {
        state.SkipWithError("the lobby did not form");
        return;
    }
    for (auto _ : state)
        for (auto& manager : lobby.managers)
            manager->UpdateAllVoiceFlags();
    state.SetItemsProcessed(state.iterations() * kPeers * kPeers);
}
BENCHMARK(BM_AllVoiceFlagsOfFour);

}  // namespace
}  // namespace Yx
