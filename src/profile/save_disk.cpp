/*
 * Replaces a file by way of a temporary neighbour. The SaveDisk methods are thin steps over the
 * system's calls, and WriteFileDurably runs them in a fixed order: create, write, sync, close,
 * rename, sync folder. The data is synced before the rename so that the target's name never refers
 * to content still on its way to the device.
 */
#include "profile/save_disk.h"

#include <string>

#include "core/trace.h"
#include "resources/files/file_system.h"

namespace Yx {

OsFileHandle SaveDisk::Create(const char* path) {
    OsFileError error = OsFileError::kNone;
    OsFileHandle file = OsFileOpen(path, kOsFileWrite, OsFileCreation::kCreateOrReplace, &error);
    // Only a missing folder earns a second attempt, made once the folders exist.
    if (file == kOsNoFile && error == OsFileError::kPathNotFound && CreatePath(path))
        file = OsFileOpen(path, kOsFileWrite, OsFileCreation::kCreateOrReplace, nullptr);
    return file;
}

bool SaveDisk::Write(OsFileHandle file, const void* data, size_t size, int64_t offset) {
    return OsFileWrite(file, data, size, offset, nullptr) == int64_t(size);
}

bool SaveDisk::Sync(OsFileHandle file) { return OsFileFlush(file); }

bool SaveDisk::Close(OsFileHandle file) {
    OsFileClose(file);
    return true;
}

bool SaveDisk::Rename(const char* from, const char* to) { return OsRenameFile(from, to); }

bool SaveDisk::SyncFolder(const char* folder) { return OsSyncFolder(folder); }

bool SaveDisk::Delete(const char* path) { return OsDeleteFile(path); }

SaveDisk& SaveDisk::System() {
    static SaveDisk disk;
    return disk;
}

namespace {

bool Failed(const char* step, const std::string& path) {
    Trace::Printf(TT_Default, TL_Error, "SaveDisk: %s failed for %s", step, path.c_str());
    return false;
}

}  // namespace

bool WriteFileDurably(SaveDisk& disk, const char* path, const void* data, size_t size) {
    const std::string target(path);
    const std::string temporary = target + ".tmp";
    const OsFileHandle file = disk.Create(temporary.c_str());
    if (file == kOsNoFile)
        return Failed("creating the file", temporary);
    // Names the first step that failed; the rename is skipped once it is set.
    const char* failed = nullptr;
    // An empty file skips the write but is still synced.
    if (size != 0 && !disk.Write(file, data, size, 0))
        failed = "writing";
    else if (!disk.Sync(file))
        failed = "writing through";
    // Runs after a failed write too, or the handle would leak; an earlier failure keeps its place
    // in the log.
    if (!disk.Close(file) && failed == nullptr)
        failed = "closing";
    if (failed == nullptr && !disk.Rename(temporary.c_str(), target.c_str()))
        failed = "renaming";
    if (failed != nullptr) {
        disk.Delete(temporary.c_str());
        return Failed(failed, temporary);
    }
    // The new file is in place; only its entry may not be on the device yet.
    const size_t slash = target.find_last_of("/\\");
    // "saves/a.sav" gives "saves" and "a.sav" gives "."; "/a.sav" gives an empty string, which
    // becomes "/" below.
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    if (!disk.SyncFolder(folder.empty() ? "/" : folder.c_str()))
        return Failed("writing the folder through", folder);
    return true;
}

}  // namespace Yx
