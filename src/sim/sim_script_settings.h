// What scripts set on the simulation as a whole: a limit of ticks per frame
// and the simulation-bubble lock switch. Process-wide, like the simulation.
//
// The tick limit is pacing only (how many ticks a frame catches up), never
// what a tick computes, so it cannot split peers. The bubble lock is kept
// for the scripts that ask; nothing else reads it.
//
// Threading: main thread.
#pragma once
#include <cstdint>

namespace Yx {

inline constexpr int32_t kMaxScriptTickLimit = 30;

// At most ticks per frame in every simulated world (clamped to
// 1..kMaxScriptTickLimit); 0 or less: the time scale's limit again.
void SetScriptTickLimit(int32_t ticks);
// The limit set, 0 for none.
int32_t ScriptTickLimit();

void SetSimBubbleLocked(bool locked);
bool IsSimBubbleLocked();

}  // namespace Yx
