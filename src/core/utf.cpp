/*
 * Converts text between UTF-8 and UTF-16, one code point at a time. Both converters decode a code
 * point, encode it into a small local buffer and hand that to Put, which counts the units and
 * stores them only when all of them fit. The count goes on after dst is full or when it is null,
 * so a caller can measure first, allocate, then run the same call again to write.
 */
#include "core/utf.h"

namespace Yx {
namespace {

bool InRange(unsigned char byte, unsigned lo, unsigned hi) { return byte >= lo && byte <= hi; }

// Writes n units at dst[needed] when they all fit; always counts them.
template <typename Unit>
void Put(const Unit* units, size_t n, Unit* dst, size_t capacity, size_t& needed) {
    if (dst && needed + n <= capacity)
        for (size_t i = 0; i < n; ++i)
            dst[needed + i] = units[i];
    needed += n;
}

}  // namespace

char32_t DecodeUtf8(const char*& p, const char* end) {
    // Read as unsigned, because bytes from 0x80 up would be negative where char is signed and the
    // range tests would fail.
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const unsigned char lead = s[0];
    if (lead < 0x80) {
        ++p;
        return lead;
    }
    int extra;
    // Only the second byte can reveal an overlong form, a surrogate or a value that is too large,
    // so the lead narrows lo and hi for that byte alone. F0 8F BF BF, for example, would be
    // U+FFFF, which fits in three bytes, so F0 needs at least 90.
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    char32_t cp;
    if (InRange(lead, 0xC2, 0xDF)) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (InRange(lead, 0xE0, 0xEF)) {
        extra = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;  // no overlong forms
        else if (lead == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (InRange(lead, 0xF0, 0xF4)) {
        extra = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        ++p;  // a continuation byte or a lead that is never valid
        return kReplacementChar;
    }
    const auto* limit = reinterpret_cast<const unsigned char*>(end);
    for (int i = 1; i <= extra; ++i) {
        if (s + i >= limit || !InRange(s[i], i == 1 ? lo : 0x80, i == 1 ? hi : 0xBF)) {
            // The byte that failed is not consumed, since it may start the next character: E2 82
            // 41 gives one U+FFFD for the first two bytes, then "A".
            p += i;  // the valid start of the sequence is one replacement
            return kReplacementChar;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    p += extra + 1;
    return cp;
}

size_t Utf8ToUtf16(const char* src, size_t length, char16_t* dst, size_t capacity) {
    size_t needed = 0;
    if (!src)
        return 0;
    const char* p = src;
    const char* end = src + length;
    while (p < end) {
        const char32_t cp = DecodeUtf8(p, end);
        if (cp < 0x10000) {
            const char16_t unit = static_cast<char16_t>(cp);
            Put(&unit, 1, dst, capacity, needed);
        } else {
            // U+1F600 leaves v = 0xF600, which splits into 0x3D and 0x200 and gives the pair D83D
            // DE00.
            const char32_t v = cp - 0x10000;
            const char16_t pair[2] = {static_cast<char16_t>(0xD800 + (v >> 10)),
                                      static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
            Put(pair, 2, dst, capacity, needed);
        }
    }
    return needed;
}

size_t Utf16ToUtf8(const char16_t* src, size_t length, char* dst, size_t capacity) {
    size_t needed = 0;
    if (!src)
        return 0;
    for (size_t i = 0; i < length; ++i) {
        char32_t cp = src[i];
        // A high surrogate counts only with a low one right after it, and the extra ++i then skips
        // that second unit. Any other surrogate, including a high one at the very end, falls to
        // the next branch and takes three bytes as U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacementChar;
        }
        char bytes[4];
        size_t n;
        if (cp < 0x80) {
            bytes[0] = static_cast<char>(cp);
            n = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 4;
        }
        Put(bytes, n, dst, capacity, needed);
    }
    return needed;
}

}  // namespace Yx
