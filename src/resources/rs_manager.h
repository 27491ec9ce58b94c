// RsManager: the type-specific half of loading, one per descriptor. It
// creates and destroys instances, builds them from delivered bytes, writes
// their munged form and may supply read buffers and hear of read events.
// RsObjectManager<T> serves every text-record type.
//
// Threading: a manager is called from the thread that loads or unloads the
// row (see the descriptor's flags); managers keep no per-call state.
#pragma once
#include <cstdint>
#include <new>
#include <type_traits>

#include "core/array.h"
#include "core/memory.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_file.h"

namespace Yx {

class BinaryStream;
class File;

// What a constructing file passes along: the row being built, and the codec
// of the references inside munged data.
struct RsCacheHelper {
    static constexpr uint32_t kMaxNameBytes = 260;

    uint32_t row = 0;

    // The resource name of ref as a string; the empty string for a null or
    // nameless reference.
    bool WriteRef(BinaryStream& out, uint32_t ref) const;
    // A name of at most kMaxNameBytes resolved under descriptor (mount lock
    // held); the empty string gives the null reference. False, with out
    // null, when the stream fails or the name is longer.
    bool ReadRef(BinaryStream& in, Rs_Descriptor& descriptor, uint32_t& out) const;
};

// What a type's loader gets while it munges a source in the running game:
// the reference of the asset being munged. The reference codec answers false
// here; munged data carries its references through RsCacheHelper.
class RsMungeHelper {
public:
    virtual ~RsMungeHelper() = default;
    // The asset being munged; the null reference before it is bound.
    virtual uint32_t MungedAssetRef() const = 0;
    virtual bool WriteRef(BinaryStream&, uint32_t, const Rs_Descriptor&) { return false; }
    virtual bool ReadRef(BinaryStream&, const Rs_Descriptor&, uint32_t&) { return false; }
};

struct RsBuffer {
    void* data;
    uint64_t size;
};

// The hold group of OnQueue when there is none.
inline constexpr uint8_t kRsNoHoldGroup = 255;

class RsManager {
public:
    virtual ~RsManager() = default;
    virtual bool IsReady() { return true; }
    // False for a manager that refuses every load (a type declared before
    // the subsystem that builds it): nothing asks it to load ahead of need.
    virtual bool BuildsInstances() const { return true; }
    // Unloads the row (forced while it is locked, so holders keep the old
    // instance) and loads it again, blocking. True with an instance.
    virtual bool Reload(Rs_Descriptor& descriptor, uint32_t row);
    virtual void* CreateObject(const Rs_Descriptor& descriptor) = 0;
    virtual void DestroyObject(const Rs_Descriptor& descriptor, void* instance) = 0;
    virtual void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                                    File* extra, File* data, RsFile* file);
    // ConstructFromData over the first data file (null when there is none).
    virtual void* ConstructFromFiles(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                                     File* extra, const Array<File*>& data, RsFile* file);
    virtual void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) = 0;
    // The munged form in full: the extra part, the data part and the 16-byte
    // hash record a reader is later given. By default the data part alone
    // (WriteMunged), no extra part and the hash left as it is.
    virtual void WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper, File& extra,
                                  File& data, RsHashRecord& hash);
    virtual void FillBuffers(uint32_t ref, const RsHashRecord* hash, uint64_t unpackedSize, Array<RsBuffer>& out);
    virtual void BuffersUsed(Array<RsBuffer>& buffers) { ReleaseBuffers(buffers); }
    virtual void ReleaseBuffers(Array<RsBuffer>& buffers);
    virtual uint64_t GetSize(const void* instance);
    virtual void* CreatePlaceholder(uint32_t ref, const Rs_Descriptor& descriptor);
    virtual uint8_t OnQueue(uint32_t ref, const Rs_Descriptor& descriptor, uint64_t unpackedSize,
                            const RsHashRecord* hash);
    virtual void OnCancel(uint32_t ref, const Rs_Descriptor& descriptor, uint64_t unpackedSize,
                          const RsHashRecord* hash);
    virtual void OnReadDone(uint32_t ref, const Rs_Descriptor& descriptor, uint64_t unpackedSize,
                            const RsHashRecord* hash);
    virtual void OnWait(uint32_t ref, const Rs_Descriptor& descriptor);
};

// The munged form of a text record: a u32 length L (terminator included),
// then L bytes of text data: the format number 1, the record, a zero byte.
class Rs_ObjectManagerBase : public RsManager {
public:
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;
    // The munged form of length bytes of record text (the pack tool frames
    // text sources with it).
    static void WriteMungedText(const char* text, uint32_t length, File& out);
};

// Creates T with its memory tag through T's default construction.
template <class T>
class RsObjectManager final : public Rs_ObjectManagerBase {
public:
    explicit RsObjectManager(uint32_t tag) : m_tag(tag) {}
    // An abstract T creates nothing: its reader makes the class the text
    // names (kRsFlagReaderCreates).
    void* CreateObject(const Rs_Descriptor&) override {
        if constexpr (std::is_abstract_v<T>) {
            return nullptr;
        } else {
            void* block = Memory::New(sizeof(T), m_tag);
            return block != nullptr ? new (block) T() : nullptr;
        }
    }
    void DestroyObject(const Rs_Descriptor&, void* instance) override {
        if (instance == nullptr)
            return;
        static_cast<T*>(instance)->~T();
        Memory::Free(instance);
    }
    // Statistics: the class's own size, whatever the instance holds.
    uint64_t GetSize(const void*) override { return sizeof(T); }

private:
    uint32_t m_tag;
};

}  // namespace Yx
