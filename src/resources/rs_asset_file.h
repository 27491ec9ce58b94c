// RsAssetFile: the single-entry file of a resource outside the packs, read
// from its munged file (".~c") when that is up to date, and munged from its
// source in the running game otherwise. RsMungedFileFactory makes them for
// the instance manager (through the loose-file factory's munged slot).
//
// The source is the entry name itself when it is absolute, else the file
// found for it among the source assets. A munged file with a source lives in
// the cache folder under the write root; one without (shipped) in the munged
// folder under the read root.
//
// Threading: made under the mount lock; AcquireDevice runs on an I/O thread
// and ConstructDirect on the thread that builds the type's instances.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/string.h"
#include "resources/rs_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"

namespace Yx {

class RsMungeParams;

// Asset files come from a pool sized for the configuration (512 with packs
// in use, where few names fall outside them; 32,768 otherwise), and from the
// heap once it is full.
class RsAssetFile final : public RsFile, public RsMungeHelper {
public:
    static constexpr uint32_t kPoolCountWithPacks = 512;
    static constexpr uint32_t kPoolCountLoose = 32768;

    RsAssetFile(const char* name, const Rs_Descriptor& descriptor);
    ~RsAssetFile() override;

    // Null when neither the pool nor the heap has room.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // Frees the pool's storage once no asset file is left (shut-down); false
    // while some still live. The next asset file sizes the pool afresh.
    static bool ReleasePool();
    // Asset files living in the pool's own blocks and on the heap beside it.
    static uint32_t PooledCount();
    static uint32_t PoolCapacity();

    const char* GetName(uint32_t entry) const override { return entry == 0 ? m_name : nullptr; }
    const Rs_Descriptor* GetDescriptor(uint32_t entry) const override { return entry == 0 ? m_descriptor : nullptr; }
    // With a source, or with a munged file while munged data is in use.
    bool IsValid() const override;
    // The munged file's header matches the type on platform (flags); a
    // reason in error when it does not.
    bool IsUpToDate(uint32_t platform, String* error) override;
    void DeleteMunged(bool all) override;
    bool GetDataPath(String& out) override;
    void GetMungedPath(String& out, const Rs_Descriptor* descriptor) override;
    uint32_t GetEntryCount() const override { return 1; }
    int GetDevice() const override { return 0; }
    // The munged file when it exists and is not stale; null, the reason
    // logged, otherwise.
    File* AcquireDevice(uint32_t mode, int device) override;
    void ReleaseDevice(File* file, int device) override;
    // The stored bytes after the 64-byte header.
    RsLocation GetLocation(uint32_t entry) override;
    bool GetReadInfo(const void* firstChunk, const Rs_Descriptor& descriptor, uint32_t entry, RsReadInfo& info,
                     int64_t storedSize, int64_t skip, uint32_t flags, String* error) override;
    bool Construct(uint32_t entry, const Rs_Descriptor& descriptor, const RsHashRecord* hash, File* extra,
                   const Array<File*>& data) override;
    // Builds the instance from the source, writes the munged file for next
    // time and completes the row.
    bool ConstructDirect(uint32_t entry, const Rs_Descriptor& descriptor) override;
    bool RefreshParams() override;
    bool Bind() override { return BindRows(); }

    // RsMungeHelper: the row reference of this asset while it is bound.
    uint32_t MungedAssetRef() const override;

    bool HasSource() const { return GetPath()[0] != 0; }
    bool HasFailed() const { return m_failed; }
    // The out-of-date reason of the last AcquireDevice, or null.
    const char* LastReason() const { return m_reason; }

private:
    // The munged file's path relative to its root, and that root.
    String MungedName() const;
    int MungedRoot() const;
    File* OpenChecked(uint32_t flags, const char*& reason);
    void LoadParams();

    const char* m_name = "";
    const Rs_Descriptor* m_descriptor;
    RsMungeParams* m_params = nullptr;
    uint64_t m_paramsTime = 0;
    const char* m_reason = nullptr;
    bool m_failed = false;
};

// Munged asset files for names no mounted file holds.
class RsMungedFileFactory : public RsFileFactory {
public:
    RsFile* CreateLooseFile(const char*, const Rs_Descriptor&) override { return nullptr; }
    RsFile* CreateMungedFile(const char* name, const Rs_Descriptor& descriptor) override;
};

}  // namespace Yx
