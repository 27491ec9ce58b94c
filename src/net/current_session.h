// The session the game runs in, for code below the session layer that asks
// about it (is this a multiplayer game?). The session layer installs its
// session when one starts and removes it when it ends.
//
// Threading: main thread only. The slot does not own the session.
#pragma once

namespace Yx {

class GameSession;

// Installs session (null: none) and answers the previous one.
GameSession* SetCurrentGameSession(GameSession* session);
GameSession* GetCurrentGameSession();
// The current session's IsMultiplayer; false without a session.
bool IsMultiplayerGame();
// A game is running: the current session has game rules. Gates the
// viewpoint, listener and ambience updates; false without a session.
bool IsNetSessionActive();

}  // namespace Yx
