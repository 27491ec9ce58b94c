/*
 * Copies a path byte by byte into a scratch array, exchanging separators, and returns it as a
 * String of the same length.
 */
#include "resources/files/display_path.h"

#include <cstring>

#include "core/array.h"

namespace Yx {

String DisplayPath(const char* path) {
    if (path == nullptr)
        return String();
    const size_t length = std::strlen(path);
    Array<char> text(kMEMTAG_RsrcPaths);
    text.Resize(uint32_t(length));
    for (size_t i = 0; i < length; ++i)
        text[uint32_t(i)] = path[i] == '\\' ? '/' : path[i];
    return String(text.Data(), int(length), kMEMTAG_RsrcPaths);
}

}  // namespace Yx
