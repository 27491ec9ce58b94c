// The resource log: a binary file for tools that follow resource activity.
// Four tables (events, strings, new rows, pairs), each filled at its front
// part while its back part is written, go to the file in sections of one
// flush (little-endian; each section starts with a 16-bit entry count):
//   new rows  u32 row, then three texts: the type name, the resource name
//             ("(Anonymous)" without one), the type's extensions
//   events    all code bytes, then all first u32 values, then all second ones
//   strings   u32 id, then its text (u32 0 alone for a null text)
//   pairs     u32, u32
// A text is u32 (length + 1), its characters and a zero byte. A table with
// more than 65,535 entries spreads over several flushes' sections.
//
// Threading: any thread may record; recording and swapping hold the log
// lock, writing holds the flush lock. Started and stopped on the main thread.
#pragma once
#include <cstdint>

namespace Yx {

// Opens fileName under the write root (created anew) and starts the log;
// a log already running is stopped first. False, logged, when the file
// cannot be created. Keeps the file name (ResourceLogFile, resource_settings.h).
bool Rs_StartResourceLog(const char* fileName);
// Writes what the tables hold and closes the file; nothing when no log runs.
void Rs_StopResourceLog();
bool Rs_IsResourceLogActive();
// Swaps the front parts to the back and writes them.
void Rs_FlushResourceLog();

// Recorders: nothing when no log runs.
void Rs_LogResourceEvent(uint8_t code, uint32_t first, uint32_t second);
void Rs_LogResourceString(uint32_t id, const char* text);
void Rs_LogNewResourceRow(uint32_t row);
void Rs_LogResourcePair(uint32_t first, uint32_t second);

}  // namespace Yx
