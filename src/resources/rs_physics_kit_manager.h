// RsPhysicsKitManager<T>: the manager of a resource type whose data is a
// physics kit object graph (camera paths, collision shapes, rigid bodies,
// ragdolls), over the kit's pointer-free resource format.
//
// A record type T starts with the kit's resource head (the loaded data that
// owns its members, and that data's length) and supplies:
//   static constexpr PkResourceKind kResourceKind;
//   static T* CreateRecord();                 // CreateObject
//   static void DestroyRecord(T* record);     // DestroyObject
//   static void CleanupLoaded(void* record);  // run in place when its data goes
//   static void Bind(T& record, const PkResourceContents& contents);
//   static void Describe(const T& record, PkResourceContents& contents);
//
// Construction reads the data file from its position to its end under one
// process-wide loading lock, builds the objects and a record inside the
// loaded data, and fills the head (the record holds the data's one
// reference). Buffers for the read come from the calling thread's kit memory
// under the class (memory tag << 24) | 0x44, so construction and buffer
// allocation need the thread's kit memory (the resource thread's start
// routine gives it).
#pragma once
#include <cstdint>
#include <new>

#include "core/memory.h"
#include "platform/os/os_sync.h"
#include "platform/physkit/pk_loaded_data.h"
#include "platform/physkit/pk_resource_format.h"
#include "resources/rs_manager.h"

namespace Yx {

class RsPhysicsKitManagerBase : public RsManager {
public:
    uint32_t MemoryTag() const { return m_memoryTag; }
    PkResourceKind Kind() const { return m_kind; }

    // AllocateData: one block of the size rounded up to 16 bytes.
    void FillBuffers(uint32_t ref, const RsHashRecord* hash, uint64_t unpackedSize, Array<RsBuffer>& out) override;
    // FreeData: returns the first block (when any) to the thread's kit memory.
    void ReleaseBuffers(Array<RsBuffer>& buffers) override;

    // The lock every physics resource load holds.
    static OsCriticalSection& LoadingLock();

protected:
    RsPhysicsKitManagerBase(uint32_t memoryTag, PkResourceKind kind) : m_memoryTag(memoryTag), m_kind(kind) {}

    // Makes the record in its block and answers its head.
    using BindFn = PkResourceHead* (*)(void* block, const PkResourceContents& contents);
    // Null when the data cannot be read or holds another kind of root.
    void* Construct(RsCacheHelper& helper, const Rs_Descriptor& descriptor, File* data, RsFile* file,
                    size_t recordBytes, PkLoadedData::CleanupFn cleanup, BindFn bind);
    void Write(const PkResourceContents& contents, const Rs_Descriptor& descriptor, File& out);

private:
    uint32_t m_memoryTag;
    PkResourceKind m_kind;
};

// The records' own operations, shared by the four types.
//
// A value-initialised record under tag (16-byte aligned); null, after the
// out-of-memory handler ran, when memory runs out.
template <class T>
T* RsNewPhysicsRecord(uint32_t tag) {
    void* block = Memory::Alloc(sizeof(T), 16, tag);
    return block != nullptr ? new (block) T() : nullptr;
}
// The ownership rule: a record read from data drops its reference to the
// data and nothing else (the data holds its memory and members); any other
// record releases its members and is freed.
template <class T>
void RsDestroyPhysicsRecord(T* record, void (*releaseMembers)(T& record)) {
    if (record == nullptr)
        return;
    if (PkLoadedData* data = record->allocatedData) {
        // The record lives in the data and may go with it: not touched after.
        data->RemoveReference();
        return;
    }
    releaseMembers(*record);
    record->~T();
    Memory::Free(record);
}

template <class T>
class RsPhysicsKitManager final : public RsPhysicsKitManagerBase {
public:
    explicit RsPhysicsKitManager(uint32_t memoryTag) : RsPhysicsKitManagerBase(memoryTag, T::kResourceKind) {}

    void* CreateObject(const Rs_Descriptor&) override { return T::CreateRecord(); }
    void DestroyObject(const Rs_Descriptor&, void* instance) override {
        if (instance != nullptr)
            T::DestroyRecord(static_cast<T*>(instance));
    }
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord*, File*,
                            File* data, RsFile* file) override {
        return Construct(helper, descriptor, data, file, sizeof(T), &T::CleanupLoaded, &BindRecord);
    }
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override {
        if (instance == nullptr)
            return;
        PkResourceContents contents;
        contents.kind = T::kResourceKind;
        T::Describe(*static_cast<const T*>(instance), contents);
        Write(contents, descriptor, out);
    }
    // GetDataSize.
    uint64_t GetSize(const void* instance) override {
        return instance != nullptr ? static_cast<const T*>(instance)->allocatedDataSize : 0;
    }

private:
    static PkResourceHead* BindRecord(void* block, const PkResourceContents& contents) {
        T* record = new (block) T();
        T::Bind(*record, contents);
        return record;
    }
};

}  // namespace Yx
