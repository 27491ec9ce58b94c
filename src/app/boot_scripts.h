// The boot group: "Data/Config/boot.lua", "Data/Config/input.lua" and every
// script the boot script names, loaded together as one resource group before
// either runs, so that running the boot script does not stall on reads.
//
// Main thread, start-up only.
#pragma once
#include <cstddef>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

class RsClumpInstance;

inline constexpr const char* kBootScriptName = "Data/Config/boot.lua";
inline constexpr const char* kInputScriptName = "Data/Config/input.lua";
inline constexpr const char* kBootGroupName = "LuaScripts";

// The script paths a boot script names: every quoted text (either quote
// mark) that starts with data/ and ends with .lua directly before its
// closing quote, any letter case and either slash, taken as written. The
// scan knows no Lua syntax, so quoted paths in comments count too; a path
// built at run time does not. Appends to out.
void ScanBootScriptPaths(const char* text, size_t length, Array<String>& out);

// Makes the group (one user), adds both scripts and the scanned paths as
// "Blob" members and queues non-blocking loads of them. The caller loads it
// with LoadAll, and releases it (AddRef(-1), then delete) once the boot
// script has run. Null only when memory runs out.
RsClumpInstance* LoadBootScriptGroup();

}  // namespace Yx
