/*
 * Moves text between 8-bit encodings and the 16-bit string, and duplicates raw 16-bit text. The
 * UTF-8 conversions run twice, once to measure and once to write into the exact space that
 * AppendRaw hands out.
 */
#include "core/wstring.h"

#include <cstring>

#include "core/memory.h"
#include "core/string.h"
#include "core/utf.h"

namespace Yx {

void WString::AppendUtf8(const char* text, int length) {
    if (!text)
        return;
    const size_t bytes = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    const size_t units = Utf8ToUtf16(text, bytes, nullptr, 0);
    if (units == 0)
        return;
    // The limit is tested on the size_t value, before the cast to 32 bits could cut it. A result
    // that is too long, or a null from AppendRaw, appends no text.
    char16_t* tail = units < kArrayMaxCount ? AppendRaw(static_cast<uint32_t>(units)) : nullptr;
    if (tail)
        Utf8ToUtf16(text, bytes, tail, units);
}

void WString::AppendLatin1(const char* text) {
    const size_t bytes = text ? std::strlen(text) : 0;
    if (bytes == 0)
        return;
    char16_t* tail = bytes < kArrayMaxCount ? AppendRaw(static_cast<uint32_t>(bytes)) : nullptr;
    // Going through unsigned char keeps 0xE9 as 0x00E9; a signed char would widen to 0xFFE9.
    for (size_t i = 0; tail && i < bytes; ++i)
        tail[i] = static_cast<unsigned char>(text[i]);
}

String WString::ToUtf8() const {
    String result;
    const size_t bytes = Utf16ToUtf8(CStr(), Length(), nullptr, 0);
    char* tail = bytes && bytes < kArrayMaxCount ? result.AppendRaw(static_cast<uint32_t>(bytes)) : nullptr;
    if (tail)
        Utf16ToUtf8(CStr(), Length(), tail, bytes);
    return result;
}

char16_t* WStrDup(const char16_t* text) {
    const uint32_t length = WString::TextLength(text);
    if (length == 0)
        return nullptr;
    // Widened before adding the terminator so the sum cannot wrap in 32 bits; three characters
    // take 8 bytes.
    const size_t size = sizeof(char16_t) * (size_t(length) + 1);
    auto* copy = static_cast<char16_t*>(Memory::New(size, kMEMTAG_String));
    if (copy) {
        std::memcpy(copy, text, sizeof(char16_t) * length);
        copy[length] = 0;
    }
    return copy;
}

}  // namespace Yx
