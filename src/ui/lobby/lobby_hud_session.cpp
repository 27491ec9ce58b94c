#include "ui/lobby/lobby_hud_session.h"

#include "core/seam_registry.h"
#include "game/player/lobby_player_messages.h"
#include "game/rules/lobby_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/setup_data.h"

namespace Yx {

namespace {
LobbyHudSession g_defaultSession;
LobbyHudSession* g_session = nullptr;
}  // namespace

int32_t LobbyHudSession::LocalPlayerIndex() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr ? session->LocalPlayerIndex() : -1;
}

bool LobbyHudSession::IsLocalHostOrRelay() {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return false;
    const int32_t local = session->LocalPlayerIndex();
    return local >= 0 && (local == session->HostIndex() || local == session->RelayIndex());
}

bool LobbyHudSession::PickDefaultMission(uint32_t& map, uint32_t& mission) {
    return GetLobbyRulesServices().PickDefaultMission(map, mission);
}

bool LobbyHudSession::LocalSetupLoadout(SetupLoadout& out) {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return false;
    const PlayerSetupData* player = session->Setup().Player(session->LocalPlayerIndex());
    if (player == nullptr)
        return false;
    out = player->loadout;
    return true;
}

void LobbyHudSession::SendPlayIntro(int32_t localPlayer) {
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr || localPlayer < 0)
        return;
    auto* message = new NetMsgPlayIntro();
    if (message == nullptr)
        return;
    message->player = localPlayer;
    session->SendMessage(message);
}

LobbyHudSession& GetLobbyHudSession() { return g_session != nullptr ? *g_session : g_defaultSession; }

LobbyHudSession* SetLobbyHudSession(LobbyHudSession* session) {
    LobbyHudSession* previous = g_session;
    g_session = session;
    return previous;
}
YX_SEAM("SetLobbyHudSession", "ui/lobby", g_session != nullptr);

}  // namespace Yx
