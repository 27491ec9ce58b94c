// UTF-8 <-> UTF-16 conversion over char16_t.
//
// Invalid input never stops a conversion: a malformed UTF-8 sequence (stray
// continuation byte, overlong form, encoded surrogate, value above U+10FFFF,
// cut-off sequence) and an unpaired UTF-16 surrogate each become U+FFFD.
#pragma once
#include <cstddef>

namespace Yx {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes one code point at [p, end) and moves p past it (past the invalid
// part, at least one byte, for U+FFFD). p must be below end.
char32_t DecodeUtf8(const char*& p, const char* end);

// Converts length units of src. Answers the number of units the whole result
// takes; writes the whole code points that fit into dst (capacity units,
// dst may be null to measure). No terminator is written.
size_t Utf8ToUtf16(const char* src, size_t length, char16_t* dst, size_t capacity);
size_t Utf16ToUtf8(const char16_t* src, size_t length, char* dst, size_t capacity);

}  // namespace Yx
