/*
 * Counts the ragdoll places in use for each simulation world. Taking a place raises the pool's
 * count and hands out its generation; returning lowers the count only if that generation is still
 * current. The overloads without a world work on the Game world's pool. The limit is kept both
 * globally and in each pool, and SetMaxRagdolls and ResetRagdollPools bring the two together.
 */
#include "animation/ragdoll_pool.h"

#include "animation/co_ragdoll_gib.h"
#include "core/string.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {

namespace {

int32_t g_limit = kDefaultMaxRagdolls;
// The extra last slot serves out-of-range indices, so a bad index cannot disturb a real world's
// count.
RagdollPoolState g_pools[kSimWorldCount + 1];

// The pool line's fields: the free count and two guard words.
String PoolFields(const RagdollPoolState& pool) {
    String fields;
    AppendSyncTraceHex(fields, uint32_t(pool.Free()));
    AppendSyncTraceHex(fields, 0xDFDFDFDFu);
    AppendSyncTraceHex(fields, 0xDFDFDFDFu);
    return fields;
}

void TracePool(const EntityWorld* world, const char* label, const RagdollPoolState& pool) {
    if (IsSyncTraced(world))
        WriteSyncTraceLine(world, label, PoolFields(pool).CStr());
}

}  // namespace

RagdollPoolState& RagdollPoolOf(uint32_t worldIndex) {
    return g_pools[worldIndex < kSimWorldCount ? worldIndex : kSimWorldCount];
}

int32_t SetMaxRagdolls(int32_t limit) {
    const int32_t previous = g_limit;
    // Places in use are left alone: with 4 in use, lowering the limit from 5 to 2 leaves 0 free,
    // and raising it back to 5 leaves 1.
    g_limit = limit > 0 ? limit : 0;
    for (RagdollPoolState& pool : g_pools)
        pool.limit = g_limit;
    if (GetSyncTraceSink() != nullptr)
        WriteGameSyncTraceLine("Free ragdolls after set", PoolFields(RagdollPoolOf(WORLD_Game)).CStr());
    return previous;
}

int32_t MaxRagdolls() { return g_limit; }

int32_t FreeRagdolls() { return RagdollPoolOf(WORLD_Game).Free(); }

int32_t FreeRagdolls(uint32_t worldIndex) { return RagdollPoolOf(worldIndex).Free(); }

bool TakeRagdollPlace() {
    uint32_t generation = 0;
    // The test must come first, because the overload it calls counts a place even when the pool is
    // full.
    return FreeRagdolls() > 0 && TakeRagdollPlace(nullptr, generation);
}

void ReturnRagdollPlace() { ReturnRagdollPlace(nullptr, RagdollPoolOf(WORLD_Game).generation); }

bool TakeRagdollPlace(const EntityWorld* world, uint32_t& generation) {
    RagdollPoolState& pool = RagdollPoolOf(world != nullptr ? world->Index() : WORLD_Game);
    // Counted even without a free place: the ragdoll lives and holds one.
    const bool taken = pool.Free() > 0;
    // The count may pass the limit: at limit 5 with 5 in use it becomes 6, and two returns are
    // then needed before a place is free.
    ++pool.inUse;
    generation = pool.generation;
    TracePool(world, "Free ragdolls after add", pool);
    return taken;
}

void ReturnRagdollPlace(const EntityWorld* world, uint32_t generation) {
    RagdollPoolState& pool = RagdollPoolOf(world != nullptr ? world->Index() : WORLD_Game);
    // After a reset the old places are already gone from the count. A late return from generation
    // 1 must not lower the count of generation 2, which belongs to newer ragdolls.
    if (generation == pool.generation && pool.inUse > 0)
        --pool.inUse;
    TracePool(world, "Free ragdolls after remove", pool);
}

void ResetRagdollPools() {
    CoRagdollGib::ResetGibPools();
    for (RagdollPoolState& pool : g_pools) {
        pool.limit = g_limit;
        pool.inUse = 0;
        ++pool.generation;
    }
}

}  // namespace Yx
