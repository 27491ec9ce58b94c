#include "ui/lobby_hud.h"

namespace Yx {

namespace {
LobbyHud* g_localLobbyHud = nullptr;
LobbyHudRules g_defaultLobbyRules;
LobbyHudRules* g_lobbyRules = nullptr;
LobbyHud::CommanderHook g_commanderHook = nullptr;
}  // namespace

LobbyHud::CommanderHook LobbyHud::SetCommanderHook(CommanderHook hook) {
    const CommanderHook previous = g_commanderHook;
    g_commanderHook = hook;
    return previous;
}

void LobbyHud::SetCommanderInteracting(bool interacting) {
    if (g_commanderHook != nullptr)
        g_commanderHook(interacting);
}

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
