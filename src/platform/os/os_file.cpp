/*
 * Gives file access by path and by descriptor over POSIX calls, matching paths without ASCII case
 * when the exact spelling is missing. Path calls unify the separators, try the name as given, and
 * only then let ResolveComponents search folder by folder. That search shares a process-wide cache
 * of resolved prefixes and folder listings under one mutex; deleting, renaming and removing
 * folders empty it. Reads and writes take explicit offsets and carry on after partial or
 * interrupted transfers.
 */
#include "platform/os/os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace Yx {

namespace {

// Seconds from 1601-01-01 to 1970-01-01, and ticks of 100 ns per second.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr int64_t kFileTimeTicksPerSecond = 10000000;
constexpr int64_t kNanosecondsPerFileTimeTick = 100;
// Resolved prefixes and folder listings kept before the cache starts again.
constexpr size_t kMaxCachedPrefixes = 8192;
constexpr size_t kMaxCachedFolders = 256;
// A folder changed less than this long ago may change again without its
// time moving (file systems stamp with a coarse clock), so its listing is
// read again rather than kept.
constexpr int64_t kSettledSeconds = 2;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kNewFolderMode = 0777;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(const std::string& text) {
    std::string lower(text);
    for (char& c : lower)
        c = LowerAscii(c);
    return lower;
}

// '\' becomes '/', and runs of separators become one.
std::string SystemSeparators(const char* path) {
    // Merging runs also means that ResolveComponents never meets an empty component: "a\\b//c" has
    // just the parts a, b and c.
    std::string result;
    for (const char* p = path; *p != 0; ++p) {
        const char c = *p == '\\' ? '/' : *p;
        if (c == '/' && !result.empty() && result.back() == '/')
            continue;
        result.push_back(c);
    }
    return result;
}

bool StatPath(const std::string& path, struct stat* info) {
    int result;
    do {
        result = stat(path.c_str(), info);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool Exists(const std::string& path) {
    struct stat info;
    return StatPath(path, &info);
}

OsFileError ErrorFromErrno(int error) {
    switch (error) {
        // ENOENT covers a missing file and a missing folder alike; OsFileOpen tells them apart
        // afterwards by looking at the parent.
        case ENOENT:
            return OsFileError::kNotFound;
        case ENOTDIR:
            return OsFileError::kPathNotFound;
        case EIO:
            return OsFileError::kDiskCorrupt;
        case EUCLEAN:
        case EBADMSG:
            return OsFileError::kFileCorrupt;
        default:
            return OsFileError::kOther;
    }
}

void SetError(OsFileError* out, OsFileError error) {
    if (out != nullptr)
        *out = error;
}

// A folder's entries by their lower-case names (the first spelling in byte
// order where several match), valid while the folder's time is unchanged.
struct FolderListing {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    std::unordered_map<std::string, std::string> byLower;
};

// Resolved spellings of absolute path prefixes, by their lower-case form,
// and folder listings by the folder's path. Never destroyed: files may be
// opened while exit routines run.
struct ResolveCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> spellings;
    std::unordered_map<std::string, FolderListing> folders;
};

ResolveCache& Cache() {
    static ResolveCache* cache = new ResolveCache;
    return *cache;
}

bool CachedSpelling(const std::string& key, std::string& spelling) {
    ResolveCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.spellings.find(key);
    if (found == cache.spellings.end())
        return false;
    spelling = found->second;
    return true;
}

void CacheSpelling(const std::string& key, const std::string& spelling) {
    ResolveCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Starting over loses no information, since a dropped prefix is simply resolved again. It
    // bounds the memory without tracking which entries are in use.
    if (cache.spellings.size() >= kMaxCachedPrefixes)
        cache.spellings.clear();
    cache.spellings[key] = spelling;
}

// Empties both maps. CachedSpelling's answers are used without asking the disk again, so a
// spelling that outlived its file or folder would keep sending lookups to a name that is gone.
void ForgetSpellings() {
    ResolveCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.spellings.clear();
    cache.folders.clear();
}

std::string Lookup(const FolderListing& listing, const std::string& lower) {
    const auto found = listing.byLower.find(lower);
    return found != listing.byLower.end() ? found->second : std::string();
}

// The entry of folder that equals name without case (the first in byte
// order when several do); empty when none does.
std::string FindNoCase(const std::string& folder, const std::string& name) {
    struct stat info;
    if (!StatPath(folder, &info))
        return std::string();
    const std::string lower = LowerCopy(name);
    ResolveCache& cache = Cache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto found = cache.folders.find(folder);
        // Both parts of the time must be equal, not merely no newer: a folder whose time was set
        // back has changed too.
        if (found != cache.folders.end() && found->second.seconds == info.st_mtim.tv_sec &&
            found->second.nanoseconds == info.st_mtim.tv_nsec)
            return Lookup(found->second, lower);
    }
    // The folder is read without holding the lock, so a slow disk does not stall other threads.
    // Two threads may read the same folder at once; each stores a complete listing and the last
    // one stays.
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return std::string();
    FolderListing listing;
    // This time was taken before the entries are read. A change during the reading gives the
    // folder a newer time than the listing, and the next lookup reads it again.
    listing.seconds = info.st_mtim.tv_sec;
    listing.nanoseconds = info.st_mtim.tv_nsec;
    while (const dirent* entry = readdir(dir)) {
        std::string& spelling = listing.byLower[LowerCopy(entry->d_name)];
        // readdir has no fixed order, so the smallest spelling is kept: of "data" and "Data" it is
        // "Data", as 'D' sorts before 'd' in bytes.
        if (spelling.empty() || std::strcmp(entry->d_name, spelling.c_str()) < 0)
            spelling = entry->d_name;
    }
    closedir(dir);
    // Looked up before the listing is moved into the cache below, which leaves the local one
    // unusable.
    std::string match = Lookup(listing, lower);
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // A folder changed at second 100 and read at 101 is not kept; read at 102 it is.
    if (now.tv_sec - info.st_mtim.tv_sec >= kSettledSeconds) {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.folders.size() >= kMaxCachedFolders)
            cache.folders.clear();
        cache.folders[folder] = std::move(listing);
    }
    return match;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Walks the path from the left, with the spelling found so far in actual. If the disk holds
// "/data/Maps", then "/Data/maps/A.txt" goes through the keys "/data" and "/data/maps" to
// "/data/Maps", and a file that matches nothing ends as "/data/Maps/A.txt". given must not be
// empty, since its first and last characters are read; the callers check that.
std::string ResolveComponents(const std::string& given) {
    const bool absolute = given[0] == '/';
    std::string actual = absolute ? "/" : "";
    size_t start = absolute ? 1 : 0;
    while (start < given.size()) {
        size_t end = given.find('/', start);
        if (end == std::string::npos)
            end = given.size();
        const std::string component = given.substr(start, end - start);
        // Relative paths bypass the cache, because the same text names another place once the
        // working folder changes.
        const std::string key = absolute ? LowerCopy(given.substr(0, end)) : std::string();
        std::string spelling;
        if (!absolute || !CachedSpelling(key, spelling)) {
            spelling = Join(actual, component);
            // The exact spelling is tried first, so a folder is listed only when that fails. "."
            // and ".." pass through as they are.
            if (component != "." && component != ".." && !Exists(spelling)) {
                const std::string match = FindNoCase(actual.empty() ? "." : actual, component);
                // Returns before CacheSpelling, so a missing name is never remembered and a file
                // created later under it is found.
                if (match.empty())
                    return spelling + given.substr(end);  // the rest stays as given
                spelling = Join(actual, match);
            }
            if (absolute)
                CacheSpelling(key, spelling);
        }
        actual = spelling;
        start = end + 1;
    }
    // The loop drops a trailing separator. It is put back because with it the system accepts only
    // a folder.
    if (given.back() == '/' && actual.back() != '/')
        actual.push_back('/');
    return actual;
}

// The parent folder of a system path ("." for a bare name).
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // "/a" gives "/" and "a/b" gives "a"; without the first case the parent of "/a" would be an
    // empty path.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Compares without case, then by length, then by bytes. The last step gives "Map" and "map" a
// fixed order; without it they would count as equal and std::sort could leave them either way
// round. Comparing as unsigned puts bytes above 127 after ASCII.
bool SortsBefore(const OsFolderEntry& a, const OsFolderEntry& b) {
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        const char x = LowerAscii(a.name[i]);
        const char y = LowerAscii(b.name[i]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.name.size() != b.name.size())
        return a.name.size() < b.name.size();
    return a.name < b.name;
}

// stat of path by the system's spelling: the exact one first, then the
// resolved one.
bool StatNoCase(const char* path, struct stat* info) {
    if (path == nullptr || path[0] == 0)
        return false;
    const std::string given = SystemSeparators(path);
    if (StatPath(given, info))
        return true;
    const std::string resolved = ResolveComponents(given);
    // When resolving changed nothing, a second stat would only repeat the one that failed.
    return resolved != given && StatPath(resolved, info);
}

}  // namespace

