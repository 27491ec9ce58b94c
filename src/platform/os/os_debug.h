// Debugger output and the process-level last resort.
#pragma once

namespace Yx {

// Writes text to the debugger channel (stderr here), as is.
void OsDebugOutput(const char* text);
// True when a debugger is attached.
bool OsIsDebuggerPresent();

}  // namespace Yx
