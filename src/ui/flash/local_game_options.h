// The local player's options as the user interface reads them (the move
// keys of menu navigation, the text markup): the session layer's profile
// answers through a slot the application fills at start-up.
//
// Threading: install and read on the main thread.
#pragma once

namespace Yx {

struct GameOptions;

// Answers the local player's options, or null without a profile.
using LocalGameOptionsSource = const GameOptions* (*)();

// Installs source (null: none) and answers the previous one.
LocalGameOptionsSource SetLocalGameOptionsSource(LocalGameOptionsSource source);
// The local options; null without a source or a profile.
const GameOptions* LocalGameOptions();

}  // namespace Yx
