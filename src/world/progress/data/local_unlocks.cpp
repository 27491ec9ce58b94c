/*
 * Holds one unowned pointer to the local unlock operations; it starts null, so callers must test
 * what GetLocalUnlocks answers.
 */
#include "world/progress/data/local_unlocks.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
LocalUnlocks* g_localUnlocks = nullptr;
}  // namespace

LocalUnlocks* SetLocalUnlocks(LocalUnlocks* unlocks) {
    LocalUnlocks* const previous = g_localUnlocks;
    g_localUnlocks = unlocks;
    return previous;
}
YX_SEAM("SetLocalUnlocks", "world/progress/data", g_localUnlocks != nullptr);

LocalUnlocks* GetLocalUnlocks() { return g_localUnlocks; }

}  // namespace Yx
