/*
 * Turns the bytes of a physics resource into a live record and back, for the record types that
 * share this base. The resource loader takes a block through FillBuffers, has it filled, and hands
 * it back through ReleaseBuffers. Construct parses those bytes into loaded data that holds both
 * the objects and the record, and the caller's bind function connects the two. Write goes the
 * other way, through a reference-counted stream writer.
 */
#include "resources/rs_physics_kit_manager.h"

#include "core/memory.h"
#include "core/trace.h"
#include "platform/physkit/pk_memory.h"
#include "platform/physkit/pk_thread_memory.h"
#include "resources/files/file.h"
#include "resources/files/file_stream_writer.h"
#include "resources/files/mem_file.h"
#include "resources/rs_file.h"

namespace Yx {

namespace {

// The record head stores the data's length in 32 bits, so longer data is refused.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull;

// For example, 17 bytes become 32, while 16 stay 16.
size_t RoundUp16(uint64_t bytes) { return size_t((bytes + 15) & ~uint64_t(15)); }

}  // namespace

OsCriticalSection& RsPhysicsKitManagerBase::LoadingLock() {
    static OsCriticalSection lock;
    return lock;
}

// On refusal or a failed allocation nothing is added to out.
void RsPhysicsKitManagerBase::FillBuffers(uint32_t, const RsHashRecord*, uint64_t unpackedSize, Array<RsBuffer>& out) {
    PkThreadMemory* memory = PkThreadMemory::Current();
    if (memory == nullptr || unpackedSize == 0 || unpackedSize > kMaxDataBytes) {
        Trace::Printf(TT_Resource, TL_Error, "Physics data of %llu bytes cannot be given a buffer%s",
                      static_cast<unsigned long long>(unpackedSize),
                      memory == nullptr ? " (no kit memory on this thread)" : "");
        return;
    }
    void* block = memory->Allocate(RoundUp16(unpackedSize), PkTaggedMemClass(m_memoryTag));
    if (block != nullptr)
        out.PushBack(RsBuffer{block, unpackedSize});
}

void RsPhysicsKitManagerBase::ReleaseBuffers(Array<RsBuffer>& buffers) {
    if (buffers.IsEmpty() || buffers[0].data == nullptr)
        return;
    // The size is rounded again so that Free gets the same figure Allocate got; the buffer's size
    // must stay unchanged in between.
    if (PkThreadMemory* memory = PkThreadMemory::Current())
        memory->Free(buffers[0].data, RoundUp16(buffers[0].size), PkTaggedMemClass(m_memoryTag));
    // Makes a second call return at the first check.
    buffers[0].data = nullptr;
}

void* RsPhysicsKitManagerBase::Construct(RsCacheHelper& helper, const Rs_Descriptor& descriptor, File* data,
                                         RsFile* file, size_t recordBytes, PkLoadedData::CleanupFn cleanup,
                                         BindFn bind) {
    if (data == nullptr)
        return nullptr;
    const char* name = descriptor.name;
    // With a first row of 100, row 103 is entry 3 of the file; the name serves only messages and
    // the parser.
    if (file != nullptr && helper.row >= file->FirstRow())
        if (const char* entry = file->GetName(helper.row - file->FirstRow()))
            name = entry;
    const int64_t position = data->Tell();
    const int64_t size = data->GetSize() - position;
    if (position < 0 || size <= 0 || uint64_t(size) > kMaxDataBytes) {
        Trace::Printf(TT_Resource, TL_Error, "%s: physics data of %lld bytes refused", name,
                      static_cast<long long>(size));
        return nullptr;
    }
    // The read buffer is used in place; any other file is read whole first.
    const uint8_t* bytes = nullptr;
    // Declared outside the branch so that bytes stays valid until parsing is over.
    Array<uint8_t> copy(kMEMTAG_RsrcSystem);
    if (auto* memory = dynamic_cast<MemFile*>(data); memory != nullptr && memory->Data() != nullptr) {
        bytes = memory->Data() + position;
    } else {
        copy.Resize(uint32_t(size));
        if (copy.Count() != uint32_t(size) || data->ReadNow(copy.Data(), uint32_t(size)) != size)
            return nullptr;
        bytes = copy.Data();
    }

    // Taken once the bytes are in hand, so a file read does not hold up other loads, and kept
    // until the record is bound.
    OsLock lock(LoadingLock());
    PkResourceContents contents;
    PkLoadedData* loaded = PkReadResource(bytes, size_t(size), name, m_kind, contents);
    if (loaded == nullptr)
        return nullptr;
    void* record = loaded->AllocateRecord(recordBytes, cleanup);
    if (record == nullptr) {
        loaded->RemoveReference();
        return nullptr;
    }
    // The record keeps the data's one reference.
    PkResourceHead* head = bind(record, contents);
    // Set after bind, whose new record would overwrite them. Without allocatedData, destruction
    // would treat the record as a separate allocation and free it.
    head->allocatedData = loaded;
    head->allocatedDataSize = uint32_t(size);
    return record;
}

void RsPhysicsKitManagerBase::Write(const PkResourceContents& contents, const Rs_Descriptor& descriptor, File& out) {
    FileStreamWriter* writer = new FileStreamWriter(&out);
    if (writer == nullptr)
        return;
    if (!PkWriteResource(contents, *writer))
        Trace::Printf(TT_Resource, TL_Error, "%s: the physics data cannot be written", descriptor.name);
    writer->RemoveReference();
}

}  // namespace Yx
