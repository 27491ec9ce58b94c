// The ragdoll pool: how many character ragdolls may be alive at once in one
// simulation world. A ragdoll takes a place when it starts and gives it back
// when it is removed; with no place free the oldest ragdoll at rest is
// frozen first (FreeOldestStoppedRagdoll, co_ragdoll.h).
//
// One pool per simulation world (by index), because the pool decides
// whether a character ragdolls: it is that world's state. The places in use
// are counted directly (taken by a counted component, given back by it), so
// lowering and raising the limit never grants more than the limit. A level
// unload sets every pool back to the current limit with nothing in use and
// starts a new generation: a place taken before it is not given back.
//
// Game-world state: every peer sets the same limit. Main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class EntityWorld;

inline constexpr int32_t kDefaultMaxRagdolls = 5;

struct RagdollPoolState {
    int32_t limit = kDefaultMaxRagdolls;
    int32_t inUse = 0;
    uint32_t generation = 1;
    int32_t Free() const { return limit - inUse > 0 ? limit - inUse : 0; }
};

// The pool of world index (an index out of range answers a pool that
// nothing else uses).
RagdollPoolState& RagdollPoolOf(uint32_t worldIndex);

// Sets the current limit (negative counts as 0) and applies it to every
// world's pool; with the sync trace on, the Game world's pool line "Free
// ragdolls after set". Answers the previous limit.
int32_t SetMaxRagdolls(int32_t limit);
int32_t MaxRagdolls();
// The Game world's free places.
int32_t FreeRagdolls();
int32_t FreeRagdolls(uint32_t worldIndex);
// Takes a place (false, taking none, when none is free) and gives one back
// (nothing when none is in use): the Game world's pool.
bool TakeRagdollPlace();
void ReturnRagdollPlace();
// The same on world's pool (null: the Game world's), writing the pool line
// ("Free ragdolls after add" or "... after remove") for a traced world. A
// counted ragdoll holds its place even when none was free (the answer is
// whether one was); Return gives a place back only for the generation it was
// taken in.
bool TakeRagdollPlace(const EntityWorld* world, uint32_t& generation);
void ReturnRagdollPlace(const EntityWorld* world, uint32_t generation);
// Level unload: every pool back to the current limit, nothing in use, a new
// generation.
void ResetRagdollPools();

}  // namespace Yx
