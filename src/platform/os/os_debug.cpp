#include "platform/os/os_debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Yx {

void OsDebugOutput(const char* text) {
    if (text == nullptr)
        return;
    std::fputs(text, stderr);
}

bool OsIsDebuggerPresent() {
    // The kernel reports the tracing process, 0 when nobody traces us.
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr)
        return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return tracer != 0;
}

}  // namespace Yx
