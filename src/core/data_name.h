// Names that data hands the engine to find a file or resource by: a script's
// dofile or loadfile, a level's tile, a resource naming another. Data is
// written by others (mods, downloaded levels), so such a name resolves inside
// the packs and under the data root only: it is relative, names no drive,
// holds no NUL byte, and its ".." components never climb above the root.
// "." and ".." are resolved here, by the text alone, so that what the file
// system would do with a link never decides where a name leads.
//
// Threading: plain functions over the caller's buffers.
#pragma once
#include <cstddef>

namespace Yx {

// Bytes of a resolved name, its terminator included (the file layer's
// path limit).
inline constexpr size_t kDataNameBytes = 260;

enum class DataNameFault {
    kNone,
    kEmpty,
    kNul,       // a NUL byte inside the name: it would name another file
    kAbsolute,  // a leading '/' or '\'
    kDrive,     // "C:" and the like
    kOutsideRoot,
    kTooLong,  // its resolved form does not fit kDataNameBytes
};

// Checks the length bytes of name. kNone with resolved set to name itself
// when it has no "." or ".." component, or to out holding the name without
// them ('/' between the rest); on a fault resolved is name and out is
// untouched.
DataNameFault ResolveDataName(const char* name, size_t length, char (&out)[kDataNameBytes], const char*& resolved);

// The fault in words, to follow the name in an error ("leaves the data
// root"); "" for kNone.
const char* DataNameFaultText(DataNameFault fault);

}  // namespace Yx
