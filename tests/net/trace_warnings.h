// How many lines of a trace capture are warnings or worse.
#pragma once
#include "support/test_support.h"

namespace Yx::test {

inline int CountWarnings(const TraceCapture& capture) {
    int warnings = 0;
    for (const TraceLine& line : capture.Lines())
        warnings += line.level <= TL_Warning ? 1 : 0;
    return warnings;
}

}  // namespace Yx::test
