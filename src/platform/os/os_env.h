// The process's surroundings: environment variables, the working folder, the
// program file and the user's data folder. Paths are the system's ('/').
#pragma once
#include <string>

namespace Yx {

// The variable's value; false (value emptied) when it is not set.
bool OsGetEnvironment(const char* name, std::string& value);
// The current working folder; empty when it cannot be read.
std::string OsCurrentFolder();
// The full path of the running program file; empty when unknown.
std::string OsProgramPath();
// The base folder of per-user application data: $XDG_DATA_HOME when it is
// an absolute path, else $HOME/.local/share (HOME from the environment or,
// without it, the user database). Empty when there is no home folder:
// callers must not fall back to the root of the file system.
std::string OsUserDataHome();

}  // namespace Yx
