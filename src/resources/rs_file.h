// RsFile: a resource container file, anything that holds named resource
// entries and delivers their bytes (packs, munged asset files, loose files).
// The instance manager gives each bound file a contiguous run of rows, one
// per entry: entry i is row FirstRow() + i.
//
// Ownership: a mounted file belongs to its mounter; a file that name
// resolution created belongs to the instance manager, which deletes it at
// shut-down. GetName and GetDescriptor may be called from any thread and
// stay read-only after Bind.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

class File;
struct Rs_Descriptor;

// The 16-byte hash record of an entry, kept in its read request.
struct RsHashRecord {
    uint8_t bytes[16];
};

// Where an entry's bytes lie. storedSize -1: not known.
struct RsLocation {
    int64_t offset = 0;
    int64_t storedSize = -1;
    int64_t skip = 0;
    int64_t unpackedSize = -1;
};

// How a read delivers an entry: compression kind and sizes.
struct RsReadInfo {
    uint32_t compression = 0;  // 1 stored, 2 zlib, 4 LZF; 0 (not given) fails the read
    int64_t storedSize = -1;
    int64_t unpackedSize = -1;
    // Bytes expanded ahead of the data part (into a temporary buffer).
    int64_t extraSize = 0;
    RsHashRecord hash = {};
};

// GetReadInfo flags.
enum : uint32_t {
    kRsReadLoadAnyway = 1,
    kRsReadFromCache = 2,
};

class RsFile {
public:
    static constexpr uint32_t kNoFirstRow = 0x1FFFFFFF;
    static constexpr uint32_t kFlagBound = 1u << 29;
    static constexpr uint32_t kFlagDisabled = 1u << 30;
    static constexpr uint32_t kFlagCacheable = 1u << 31;

    explicit RsFile(const char* path);
    virtual ~RsFile();
    RsFile(const RsFile&) = delete;
    RsFile& operator=(const RsFile&) = delete;

    // Enters the name of entry 0 under its descriptor with this file as a
    // single-entry location. Packs register every entry. Mount lock held.
    virtual void RegisterNames();
    // Removes every entry's name whose location still names this file.
    // Mount lock held.
    virtual void UnregisterNames();
    virtual const char* GetName(uint32_t entry) const = 0;
    virtual void FreeNames() {}
    virtual const Rs_Descriptor* GetDescriptor(uint32_t entry) const = 0;
    virtual bool IsValid() const { return !m_path.IsEmpty(); }
    virtual bool IsUpToDate(uint32_t flags, String* error);
    virtual void DeleteMunged(bool all);
    virtual bool GetDataPath(String& out);
    virtual void GetMungedPath(String& out, const Rs_Descriptor* descriptor);
    virtual uint32_t GetEntryCount() const = 0;
    // 0: the first device, 1: the hard-disk device.
    virtual int GetDevice() const = 0;
    // The open File the device's I/O thread reads through, for one read.
    virtual File* AcquireDevice(uint32_t mode, int device) = 0;
    virtual void ReleaseDevice(File* file, int device) = 0;
    virtual RsLocation GetLocation(uint32_t entry) = 0;
    virtual bool GetReadInfo(const void* firstChunk, const Rs_Descriptor& descriptor, uint32_t entry, RsReadInfo& info,
                             int64_t storedSize, int64_t skip, uint32_t flags, String* error) = 0;
    // Builds the entry's instance through the descriptor's manager from the
    // delivered files and completes its row. False when nothing was built.
    virtual bool Construct(uint32_t entry, const Rs_Descriptor& descriptor, const RsHashRecord* hash, File* extra,
                           const Array<File*>& data);
    virtual bool ConstructDirect(uint32_t entry, const Rs_Descriptor& descriptor);
    virtual bool RefreshParams() { return false; }
    // Reserves rows (BindRows) and writes each row's descriptor id.
    virtual bool Bind() = 0;

    // Binds once: clears the disabled bit and keeps Bind's answer as the
    // bound bit.
    bool EnsureBound();

    const char* GetPath() const { return m_path.CStr(); }
    int32_t GetMountedSlot() const { return m_mountedSlot; }
    void SetMountedSlot(int32_t slot) { m_mountedSlot = slot; }
    uint32_t FirstRow() const { return m_flags & kNoFirstRow; }
    bool IsBound() const { return (m_flags & kFlagBound) != 0; }
    bool IsDisabled() const { return (m_flags & kFlagDisabled) != 0; }
    void SetDisabled(bool disabled);
    bool IsCacheable() const { return (m_flags & kFlagCacheable) != 0; }
    // Localised data never enters the asset cache.
    void SetCacheable(bool cacheable) { m_flags = cacheable ? m_flags | kFlagCacheable : m_flags & ~kFlagCacheable; }
    uint32_t Flags() const { return m_flags; }
    // Set for files the instance manager created and deletes.
    bool IsOwnedByManager() const { return m_ownedByManager; }
    void SetOwnedByManager() { m_ownedByManager = true; }

protected:
    // Reserves one row per entry and writes each row's descriptor id. False,
    // reported, when the row table or the file list is full.
    bool BindRows();
    // A file that takes over another's contents takes its path too.
    void SetPath(const char* path) { m_path = path != nullptr ? path : ""; }

private:
    String m_path;
    int32_t m_mountedSlot = -1;
    uint32_t m_flags = kNoFirstRow | kFlagCacheable;
    bool m_ownedByManager = false;
};

}  // namespace Yx
