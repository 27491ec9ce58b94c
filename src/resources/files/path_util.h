// Small path helpers the file system and the resource tables share.
//
// Engine paths use '\' as their separator ('/' is accepted everywhere and
// turned into '\'); the platform layer turns them into the system's form.
// A path is absolute when it starts with a separator.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Yx {

// Bytes of a path buffer, the terminator included: paths hold at most 259
// characters.
inline constexpr size_t kMaxPathBytes = 260;

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
// A leading '\' or '/'. False for null.
inline bool IsAbsolutePath(const char* path) { return path != nullptr && IsPathSeparator(path[0]); }

// Copies path into out (size bytes) with every run of '\' and '/' turned
// into one '\'. Null, with out emptied, when the result does not fit (it is
// never cut: a cut name would name another file) or for a null path.
char* NormalizePath(const char* path, char* out, size_t size);

// h = h * 31 + c over the characters, with 'A'-'Z' lowered and '/' taken as
// '\'. 0 for null.
uint32_t PathHash(const char* text);
// Compares at most n characters without case, '/' equal to '\': 0 when they
// match over n characters or end together, else the sign of the first
// difference. Null counts as the empty text.
int PathCompare(const char* a, const char* b, size_t n);
// The text after the last '/' or '\' (the whole path without one).
const char* FileNamePart(const char* path);

// 64-bit atomic operations (full barrier); both answer the old value.
int64_t AtomicAdd64(volatile int64_t* variable, int64_t addend);
int64_t AtomicExchange64(volatile int64_t* variable, int64_t value);

}  // namespace Yx
