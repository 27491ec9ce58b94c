// The ragdoll pool: how many character ragdolls may be alive at once. A
// ragdoll takes a place when it starts and gives it back when it is removed;
// with no place free the oldest ragdoll at rest is frozen first.
//
// Game-world state: every peer must set the same limit. Main thread only.
#pragma once
#include <cstdint>

namespace Yx {

inline constexpr int32_t kDefaultMaxRagdolls = 5;

// Sets the limit; the free places become the new limit less the places in
// use, never below 0. Answers the previous limit.
int32_t SetMaxRagdolls(int32_t limit);
int32_t MaxRagdolls();
int32_t FreeRagdolls();
// Takes a place (false, taking none, when none is free) and gives one back
// (never above the limit).
bool TakeRagdollPlace();
void ReturnRagdollPlace();

}  // namespace Yx
