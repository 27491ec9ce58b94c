/*
 * Reads the process's surroundings from the environment, the system and the user database,
 * answering false or an empty string on failure. The two path queries double a buffer until the
 * result fits, up to 1 MiB.
 */
#include "platform/os/os_env.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace Yx {

bool OsGetEnvironment(const char* name, std::string& value) {
    value.clear();
    const char* found = name != nullptr ? std::getenv(name) : nullptr;
    if (found == nullptr)
        return false;
    value = found;
    return true;
}

std::string OsCurrentFolder() {
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr)
            return buffer.data();
        // Only ERANGE means the buffer was too small; a larger one would not cure other errors.
        if (errno != ERANGE || buffer.size() >= (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string OsProgramPath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        // readlink cuts a long path without saying so and adds no terminator. A result that fills
        // the buffer may be cut, so only a shorter one is accepted.
        if (size_t(n) < buffer.size())
            return std::string(buffer.data(), size_t(n));
        if (buffer.size() >= (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string OsUserDataHome() {
    std::string value;
    // The base-directory convention ignores relative values.
    if (OsGetEnvironment("XDG_DATA_HOME", value) && !value.empty() && value[0] == '/')
        return value;
    std::string home;
    if (!OsGetEnvironment("HOME", home) || home.empty() || home[0] != '/') {
        home.clear();
        std::vector<char> buffer(4096);
        passwd entry;
        passwd* result = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
            result->pw_dir != nullptr && result->pw_dir[0] == '/')
            home = result->pw_dir;
    }
    if (home.empty())
        return std::string();
    // "/home/x//" becomes "/home/x"; the size test leaves "/" itself for the next check.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home == "/")
        home.clear();  // "/.local/share", not "//.local/share"
    return home + "/.local/share";
}

}  // namespace Yx
