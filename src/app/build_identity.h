// The game's own build as the peers of a game compare it: the code's build
// version and a hash of every byte of the running program file, so that
// two builds that differ in one byte of code never play together (they
// would step apart at once). Beside it the session compares the physics
// build and the mounted game data (OxilApp::PublishBuildFingerprint).
//
// Threading: main thread; the program's identity is read once.
#pragma once
#include <cstdint>

#include "core/string.h"

namespace Yx {

struct BuildIdentity {
    // "code build <version>, program <hash> (<bytes> bytes)", or "program
    // unreadable" when the file cannot be read.
    String text;
    uint32_t hash = 0;
    bool read = false;
};

// The identity of the program file at path.
BuildIdentity ProgramBuildIdentity(const char* path);
// The running program's, read on the first call.
const BuildIdentity& RunningBuildIdentity();

}  // namespace Yx
