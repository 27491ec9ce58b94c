/*
 * Normalises, hashes and compares engine paths, and wraps two interlocked operations. PathHash and
 * PathCompare both read through PathChar, so texts that compare equal over their full length also
 * hash alike, which a table keyed by path relies on. Neither joins runs of separators, so "a\\b"
 * and "a\b" differ until NormalizePath has run.
 */
#include "resources/files/path_util.h"

#include "core/c_text.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

// The character as paths compare it: lower case, '/' as '\'.
char PathChar(char c) { return c == '/' ? '\\' : ToLowerAscii(c); }

}  // namespace

char* NormalizePath(const char* path, char* out, size_t size) {
    if (out == nullptr || size == 0)
        return nullptr;
    out[0] = 0;
    if (path == nullptr)
        return nullptr;
    size_t n = 0;
    for (const char* p = path; *p != 0; ++p) {
        const bool separator = IsPathSeparator(*p);
        if (separator && n > 0 && out[n - 1] == '\\')
            continue;
        // One byte is kept for the terminator: a size of 4 takes three characters.
        if (n + 1 >= size) {
            out[0] = 0;
            return nullptr;
        }
        out[n++] = separator ? '\\' : *p;
    }
    out[n] = 0;
    return out;
}

uint32_t PathHash(const char* text) {
    uint32_t h = 0;
    // "AB" gives 97 * 31 + 98 = 3105, just as "ab" does; long texts wrap modulo 2^32.
    for (const char* p = text; p != nullptr && *p != 0; ++p)
        h = h * 31 + static_cast<unsigned char>(PathChar(*p));
    return h;
}

int PathCompare(const char* a, const char* b, size_t n) {
    a = a != nullptr ? a : "";
    b = b != nullptr ? b : "";
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(PathChar(a[i]));
        const unsigned char y = static_cast<unsigned char>(PathChar(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
        // x equals y here, so both texts end together and reading on would pass their terminators.
        if (x == 0)
            return 0;
    }
    return 0;
}

const char* FileNamePart(const char* path) {
    if (path == nullptr)
        return nullptr;
    const char* name = path;
    for (const char* p = path; *p != 0; ++p)
        if (IsPathSeparator(*p))
            name = p + 1;
    return name;
}

int64_t AtomicAdd64(volatile int64_t* variable, int64_t addend) {
    // The interlocked add answers the new value; wrap-around as it does.
    return static_cast<int64_t>(static_cast<uint64_t>(OsInterlockedAdd64(variable, addend)) -
                                static_cast<uint64_t>(addend));
}

int64_t AtomicExchange64(volatile int64_t* variable, int64_t value) { return OsInterlockedExchange64(variable, value); }

}  // namespace Yx
