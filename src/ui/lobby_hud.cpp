#include "ui/lobby_hud.h"

namespace Yx {

namespace {
LobbyHud* g_localLobbyHud = nullptr;
}  // namespace

LobbyHud* LobbyHud::GetLocal() { return g_localLobbyHud; }

LobbyHud* LobbyHud::SetLocal(LobbyHud* hud) {
    LobbyHud* previous = g_localLobbyHud;
    g_localLobbyHud = hud;
    return previous;
}

}  // namespace Yx
