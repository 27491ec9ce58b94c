/*
 * Keeps one process-wide array of mounted files and turns resource names into full paths. Mounting
 * appends a file and stores its index in the file as the slot, so slots stay dense until the whole
 * table is cleared. Mounting and clearing take the table's lock themselves; the count and slot
 * lookups do not, so a reader on another thread must hold Rs_MountLock around them. The path
 * functions put a data root's folder before a name and resolve the result against the read or
 * write root, without touching the table.
 */
#include "resources/rs_mount.h"

#include <cstdio>
#include <cstring>

#include "core/c_text.h"
#include "core/trace.h"
#include "platform/os/os_sync.h"
#include "resources/files/display_path.h"
#include "resources/files/file_system.h"
#include "resources/files/path_util.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_file.h"

namespace Yx {

namespace {

struct MountTable {
    OsCriticalSection lock;
    RsFile* files[kRsMaxMountedFiles] = {};
    uint32_t count = 0;
};

// Built on first use, so the table is ready even when another static object mounts a file during
// start-up.
MountTable& Mounts() {
    static MountTable table;
    return table;
}

// Root folder + "\" + name (no separator after an empty folder).
bool ComposeUnderRoot(const char* folder, const char* name, char* out, size_t size) {
    const int n =
        folder[0] != 0 ? std::snprintf(out, size, "%s\\%s", folder, name) : std::snprintf(out, size, "%s", name);
    // snprintf answers the length the whole text needs, so n equal to size already means a cut
    // path. Such a path is refused rather than looked up under a wrong name.
    return n >= 0 && size_t(n) < size;
}

// Cache files are resolved under the write root and tested for existence here. For the other kinds
// the answer rests on MakeFullPath under the read root alone. out is written only on success.
bool ExistsUnder(int kind, const char* relative, String& out) {
    char full[kMaxPathBytes];
    if (kind == kRsRootCache) {
        if (MakeFullPath(relative, full, sizeof full, kRootWrite) == nullptr || !FileExists(kRootNone, full))
            return false;
    } else if (MakeFullPath(relative, full, sizeof full, kRootRead) == nullptr) {
        return false;
    }
    out = full;
    return true;
}

}  // namespace

OsCriticalSection& Rs_MountLock() { return Mounts().lock; }

int32_t Rs_MountFile(RsFile* file) {
    MountTable& table = Mounts();
    OsLock hold(table.lock);
    if (table.count >= kRsMaxMountedFiles) {
        Trace::Printf(TT_Resource, TL_Error, "Rs_MountFile: '%s' refused, all %u slots are taken",
                      DisplayPath(file->GetPath()).CStr(), kRsMaxMountedFiles);
        return -1;
    }
    // The slot is the count before the append: the first file gets 0 and the last that fits gets
    // 95.
    const int32_t slot = int32_t(table.count);
    table.files[table.count++] = file;
    file->SetMountedSlot(slot);
    return slot;
}

uint32_t Rs_MountedFileCount() { return Mounts().count; }

RsFile* Rs_GetMountedFile(uint32_t slot) { return slot < Mounts().count ? Mounts().files[slot] : nullptr; }

void Rs_ClearMountedFiles() {
    MountTable& table = Mounts();
    OsLock hold(table.lock);
    for (uint32_t i = 0; i < table.count; ++i)
        table.files[i] = nullptr;
    table.count = 0;
}

const char* Rs_GetDataRootName(int kind) {
    switch (kind) {
        case kRsRootMunged:
            return "Win/Munged";
        case kRsRootCache:
            return "Win/Cache";
        case kRsRootUnmunged:
            return "Unmunged";
        case kRsRootPacks:
            return "Win/Packs";
        case kRsRootSourceData:
            return "SourceData";
        case kRsRootXpCache:
            return "XPCache";
        case kRsRootNone:
            return "";
        default:
            return "Data";
    }
}

bool Rs_FindResourceFile(const char* name, String& out, const Rs_Descriptor* descriptor, int kind) {
    out.Clear();
    if (name == nullptr)
        return false;
    char path[kMaxPathBytes];
    if (!ComposeUnderRoot(Rs_GetDataRootName(kind), name, path, sizeof path))
        return false;
    if (kind == kRsRootUnmunged && descriptor != nullptr) {
        const char* extension = GetFileExtension(path);
        const size_t stem = extension != nullptr ? size_t(extension - path) : std::strlen(path);
        // The stem keeps everything before the dot, and the format adds a new one:
        // "Unmunged\a.tga" with a node "dds" tries "Unmunged\a.dds". A candidate too long for the
        // buffer is skipped and the next node tried.
        for (const RsExtensionNode* node = descriptor->extensionList; node != nullptr; node = node->next) {
            char candidate[kMaxPathBytes];
            const int n =
                std::snprintf(candidate, sizeof candidate, "%.*s.%s", int(stem), path, node->extension.CStr());
            if (n >= 0 && size_t(n) < sizeof candidate && ExistsUnder(kind, candidate, out))
                return true;
        }
        return false;
    }
    return ExistsUnder(kind, path, out);
}

const char* GetFileExtension(const char* path) {
    if (path == nullptr)
        return nullptr;
    const char* dot = std::strrchr(path, '.');
    // A separator after the last dot means that the dot belongs to a folder, as in "v1.2\readme".
    if (dot == nullptr || std::strpbrk(dot, "\\/") != nullptr)
        return nullptr;
    return dot;
}

const char* StripRootPrefix(const char* path) {
    if (!IsAbsolutePath(path))
        return path;
    for (const int kind : {kRootRead, kRootWrite, kRootUser}) {
        const String& root = FileSystem::Root(kind);
        const size_t length = root.Length();
        // An empty root would match every path, hence the length test. The separator test keeps
        // root "C:\data" from matching "C:\database\x". The answer points into path, so it lives
        // only as long as path does.
        if (length > 0 && PathCompare(path, root.CStr(), length) == 0 && IsPathSeparator(path[length]))
            return path + length + 1;
    }
    return path;
}

}  // namespace Yx
