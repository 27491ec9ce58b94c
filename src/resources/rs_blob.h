// Blob: a resource holding an entry's bytes as they are (descriptor "Blob",
// every extension), its manager, and BlobFile, a read-only File over a blob
// row that learns the size without loading and loads on the first read.
#pragma once
#include <cstdint>

#include "resources/files/file.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx {

// The bytes are the read buffer itself when it was handed over, so they
// carry no terminator.
struct Blob {
    uint64_t size = 0;
    uint8_t* bytes = nullptr;

    static Rs_Descriptor& StaticRsDescriptor();
};

using BlobRef = RsRef<Blob>;

class BlobRsManager final : public RsManager {
public:
    void* CreateObject(const Rs_Descriptor&) override { return nullptr; }
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    // Copies the data file's bytes from its position to its end.
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;
    void FillBuffers(uint32_t ref, const RsHashRecord* hash, uint64_t unpackedSize, Array<RsBuffer>& out) override;
    void ReleaseBuffers(Array<RsBuffer>& buffers) override;
    uint64_t GetSize(const void* instance) override;
};

// Priority classes 0-3 read at 10, 100, 500 and 1000. Nothing happens when
// the row is already requested at least as urgently (foreground counts 1,
// background 0).
void Rs_RequestBlobAtPriority(const BlobRef& ref, int priorityClass);

// Ownership: the opener deletes it; while it holds the row's lock (after a
// read, or when the row was loaded when it opened) the blob stays loaded.
class BlobFile final : public File {
public:
    explicit BlobFile(const BlobRef& ref);
    ~BlobFile() override;

    int64_t Read(void* buffer, uint32_t count) override;
    int64_t Write(const void*, uint32_t) override { return -1; }
    // Origins as every File: 0 start, 1 current, 2 end (size + offset). -1,
    // position kept, outside 0..size.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override { return m_position; }
    int64_t GetSize() override { return m_size; }
    bool SetSize(int64_t) override { return false; }
    bool Flush() override { return true; }

private:
    bool EnsureLoaded();

    BlobRef m_ref;
    Blob* m_blob = nullptr;
    int64_t m_size = 0;
    int64_t m_position = 0;
};

}  // namespace Yx