std::string OsNativePath(const char* path) {
    if (path == nullptr || path[0] == 0)
        return std::string();
    const std::string given = SystemSeparators(path);
    if (Exists(given))
        return given;
    return ResolveComponents(given);
}

OsFileHandle OsFileOpen(const char* path, uint32_t access, OsFileCreation creation, OsFileError* error) {
    // Set in advance, so the early returns below, for bad arguments or for a folder, report kOther
    // without setting it themselves.
    SetError(error, OsFileError::kOther);
    if (path == nullptr || path[0] == 0 || (access & (kOsFileRead | kOsFileWrite)) == 0)
        return kOsNoFile;
    int flags = O_CLOEXEC;
    if ((access & kOsFileRead) && (access & kOsFileWrite))
        flags |= O_RDWR;
    else
        flags |= (access & kOsFileWrite) ? O_WRONLY : O_RDONLY;
    switch (creation) {
        case OsFileCreation::kOpenExisting:
            break;
        case OsFileCreation::kOpenOrCreate:
            flags |= O_CREAT;
            break;
        case OsFileCreation::kTruncateExisting:
        case OsFileCreation::kCreateOrReplace:
            // Truncating needs write access.
            if (!(access & kOsFileWrite))
                return kOsNoFile;
            // Only kCreateOrReplace adds O_CREAT; kTruncateExisting fails when the file is
            // missing.
            flags |= O_TRUNC | (creation == OsFileCreation::kCreateOrReplace ? O_CREAT : 0);
            break;
    }
    const std::string native = OsNativePath(path);
    int fd;
    do {
        fd = open(native.c_str(), flags, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // errno is read first, because the parent check below makes system calls that can change
        // it.
        OsFileError reason = ErrorFromErrno(errno);
        if (reason == OsFileError::kNotFound) {
            struct stat info;
            // For "a/b.txt" the reason stays kNotFound while "a" is a folder, and becomes
            // kPathNotFound when "a" is missing.
            if (!StatPath(ParentOf(native), &info) || !S_ISDIR(info.st_mode))
                reason = OsFileError::kPathNotFound;
        }
        SetError(error, reason);
        return kOsNoFile;
    }
    struct stat info;
    // The system lets a folder be opened for reading, so folders are turned away here, after the
    // open. The descriptor must be closed on this path, as the caller gets none.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return kOsNoFile;
    }
    SetError(error, OsFileError::kNone);
    return fd;
}

