/*
 * Turns engine names into full paths and answers questions about files and folders through the OS
 * layer. The roots live in one shared object that Init and the setters fill; MakeFullPath reads it
 * for relative names. FileExists, GetFileTime, DeleteFileByName and MakeReadPath go through
 * MakeFullPath and so share its rules on length and kind, while DeleteFolderContents and
 * CreatePath work on the path they are given. No lock guards the roots, so a setter must not run
 * while another thread composes a path.
 */
#include "resources/files/file_system.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os_env.h"
#include "platform/os/os_file.h"
#include "resources/files/path_util.h"

namespace Yx {

namespace {

struct Roots {
    String read{nullptr, 0, kMEMTAG_RsrcPaths};
    String write{nullptr, 0, kMEMTAG_RsrcPaths};
    String fixed{nullptr, 0, kMEMTAG_RsrcPaths};
    String user{nullptr, 0, kMEMTAG_RsrcPaths};
    String save{nullptr, 0, kMEMTAG_RsrcPaths};
};

// Built on first use, so the roots are ready even for a caller that runs during static
// initialisation.
Roots& TheRoots() {
    static Roots roots;
    return roots;
}

// Null for kRootDefault, kRootNone and unknown kinds. Root turns that into an empty string, but
// SetRoot uses the slot unchecked, so it may only be given a kind that has one.
String* RootSlot(int kind) {
    Roots& roots = TheRoots();
    switch (kind) {
        case kRootRead:
            return &roots.read;
        case kRootWrite:
            return &roots.write;
        case kRootFixed:
            return &roots.fixed;
        case kRootUser:
            return &roots.user;
        case kRootSave:
            return &roots.save;
        default:
            return nullptr;
    }
}

String SetRoot(int kind, const char* folder) {
    String* slot = RootSlot(kind);
    // Copied before the slot changes; when the new folder is refused, this equals the root still
    // in force.
    String previous(slot->CStr(), -1, kMEMTAG_RsrcPaths);
    std::string absolute = folder != nullptr ? folder : "";
    // A null or empty folder becomes the working folder itself. If that is "/work", then "data/"
    // becomes "/work/data/", is normalised to "\work\data\" and is stored as "\work\data".
    if (!IsAbsolutePath(absolute.c_str()))
        absolute = OsCurrentFolder() + (absolute.empty() ? "" : "/" + absolute);
    char normalized[kMaxPathBytes];
    if (NormalizePath(absolute.c_str(), normalized, sizeof normalized) == nullptr) {
        Trace::Printf(TT_Resource, TL_Error, "FileSystem: root %d \"%s\" is longer than %zu characters; not set", kind,
                      absolute.c_str(), kMaxPathBytes - 1);
        return previous;
    }
    size_t length = std::strlen(normalized);
    // A lone separator is kept, because without it the root would be empty and names would stay
    // relative.
    while (length > 1 && normalized[length - 1] == '\\')
        normalized[--length] = 0;
    slot->Assign(normalized);
    return previous;
}

bool PathExists(const char* path) { return OsPathExists(path, nullptr); }

// "root\name" (the name alone for an empty root) into buffer; null when it
// does not fit.
char* Compose(const char* root, const char* name, char* buffer, size_t size) {
    const size_t rootLength = std::strlen(root);
    // No separator is added after a root that already ends in one, or before an empty name, which
    // gives the root itself.
    const bool separator = rootLength > 0 && name[0] != 0 && root[rootLength - 1] != '\\';
    const size_t nameLength = std::strlen(name);
    // The last 1 is the terminator: root "a\b" and name "c" need 3 + 1 + 1 + 1 = 6 bytes.
    if (rootLength + (separator ? 1 : 0) + nameLength + 1 > size)
        return nullptr;
    std::memcpy(buffer, root, rootLength);
    size_t at = rootLength;
    if (separator)
        buffer[at++] = '\\';
    std::memcpy(buffer + at, name, nameLength + 1);
    return buffer;
}

}  // namespace

void FileSystem::Init() {
    Roots& roots = TheRoots();
    roots.read.Clear();
    // Assigned directly and not through SetRoot, so these defaults stay relative instead of being
    // joined to the working folder.
    roots.write = "360fs\\write";
    roots.fixed = "XboxDrive\\D";
    roots.user = ".";
    roots.save.Clear();
}

void FileSystem::Shutdown() {
    Roots& roots = TheRoots();
    roots.read.Clear();
    roots.write.Clear();
    roots.fixed.Clear();
    roots.user.Clear();
    roots.save.Clear();
}

String FileSystem::SetReadRoot(const char* folder) { return SetRoot(kRootRead, folder); }
String FileSystem::SetWriteRoot(const char* folder) { return SetRoot(kRootWrite, folder); }
String FileSystem::SetUserRoot(const char* folder) { return SetRoot(kRootUser, folder); }
String FileSystem::SetSaveRoot(const char* folder) { return SetRoot(kRootSave, folder); }

// The reference is to the live slot, so it shows a later change of that root; a caller that needs
// the old value must copy it.
const String& FileSystem::Root(int kind) {
    static const String empty;
    const String* slot = RootSlot(kind);
    return slot != nullptr ? *slot : empty;
}

char* MakeFullPath(const char* name, char* buffer, size_t size, int kind) {
    char normalized[kMaxPathBytes];
    if (buffer == nullptr || size == 0 || NormalizePath(name, normalized, sizeof normalized) == nullptr)
        return nullptr;
    if (kind < kRootDefault || kind > kRootSave)
        return nullptr;
    // An absolute name asked for under the read root must exist too, so that
    // FileExists answers for it.
    const bool mustExist = kind == kRootRead;
    // From here kind no longer tells what was asked for, which is why mustExist is taken first.
    // With the default write root, "a/b.txt" of kind 0 ends as "360fs\write\a\b.txt".
    if (IsAbsolutePath(normalized))
        kind = kRootNone;
    else if (kind == kRootDefault)
        kind = kRootWrite;
    const char* root = kind == kRootNone ? "" : FileSystem::Root(kind).CStr();
    if (Compose(root, normalized, buffer, size) == nullptr)
        return nullptr;
    // The buffer already holds the composed path when this fails, so callers must go by the result
    // and not by the buffer.
    if (mustExist && !PathExists(buffer))
        return nullptr;
    return buffer;
}

String MakeReadPath(const char* name) {
    char buffer[kMaxPathBytes];
    return String(MakeFullPath(name, buffer, sizeof buffer, kRootRead), -1, kMEMTAG_RsrcPaths);
}

bool FileExists(int kind, const char* name) {
    char buffer[kMaxPathBytes];
    if (MakeFullPath(name, buffer, sizeof buffer, kind) == nullptr)
        return false;
    // For the read root MakeFullPath has already looked on the disk, so a second query is spared.
    return kind == kRootRead || PathExists(buffer);
}

bool GetFileTime(const char* name, int kind, uint64_t* time) {
    char buffer[kMaxPathBytes];
    return MakeFullPath(name, buffer, sizeof buffer, kind) != nullptr && OsPathModifiedTime(buffer, time);
}

bool ListFilesInFolder(int kind, Array<String>& list, const char* folder, const char* pattern, bool withFolders) {
    char path[kMaxPathBytes];
    const String& readRoot = FileSystem::Root(kRootRead);
    // The read root is tested whatever the kind, so while it is empty even a kRootWrite folder is
    // taken without the write root.
    if (IsAbsolutePath(folder) || readRoot.IsEmpty()) {
        if (NormalizePath(folder, path, sizeof path) == nullptr)
            return false;
    } else if (kind == kRootRead) {
        char normalized[kMaxPathBytes];
        if (NormalizePath(folder, normalized, sizeof normalized) == nullptr ||
            Compose(readRoot.CStr(), normalized, path, sizeof path) == nullptr)
            return false;
    } else if (MakeFullPath(folder, path, sizeof path, kind) == nullptr) {
        return false;
    }
    std::vector<OsFolderEntry> entries;
    if (!OsListFolder(path, pattern, withFolders, entries))
        return false;
    // Names are added after those the list already holds, under the list's own memory tag.
    for (const OsFolderEntry& entry : entries)
        list.PushBack(String(entry.name.c_str(), int(entry.name.size()), list.Tag()));
    return true;
}

bool DeleteFileByName(int kind, const char* name) {
    char buffer[kMaxPathBytes];
    return MakeFullPath(name, buffer, sizeof buffer, kind) != nullptr && OsDeleteFile(buffer);
}

bool DeleteFolderContents(const char* folder) {
    // An empty folder is refused because Compose would then give bare entry names, which lie
    // relative to the working folder.
    if (folder == nullptr || folder[0] == 0)
        return false;
    std::vector<OsFolderEntry> entries;
    if (!OsListFolder(folder, nullptr, true, entries))
        return false;
    bool ok = true;
    // Files first, then each sub-folder emptied and removed.
    for (const bool folders : {false, true}) {
        for (const OsFolderEntry& entry : entries) {
            if (entry.isFolder != folders)
                continue;
            char path[kMaxPathBytes];
            if (Compose(folder, entry.name.c_str(), path, sizeof path) == nullptr) {
                ok = false;
                continue;
            }
            // ok stands last in both chains so that an earlier failure does not stop the remaining
            // deletions. A sub-folder is removed only after its own contents went without a
            // failure.
            if (folders)
                ok = DeleteFolderContents(path) && OsRemoveFolder(path) && ok;
            else
                ok = OsDeleteFile(path) && ok;
        }
    }
    return ok;
}

bool CreatePath(const char* path) {
    char prefix[kMaxPathBytes];
    if (!IsAbsolutePath(path) || NormalizePath(path, prefix, sizeof prefix) == nullptr)
        return false;
    // Each separator after the first character ends a folder to make.
    for (char* p = prefix + 1; *p != 0; ++p) {
        if (*p != '\\')
            continue;
        *p = 0;
        // The path is ended in place at each separator and mended before the result is tested:
        // "\a\b\c.txt" makes "\a", then "\a\b". Parents come first, as each folder needs the one
        // above it.
        const bool made = OsCreateFolder(prefix);
        *p = '\\';
        if (!made)
            return false;
    }
    return true;
}

}  // namespace Yx
