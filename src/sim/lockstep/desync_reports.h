// The comparison of two players' desync reports against the local Game
// world, written as readable text for a desync or process log: the
// differing component lists with their components, the physics bodies,
// phantoms, constraints and actions, and the world time and generators.
//
// Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

class SimWorld;
class SyncTraceManager;

// Appends the comparison of report a against report b to out. False when
// they cannot be compared: either is empty, their first words differ or are
// not the world's list count + 1, their entry indices part, or a section is
// shorter than its count says. traces (may be null) is dumped, unforced,
// when the trace hashes differed.
bool CompareDesyncReports(String& out, SimWorld& world, uint32_t simRandomWord, const Array<uint32_t>& a,
                          const Array<uint32_t>& b, SyncTraceManager* traces);

}  // namespace Yx
