/*
 * Turns MSVC size prefixes into standard ones before vsnprintf sees the format. The rewriter makes
 * a single pass, copying text into the caller's buffer, and its return value tells whether that
 * buffer, the untouched format or null came out. FormatV tries a stack buffer first and falls back
 * to the heap on null.
 */
#include "core/printf_format.h"

#include <cstdio>
#include <cstring>

#include "core/memory.h"

namespace Yx {

const char* RewritePrintfFormat(const char* format, char* out, size_t outSize) {
    // Without an 'I' there is no prefix to change, and out stays unwritten.
    if (!format || !std::strchr(format, 'I'))
        return format;
    size_t o = 0;
    auto put = [&](const char* s, size_t n) {
        // Stopping at equality keeps one byte for the terminator.
        if (o + n >= outSize)
            return false;
        std::memcpy(out + o, s, n);
        o += n;
        return true;
    };
    bool changed = false;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            if (!put(p++, 1))
                return nullptr;
            continue;
        }
        // Copy "%", flags, width and precision up to the length or conversion.
        const char* conversion = p++;
        // "%%" is copied as a pair, so the I64 in "%%I64" stays plain text.
        if (*p == '%') {
            if (!put(conversion, 2))
                return nullptr;
            ++p;
            continue;
        }
        while (*p && std::strchr("-+ #0123456789.*'", *p))
            ++p;
        if (!put(conversion, size_t(p - conversion)))
            return nullptr;
        // The longer prefixes are tested before the bare I, or "%I64u" would come out as "%z64u".
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            if (!put("ll", 2))
                return nullptr;
            p += 3;
            changed = true;
        } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
            p += 3;
            changed = true;
        } else if (p[0] == 'I') {
            if (!put("z", 1))
                return nullptr;
            p += 1;
            changed = true;
        }
    }
    if (!changed)
        return format;
    out[o] = '\0';
    return out;
}

int FormatV(char* buffer, size_t size, const char* format, va_list args) {
    if (!format)
        return -1;
    char local[512];
    const char* fmt = RewritePrintfFormat(format, local, sizeof local);
    if (fmt)
        return std::vsnprintf(buffer, size, fmt, args);
    // A format longer than the local buffer: rewrite on the heap (a rewrite
    // never makes a format longer).
    const size_t bigSize = std::strlen(format) + 1;
    char* big = static_cast<char*>(Memory::Alloc(bigSize, 1, kMEMTAG_String));
    if (!big)
        return -1;
    const int n = std::vsnprintf(buffer, size, RewritePrintfFormat(format, big, bigSize), args);
    Memory::Free(big);
    return n;
}

}  // namespace Yx
