// A saved game's text read without a game, with the readers a restore uses
// (game_rules_saved_games.cpp): the outside data a restore trusts, a file
// of the user's save folder. The fuzz target reads it this way.
#pragma once

#include "core/string.h"
#include "profile/data/save_game_data.h"

namespace Yx {

class Mission;

// The header (false, logged, when it does not read or its place is not
// finite), then the mission tree into root (a record of another type leaves
// its defaults) and the checkpoint record (empty when absent or unreadable).
bool ReadSavedGameText(const String& text, SaveGameData& header, Mission& root, Checkpoint& record);

}  // namespace Yx
