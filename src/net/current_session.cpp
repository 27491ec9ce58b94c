#include "net/current_session.h"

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

GameSession* GetCurrentGameSession() { return g_current; }

bool IsMultiplayerGame() { return g_current != nullptr && g_current->IsMultiplayer(); }

bool IsNetSessionActive() { return g_current != nullptr && g_current->RunsGame(); }

}  // namespace Yx
