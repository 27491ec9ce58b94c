// The text that describes a session in every uploaded desync log: the
// level, the game data, each player's loadout and outfit, the machine and
// its input devices.
//
// Player names and platform ids leave the machine with the log, so they are
// written as hashes: equal in every peer's log, unreadable in any.
#pragma once
#include <cstdint>

#include "core/string.h"

namespace Yx {

class File;
class GameSession;

// A stable 32-bit hash of text (names) and of a 64-bit id.
uint32_t RedactedName(const String& name);
uint32_t RedactedId(uint64_t id);

// Appends the description of session (null: none) to out.
void AppendSessionContext(const GameSession* session, String& out);

// The sync manager's context dump: the current session's description.
void WriteSessionContext(File& log);

}  // namespace Yx
