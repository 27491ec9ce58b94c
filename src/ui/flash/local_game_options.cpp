/*
 * Keeps one function pointer and calls it anew for each query, so nothing is cached here and a
 * newly installed source takes effect with the next read.
 */
#include "ui/flash/local_game_options.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
LocalGameOptionsSource g_localOptionsSource = nullptr;
}  // namespace

LocalGameOptionsSource SetLocalGameOptionsSource(LocalGameOptionsSource source) {
    const LocalGameOptionsSource previous = g_localOptionsSource;
    g_localOptionsSource = source;
    return previous;
}
YX_SEAM("SetLocalGameOptionsSource", "ui/flash", g_localOptionsSource != nullptr);

const GameOptions* LocalGameOptions() { return g_localOptionsSource != nullptr ? g_localOptionsSource() : nullptr; }

}  // namespace Yx