void OsFileClose(OsFileHandle file) {
    if (file != kOsNoFile)
        close(file);
}

int64_t OsFileRead(OsFileHandle file, void* buffer, size_t count, int64_t offset, OsFileError* error) {
    SetError(error, OsFileError::kNone);
    size_t done = 0;
    // One pread may return less than asked, so only 0 counts as the end of the file. Asking for
    // 100 bytes at offset 50 of a 120-byte file returns 70. After an error the answer is -1 even
    // if some bytes already reached the buffer.
    while (done < count) {
        const ssize_t n = pread(file, static_cast<char*>(buffer) + done, count - done, offset + int64_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetError(error, ErrorFromErrno(errno));
            return -1;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return int64_t(done);
}

int64_t OsFileWrite(OsFileHandle file, const void* buffer, size_t count, int64_t offset, OsFileError* error) {
    SetError(error, OsFileError::kNone);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = pwrite(file, static_cast<const char*>(buffer) + done, count - done, offset + int64_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // Treating 0 as a failure keeps the loop from spinning without progress. errno says
        // nothing in that case, hence kOther. Bytes written by earlier rounds stay in the file.
        if (n <= 0) {
            SetError(error, n < 0 ? ErrorFromErrno(errno) : OsFileError::kOther);
            return -1;
        }
        done += size_t(n);
    }
    return int64_t(done);
}

int64_t OsFileSize(OsFileHandle file) {
    struct stat info;
    if (fstat(file, &info) != 0)
        return -1;
    return int64_t(info.st_size);
}

bool OsFileSetSize(OsFileHandle file, int64_t size) {
    if (size < 0)
        return false;
    int result;
    do {
        result = ftruncate(file, off_t(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool OsFileFlush(OsFileHandle file) { return fsync(file) == 0; }

uint64_t OsFileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    // An earlier time would make the sum negative, and the unsigned conversion would turn it into
    // a huge tick count. Second 0 of 1970 gives 116444736000000000, and 250 ns add 2 ticks, as the
    // division drops the rest.
    if (seconds < -kSecondsFrom1601To1970)
        return 0;
    return uint64_t(seconds + kSecondsFrom1601To1970) * uint64_t(kFileTimeTicksPerSecond) +
           uint64_t(nanoseconds / kNanosecondsPerFileTimeTick);
}

uint64_t OsFileModifiedTime(OsFileHandle file) {
    struct stat info;
    if (fstat(file, &info) != 0)
        return 0;
    return OsFileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

bool OsPathModifiedTime(const char* path, uint64_t* time) {
    struct stat info;
    if (!StatNoCase(path, &info))
        return false;
    if (time != nullptr)
        *time = OsFileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return true;
}

bool OsPathExists(const char* path, bool* isFolder) {
    struct stat info;
    if (!StatNoCase(path, &info))
        return false;
    if (isFolder != nullptr)
        *isFolder = S_ISDIR(info.st_mode);
    return true;
}

bool OsDeleteFile(const char* path) {
    if (path == nullptr || path[0] == 0)
        return false;
    const bool deleted = unlink(OsNativePath(path).c_str()) == 0;
    // Emptied after the unlink: if it came first, another thread could store the old spelling
    // again before the file is gone.
    ForgetSpellings();
    return deleted;
}

bool OsRenameFile(const char* from, const char* to) {
    if (from == nullptr || from[0] == 0 || to == nullptr || to[0] == 0)
        return false;
    // The target is resolved too, so renaming to "SAVE.DAT" where "save.dat" exists replaces that
    // file and keeps its spelling, instead of leaving two files that differ only in case.
    const bool renamed = rename(OsNativePath(from).c_str(), OsNativePath(to).c_str()) == 0;
    ForgetSpellings();
    return renamed;
}

bool OsSyncFolder(const char* path) {
    if (path == nullptr || path[0] == 0)
        return false;
    const int folder = open(OsNativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool synced = fsync(folder) == 0;
    // close stands first in the condition so that it runs even when fsync failed; the other way
    // round the descriptor would leak.
    return close(folder) == 0 && synced;
}

bool OsCreateFolder(const char* path) {
    if (path == nullptr || path[0] == 0)
        return false;
    // The cache is left alone here: names that matched nothing were never stored, and a new entry
    // changes the parent folder's time.
    const std::string native = OsNativePath(path);
    if (mkdir(native.c_str(), kNewFolderMode) == 0)
        return true;
    struct stat info;
    // errno is tested before StatPath can overwrite it. A plain file of that name yields false.
    return errno == EEXIST && StatPath(native, &info) && S_ISDIR(info.st_mode);
}

bool OsRemoveFolder(const char* path) {
    if (path == nullptr || path[0] == 0)
        return false;
    const bool removed = rmdir(OsNativePath(path).c_str()) == 0;
    ForgetSpellings();
    return removed;
}

bool OsListFolder(const char* path, const char* pattern, bool withFolders, std::vector<OsFolderEntry>& entries) {
    if (path == nullptr || path[0] == 0)
        return false;
    const std::string native = OsNativePath(path);
    DIR* dir = opendir(native.c_str());
    if (dir == nullptr)
        return false;
    // "*.*" needs its own test because fnmatch would insist on a dot and leave out a name such as
    // "README".
    const bool all = pattern == nullptr || pattern[0] == 0 || std::strcmp(pattern, "*.*") == 0;
    std::vector<OsFolderEntry> found;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        if (!all && fnmatch(pattern, entry->d_name, FNM_CASEFOLD | FNM_NOESCAPE) != 0)
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems give no type, and a link's type says nothing of its target. fstatat
        // with flags 0 follows links, so a link to a folder counts as a folder and a broken one as
        // a file.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info;
            isFolder = fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (isFolder && !withFolders)
            continue;
        found.push_back(OsFolderEntry{entry->d_name, isFolder});
    }
    closedir(dir);
    // Only the new entries are sorted; what the caller's vector already held stays in front,
    // untouched.
    std::sort(found.begin(), found.end(), SortsBefore);
    for (OsFolderEntry& entry : found)
        entries.push_back(std::move(entry));
    return true;
}

}  // namespace Yx
