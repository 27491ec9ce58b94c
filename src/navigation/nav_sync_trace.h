// The navigation's sync-trace lines: a text, then values as "0x" and eight
// upper-case hexadecimal digits each followed by a blank, then a line feed
// (a blank after the text unless it ends with one). Only the Game world is
// traced; with no sink installed a line costs one test.
//
// Threading: main thread.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace Yx {

// Whether navigation lines go out now.
bool IsNavTraced();
void WriteNavTrace(const char* text, std::initializer_list<uint32_t> values = {});
// A signed value as its raw 32 bits.
inline uint32_t TraceWord(int32_t value) { return uint32_t(value); }

}  // namespace Yx
