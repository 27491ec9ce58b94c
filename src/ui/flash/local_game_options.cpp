#include "ui/flash/local_game_options.h"

namespace Yx {

namespace {
LocalGameOptionsSource g_localOptionsSource = nullptr;
}  // namespace

LocalGameOptionsSource SetLocalGameOptionsSource(LocalGameOptionsSource source) {
    const LocalGameOptionsSource previous = g_localOptionsSource;
    g_localOptionsSource = source;
    return previous;
}

const GameOptions* LocalGameOptions() { return g_localOptionsSource != nullptr ? g_localOptionsSource() : nullptr; }

}  // namespace Yx
