/*
 * Keeps the pointers through which game code reaches the local lobby HUD, its maker, the lobby's
 * rules and the commander hook. Installing one swaps the pointer and answers the old value, so a
 * caller can put it back later. The pointers are stored, not owned: nothing here deletes what they
 * point to. While unset they lead to null, to no action or to the default rules.
 */
#include "ui/lobby_hud.h"

#include "core/seam_registry.h"
#include "ui/hud.h"

namespace Yx {

namespace {
LobbyHud* g_localLobbyHud = nullptr;
LobbyHud::Maker g_lobbyHudMaker = nullptr;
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

LobbyHud::Maker LobbyHud::SetMaker(Maker maker) {
    const Maker previous = g_lobbyHudMaker;
    g_lobbyHudMaker = maker;
    return previous;
}

Hud* LobbyHud::Make(Entity* owner) { return g_lobbyHudMaker != nullptr ? g_lobbyHudMaker(owner) : nullptr; }

// A cross-cast: LobbyHud does not derive from Hud, so only the object's runtime type can tell.
LobbyHud* LobbyHud::Of(Hud* hud) { return dynamic_cast<LobbyHud*>(hud); }

LobbyHudRules& GetLobbyHudRules() { return g_lobbyRules != nullptr ? *g_lobbyRules : g_defaultLobbyRules; }

LobbyHudRules* SetLobbyHudRules(LobbyHudRules* rules) {
    LobbyHudRules* previous = g_lobbyRules;
    g_lobbyRules = rules;
    return previous;
}
YX_SEAM("SetLobbyHudRules", "ui", g_lobbyRules != nullptr);
YX_SEAM("LobbyHud::SetMaker", "ui", g_lobbyHudMaker != nullptr);
YX_SEAM("LobbyHud::SetCommanderHook", "ui", g_commanderHook != nullptr);

}  // namespace Yx
