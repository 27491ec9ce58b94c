#include "world/progress/data/local_unlocks.h"

namespace Yx {

namespace {
LocalUnlocks* g_localUnlocks = nullptr;
}  // namespace

LocalUnlocks* SetLocalUnlocks(LocalUnlocks* unlocks) {
    LocalUnlocks* const previous = g_localUnlocks;
    g_localUnlocks = unlocks;
    return previous;
}

LocalUnlocks* GetLocalUnlocks() { return g_localUnlocks; }

}  // namespace Yx
