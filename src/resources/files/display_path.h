// A path as a person reads it on this system: engine paths keep '\' as
// their separator (docs/architecture/platform.md, "Files and paths on Linux"), but what the
// program prints for a person (start-up's data paths, log and error lines)
// uses the system's '/'.
//
// Threading: any; a pure function.
#pragma once

#include "core/string.h"

namespace Yx {

// path with every '\' turned into '/'; empty for null.
String DisplayPath(const char* path);

}  // namespace Yx
