// The session script namespace's rules that callers and tests share.
// Main thread.
#pragma once
#include <cstdint>

namespace Yx {

class GameSession;
class SetupData;

// Whether the window asks the movies to pause (inactive, minimized or the
// application's pause flag); the application installs it. Null: never.
using SessionFlashPauseQuery = bool (*)();
SessionFlashPauseQuery SetSessionFlashPauseQuery(SessionFlashPauseQuery query);

// No game is loaded, the local player hosts the current session, and the
// manager is in its match state or the session is not a party kind.
bool SessionCanKick();
// The nearest human slot after (step 1) or before (step -1) slot, going
// round; slot itself when there is none or it lies outside the table.
int32_t SessionNeighbour(const SetupData& setup, int32_t slot, int32_t step);
// -1 without a session or for the local player; otherwise the player's
// ping in whole milliseconds (0 without a connection).
int32_t SessionPing(const GameSession* session, int32_t slot);

}  // namespace Yx
