// SaveDisk: the file steps of a durable save write, one virtual call each,
// over the operating system's calls. WriteFileDurably writes "<path>.tmp"
// beside the target, checks every step, writes it through to the device,
// renames it over the target and writes the folder through, so that a crash
// or a failed step at any point leaves the previous file whole.
//
// Tests derive from SaveDisk to fail a chosen step. Threading: one thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/os/os_file.h"

namespace Yx {

class SaveDisk {
public:
    SaveDisk() = default;
    virtual ~SaveDisk() = default;
    SaveDisk(const SaveDisk&) = delete;
    SaveDisk& operator=(const SaveDisk&) = delete;

    // Creates or empties a file for writing, making missing folders;
    // kOsNoFile on failure.
    virtual OsFileHandle Create(const char* path);
    // True only when every byte was written.
    virtual bool Write(OsFileHandle file, const void* data, size_t size, int64_t offset);
    virtual bool Sync(OsFileHandle file);
    virtual bool Close(OsFileHandle file);
    virtual bool Rename(const char* from, const char* to);
    virtual bool SyncFolder(const char* folder);
    virtual bool Delete(const char* path);

    // The process's disk.
    static SaveDisk& System();
};

// Replaces the file at path (absolute, the system's separators) with size
// bytes of data through disk. False, the old file untouched and no
// temporary file left, when any step fails.
bool WriteFileDurably(SaveDisk& disk, const char* path, const void* data, size_t size);

}  // namespace Yx
