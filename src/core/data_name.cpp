/*
 * Resolves a relative data name in two passes over its components. Simple checks first turn away
 * empty, NUL-holding, absolute and drive names. The first pass then proves that no step climbs
 * above the root, and the second rebuilds the name if it holds a dot component. The second pass
 * relies on that proof when it takes components back.
 */
#include "core/data_name.h"

#include <cstring>

namespace Yx {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The component of name starting at begin (separators excluded) ends at the
// returned index.
size_t ComponentEnd(const char* name, size_t length, size_t begin) {
    size_t end = begin;
    while (end < length && !IsSeparator(name[end]))
        ++end;
    return end;
}

bool IsDot(const char* name, size_t begin, size_t end) { return end - begin == 1 && name[begin] == '.'; }
bool IsDotDot(const char* name, size_t begin, size_t end) {
    return end - begin == 2 && name[begin] == '.' && name[begin + 1] == '.';
}

}  // namespace

DataNameFault ResolveDataName(const char* name, size_t length, char (&out)[kDataNameBytes], const char*& resolved) {
    resolved = name;
    if (name == nullptr || length == 0)
        return DataNameFault::kEmpty;
    if (std::memchr(name, 0, length) != nullptr)
        return DataNameFault::kNul;
    if (IsSeparator(name[0]))
        return DataNameFault::kAbsolute;
    if (length >= 2 && IsLetter(name[0]) && name[1] == ':')
        return DataNameFault::kDrive;

    // First pass: the depth below the root at every step, and whether any
    // component needs resolving.
    int depth = 0;
    bool dots = false;
    for (size_t begin = 0; begin < length;) {
        const size_t end = ComponentEnd(name, length, begin);
        if (IsDotDot(name, begin, end)) {
            // Checked at each step, not just at the end: "../a" finishes at depth 0 yet leaves the
            // root on the way.
            if (--depth < 0)
                return DataNameFault::kOutsideRoot;
            dots = true;
        } else if (IsDot(name, begin, end)) {
            dots = true;
        } else if (end > begin) {
            // Empty components, from doubled or trailing separators, add no depth.
            ++depth;
        }
        begin = end + 1;
    }
    // Without dot components the caller's own text is the result, its backslashes and doubled
    // separators left as they were.
    if (!dots)
        return DataNameFault::kNone;

    // Second pass: the kept components, each ".." taking back the last one.
    size_t starts[kDataNameBytes];
    size_t kept = 0;
    size_t used = 0;
    for (size_t begin = 0; begin < length;) {
        const size_t end = ComponentEnd(name, length, begin);
        if (IsDotDot(name, begin, end)) {
            // The first pass guarantees that kept is above 0 here. Cutting back to the recorded
            // start drops the separator too: in "a/b/../c", b starts at 1, so used returns to 1
            // and the result is "a/c".
            used = starts[--kept];
        } else if (!IsDot(name, begin, end) && end > begin) {
            const size_t separator = kept > 0 ? 1 : 0;
            // The final + 1 reserves the terminator, so at most 259 characters fit.
            if (used + separator + (end - begin) + 1 > kDataNameBytes)
                return DataNameFault::kTooLong;
            starts[kept++] = used;
            if (separator != 0)
                out[used++] = '/';
            std::memcpy(out + used, name + begin, end - begin);
            used += end - begin;
        }
        begin = end + 1;
    }
    // Reached by names such as "." or "a/..", which resolve to the root itself.
    if (used == 0)
        return DataNameFault::kEmpty;
    out[used] = 0;
    resolved = out;
    return DataNameFault::kNone;
}

const char* DataNameFaultText(DataNameFault fault) {
    switch (fault) {
        case DataNameFault::kNone:
            return "";
        case DataNameFault::kEmpty:
            return "the name is empty";
        case DataNameFault::kNul:
            return "the name holds a NUL byte";
        case DataNameFault::kAbsolute:
            return "an absolute name is outside the game's data";
        case DataNameFault::kDrive:
            return "a drive name is outside the game's data";
        case DataNameFault::kOutsideRoot:
            return "'..' leaves the data root";
        case DataNameFault::kTooLong:
            return "the name is too long";
    }
    return "";
}

}  // namespace Yx
