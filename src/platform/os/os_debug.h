// Debugger output.
#pragma once

namespace Yx {

// Writes text to the debugger channel (stderr here), as is.
void OsDebugOutput(const char* text);

}  // namespace Yx
