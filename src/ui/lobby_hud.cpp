#include "ui/lobby_hud.h"

namespace Yx {

namespace {
LobbyHud* g_local = nullptr;
}  // namespace

LobbyHud* LobbyHud::GetLocal() { return g_local; }

LobbyHud* LobbyHud::SetLocal(LobbyHud* hud) {
    LobbyHud* previous = g_local;
    g_local = hud;
    return previous;
}

}  // namespace Yx
