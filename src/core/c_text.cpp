/*
 * Copies, compares and scans C strings, with a defined result for null. Comparisons fold case
 * through ToLowerAscii. The two parsers take the cursor by reference, so repeated calls walk
 * through one text value by value.
 */
#include "core/c_text.h"

#include <climits>
#include <cstring>

#include "core/memory.h"

namespace Yx {

char* StrDup(const char* text, uint32_t tag) {
    if (!text)
        return nullptr;
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Memory::New(size, tag));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

void StrToLower(char* text) {
    for (; text && *text; ++text)
        *text = ToLowerAscii(*text);
}

bool StrEndsWith(const char* text, const char* suffix) {
    if (!text || !suffix)
        return false;
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    // The length test comes first, so the compare cannot start before text; an empty suffix
    // matches.
    return suffixLength <= length && std::memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

int StrNICmp(const char* a, const char* b, size_t n) {
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    for (size_t i = 0; i < n; ++i) {
        const int ca = static_cast<unsigned char>(ToLowerAscii(a[i]));
        const int cb = static_cast<unsigned char>(ToLowerAscii(b[i]));
        // Stopping at a difference or a shared terminator keeps both reads inside their texts,
        // which lets StrICmp pass SIZE_MAX as the limit.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
    return 0;
}

int StrICmp(const char* a, const char* b) { return StrNICmp(a, b, SIZE_MAX); }

bool ParseNextBool(const char*& cursor) {
    if (!cursor)
        return false;
    for (const char* p = cursor; *p; ++p) {
        const char c = ToLowerAscii(*p);
        // Word boundaries are not checked: "untrue" reads as true, with the cursor left after its
        // last letter.
        if (c == 't' && StrNICmp(p, "true", 4) == 0) {
            cursor = p + 4;
            return true;
        }
        if (c == 'f' && StrNICmp(p, "false", 5) == 0) {
            cursor = p + 5;
            return false;
        }
    }
    cursor += std::strlen(cursor);
    return false;
}

int ParseNextInt(const char*& cursor) {
    if (!cursor)
        return 0;
    const char* p = cursor;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (*p && !isDigit(*p) && !(*p == '-' && isDigit(p[1])))
        ++p;
    if (!*p) {
        cursor = p;
        return 0;
    }
    const bool negative = *p == '-';
    p += negative;
    long long value = 0;
    // Digits past the int range are still consumed but no longer added, so value stays below about
    // 2.2e10 and the cursor ends after the whole number.
    for (; isDigit(*p); ++p)
        if (value <= INT_MAX)
            value = value * 10 + (*p - '0');
    cursor = p;
    if (negative)
        return value > -static_cast<long long>(INT_MIN) ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace Yx
