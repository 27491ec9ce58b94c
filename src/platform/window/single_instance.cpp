/*
 * Keeps a second instance out by holding an exclusive flock on a lock file. Acquire cleans up the
 * folder name, makes the folders, opens the file and tries the lock without waiting; the open
 * descriptor in m_fd is what holds it until Release.
 */
#include "platform/window/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/trace.h"
#include "platform/os/os_file.h"

namespace Yx {

namespace {

// Parents first: "/a/b/c" makes "/a", "/a/b", then the whole path. Only the last result counts.
bool MakeFolders(const std::string& folder) {
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
        OsCreateFolder(folder.substr(0, at).c_str());
    return OsCreateFolder(folder.c_str());
}

}  // namespace

SingleInstanceLock::Result SingleInstanceLock::Acquire(const char* folder, const char* name) {
    Release();
    std::string dir = folder != nullptr ? folder : "";
    // Stops at one character, so that the root "/" is not trimmed to nothing.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.empty() || name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) {
        Trace::Printf(TT_Default, TL_Error, "Single-instance lock: no usable folder or name");
        return Result::kUnavailable;
    }
    if (!MakeFolders(dir)) {
        Trace::Printf(TT_Default, TL_Warning, "Single-instance lock: cannot make '%s'", dir.c_str());
        return Result::kUnavailable;
    }
    std::string path = dir + "/" + name + ".lock";
    // O_CLOEXEC matters: a program started from this process would otherwise inherit the
    // descriptor and keep the lock alive.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        Trace::Printf(TT_Default, TL_Warning, "Single-instance lock: cannot open '%s': %s", path.c_str(),
                      std::strerror(errno));
        return Result::kUnavailable;
    }
    // The lock belongs to this open file, so it ends with the process however
    // the process ends.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, as close may change errno.
        int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
            return Result::kHeldElsewhere;
        Trace::Printf(TT_Default, TL_Warning, "Single-instance lock: cannot lock '%s': %s", path.c_str(),
                      std::strerror(error));
        return Result::kUnavailable;
    }
    // The holder's process id, for whoever looks.
    char pid[32];
    int length = std::snprintf(pid, sizeof(pid), "%ld\n", long(getpid()));
    // Written only once the lock is held, so a refused instance leaves the holder's id alone.
    // Emptied first, or a shorter id would keep old digits behind it.
    if (ftruncate(fd, 0) == 0 && write(fd, pid, size_t(length)) < 0) {
        // Only informative.
    }
    m_fd = fd;
    return Result::kAcquired;
}

void SingleInstanceLock::Release() {
    if (m_fd < 0)
        return;
    flock(m_fd, LOCK_UN);
    close(m_fd);
    m_fd = -1;
}

}  // namespace Yx
