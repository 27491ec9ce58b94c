// Files and folders of the operating system, by path and by handle.
//
// Paths: the engine keeps '\' as its separator; every call here takes '\'
// and '/' alike and turns '\' into '/' on the way to the system, so a
// backslash is never part of a file name. Letter case: a path whose exact
// spelling does not exist is matched one component at a time without regard
// to ASCII case (OsNativePath), so data written on a system that ignores
// case opens here. "Absolute" means a leading separator.
//
// Threading: every function may be called from any thread; a handle is used
// by one thread at a time (pread and pwrite keep no shared position).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Yx {

using OsFileHandle = int;
inline constexpr OsFileHandle kOsNoFile = -1;

// Why a file call failed.
enum class OsFileError : int32_t {
    kNone = 0,
    kNotFound,      // the file does not exist (its folder does)
    kPathNotFound,  // a folder of the path does not exist
    kFileCorrupt,   // the file system reports the file's structure damaged
    kDiskCorrupt,   // the device reports an input/output error
    kOther,
};

// Access bits of OsFileOpen.
inline constexpr uint32_t kOsFileRead = 1;
inline constexpr uint32_t kOsFileWrite = 2;

enum class OsFileCreation : int32_t {
    kOpenExisting,
    kOpenOrCreate,
    kTruncateExisting,
    kCreateOrReplace,
};

// Opens a file (never a folder) with access (kOsFileRead | kOsFileWrite,
// at least one). kOsNoFile on failure, with the reason in *error (may be
// null). Files are created with mode 0666 less the process's umask.
OsFileHandle OsFileOpen(const char* path, uint32_t access, OsFileCreation creation, OsFileError* error);
void OsFileClose(OsFileHandle file);
// Reads up to count bytes at offset (bytes); fewer only at the end of the
// file. The count read, or -1 with the reason in *error (may be null).
int64_t OsFileRead(OsFileHandle file, void* buffer, size_t count, int64_t offset, OsFileError* error);
// Writes count bytes at offset: count, or -1 with the reason in *error.
int64_t OsFileWrite(OsFileHandle file, const void* buffer, size_t count, int64_t offset, OsFileError* error);
// The size in bytes, -1 on failure.
int64_t OsFileSize(OsFileHandle file);
// Sets the end of the file at size bytes (growing fills with zeros).
bool OsFileSetSize(OsFileHandle file, int64_t size);
// Writes the file's buffers through to the device.
bool OsFileFlush(OsFileHandle file);

// Last-write times are 100 ns ticks since 1601-01-01 UTC, the order of the
// times files carry on other systems. 0 when unknown.
uint64_t OsFileModifiedTime(OsFileHandle file);
bool OsPathModifiedTime(const char* path, uint64_t* time);
// Converts seconds and nanoseconds since 1970 to such ticks (0 before 1601).
uint64_t OsFileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

// True when something exists at path; *isFolder (may be null) tells what.
bool OsPathExists(const char* path, bool* isFolder);
bool OsDeleteFile(const char* path);
// Renames a file, replacing whatever file the new path names (atomic within
// one file system: a reader sees the old file or the new, never a mixture).
bool OsRenameFile(const char* from, const char* to);
// Writes a folder's entries (creations, renames) through to the device, so
// that a rename survives a power loss.
bool OsSyncFolder(const char* path);
// Creates one folder; a folder already there counts as success.
bool OsCreateFolder(const char* path);
// Removes an empty folder.
bool OsRemoveFolder(const char* path);

struct OsFolderEntry {
    std::string name;
    bool isFolder = false;
};

// The entries of the folder at path whose names match pattern (wildcards '*'
// and '?', without regard to case; null, "" and "*.*" match all), skipping
// hidden ones (a leading '.', so "." and ".." too) and, unless withFolders,
// folders. Appended in a fixed order (names without case, then bytes),
// whatever order the system lists them in. False when the folder cannot be
// read.
bool OsListFolder(const char* path, const char* pattern, bool withFolders, std::vector<OsFolderEntry>& entries);

// The system's spelling of path: separators become '/', and, when the exact
// spelling does not exist, each component is matched without case against
// its folder (where several match, the first in byte order wins); the first
// component that matches nothing and everything after it stay as given, so
// a file about to be created keeps its new name. Resolved prefixes of
// absolute paths are cached (deleting through this layer empties the cache),
// and a folder's listing is kept while the folder's time stays the same.
std::string OsNativePath(const char* path);

}  // namespace Yx
