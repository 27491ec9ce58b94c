/*
 * Keeps one session pointer that it does not own. The setter returns the pointer it replaces, so a
 * caller can restore it, and both questions answer false while it is null.
 */
#include "net/current_session.h"

#include "core/seam_registry.h"
#include "net/game_session.h"

namespace Yx {

namespace {

GameSession* g_current = nullptr;

}  // namespace

GameSession* SetCurrentGameSession(GameSession* session) {
    GameSession* previous = g_current;
    g_current = session;
    return previous;
}
YX_SEAM("SetCurrentGameSession", "net", g_current != nullptr);

GameSession* GetCurrentGameSession() { return g_current; }

bool IsMultiplayerGame() { return g_current != nullptr && g_current->IsMultiplayer(); }

bool IsNetSessionActive() { return g_current != nullptr && g_current->RunsGame(); }

}  // namespace Yx
