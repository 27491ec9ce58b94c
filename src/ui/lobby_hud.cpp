#include "ui/lobby_hud.h"

namespace Yx {

namespace {
LobbyHud* g_localLobbyHud = nullptr;
LobbyHudRules g_defaultLobbyRules;
LobbyHudRules* g_lobbyRules = nullptr;
}  // namespace

LobbyHud* LobbyHud::GetLocal() { return g_localLobbyHud; }

LobbyHud* LobbyHud::SetLocal(LobbyHud* hud) {
    LobbyHud* previous = g_localLobbyHud;
    g_localLobbyHud = hud;
    return previous;
}

LobbyHudRules& GetLobbyHudRules() { return g_lobbyRules != nullptr ? *g_lobbyRules : g_defaultLobbyRules; }

LobbyHudRules* SetLobbyHudRules(LobbyHudRules* rules) {
    LobbyHudRules* previous = g_lobbyRules;
    g_lobbyRules = rules;
    return previous;
}

}  // namespace Yx
