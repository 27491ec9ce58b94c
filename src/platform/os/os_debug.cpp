/*
 * Passes a string unchanged to stderr; a null pointer writes nothing.
 */
#include "platform/os/os_debug.h"

#include <cstdio>

namespace Yx {

void OsDebugOutput(const char* text) {
    if (text == nullptr)
        return;
    std::fputs(text, stderr);
}

}  // namespace Yx
