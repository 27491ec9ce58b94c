// Session queries the whole program uses. Main thread.
#pragma once
#include <cstdint>

#include "core/array.h"

namespace Yx {

// A game is loaded (IsNetSessionActive) and its rules hold players.
bool IsNetSessionMultiplayer();
// The index of the first identity equal to id; -1 when none.
int32_t FindGUIDIndex(const Array<const uint64_t*>& ids, uint64_t id);

}  // namespace Yx
