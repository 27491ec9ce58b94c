#include "animation/ragdoll_pool.h"

namespace Yx {

namespace {
int32_t g_limit = kDefaultMaxRagdolls;
int32_t g_free = kDefaultMaxRagdolls;
}  // namespace

int32_t SetMaxRagdolls(int32_t limit) {
    const int32_t previous = g_limit;
    const int32_t inUse = g_limit - g_free;
    g_limit = limit;
    g_free = limit - inUse > 0 ? limit - inUse : 0;
    return previous;
}

int32_t MaxRagdolls() { return g_limit; }

int32_t FreeRagdolls() { return g_free; }

bool TakeRagdollPlace() {
    if (g_free <= 0)
        return false;
    --g_free;
    return true;
}

void ReturnRagdollPlace() {
    if (g_free < g_limit)
        ++g_free;
}

}  // namespace Yx
