// Helpers over zero-terminated 8-bit texts. Letter case is ASCII only.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Yx {

// A copy of text with its terminator in a block of tag (alignment 16; free
// with Memory::Free). Null for null, and when memory runs out (after the
// out-of-memory callback).
char* StrDup(const char* text, uint32_t tag);

inline char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Lowers the ASCII capitals of text in place; null is ignored.
void StrToLower(char* text);
// True when text ends with suffix (case-sensitive). False for null.
bool StrEndsWith(const char* text, const char* suffix);
// Case-insensitive comparisons: <0, 0, >0. Null sorts before any text.
int StrICmp(const char* a, const char* b);
int StrNICmp(const char* a, const char* b, size_t n);
inline bool StrIEquals(const char* a, const char* b) { return StrICmp(a, b) == 0; }

// Skips to the next T or F (either case) that starts the word "true" or
// "false" (any case), reads it and moves the cursor past it. False, with the
// cursor at the end, when there is none.
bool ParseNextBool(const char*& cursor);
// Skips to the next digit, or minus sign before a digit, reads a decimal
// integer (clamped to the int range) and moves the cursor past it. 0, with
// the cursor at the end, when there is none.
int ParseNextInt(const char*& cursor);

}  // namespace Yx
