// printf formatting that also takes the MSVC size prefixes of the data and
// the original sources: "%I64u" -> "%llu", "%I32d" -> "%d", "%Iu" -> "%zu".
#pragma once
#include <cstdarg>
#include <cstddef>

namespace Yx {

// Writes the rewritten format into out and answers out, or answers format
// itself when nothing needs rewriting. Answers null when out is too small.
const char* RewritePrintfFormat(const char* format, char* out, size_t outSize);

// vsnprintf after the rewrite: answers the length of the whole result (which
// may be more than size - 1, as vsnprintf does), or -1 on a format error or
// when a format too long for the stack finds no memory for its rewrite.
int FormatV(char* buffer, size_t size, const char* format, va_list args);

}  // namespace Yx
