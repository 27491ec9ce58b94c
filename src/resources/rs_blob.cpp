/*
 * Serves raw bytes as a resource in two ways. BlobRsManager turns an entry's data into a Blob,
 * taking over the read buffer where it can and copying otherwise, and later frees both the struct
 * and its bytes. BlobFile puts a File on top of a blob row: its constructor locks a blob that is
 * already loaded or else works out only the size, and EnsureLoaded takes the lock on the first
 * read or seek. m_blob doubles as the record that a lock is held, which the destructor relies on.
 */
#include "resources/rs_blob.h"

#include <cstring>

#include "core/memory.h"
#include "core/trace.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// Being a function-local static, the manager is built on first use, so the registration that runs
// before main can already take its address.
BlobRsManager& TheBlobManager() {
    static BlobRsManager manager;
    return manager;
}

}  // namespace

Rs_Descriptor& Blob::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"Blob", "*",           "Raw bytes",      8, kRsCategoryUi, 0x557,
                                    0,      kRsKindBinary, &TheBlobManager()};
    // The second static makes Register run once; callers get the reference it returned, not the
    // local descriptor.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_blobDescriptor = Blob::StaticRsDescriptor();

void BlobRsManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    Blob* blob = static_cast<Blob*>(instance);
    if (blob == nullptr)
        return;
    // The bytes are a separate allocation, so they go first, while the struct that points to them
    // still exists.
    Memory::Free(blob->bytes);
    Memory::Free(blob);
}

void* BlobRsManager::ConstructFromData(RsCacheHelper&, const Rs_Descriptor&, const RsHashRecord*, File*, File* data,
                                       RsFile*) {
    if (data == nullptr)
        return nullptr;
    // Only what lies after the current position counts: a 100-byte file standing at 20 gives a
    // blob of 80. The upper bound exists because ReadNow is given a 32-bit count.
    const int64_t size = data->GetSize() - data->Tell();
    if (size < 0 || size > int64_t(UINT32_MAX))
        return nullptr;
    auto* blob = static_cast<Blob*>(Memory::New(sizeof(Blob), kMEMTAG_RsrcSystem));
    if (blob == nullptr)
        return nullptr;
    new (blob) Blob();
    blob->size = uint64_t(size);
    // A read buffer handed over whole is kept as it is; other data is copied.
    auto* memory = dynamic_cast<MemFile*>(data);
    // The position must be 0 because a released buffer starts at the file's first byte, while
    // bytes must point at the blob's first. If no buffer is released, control falls through to the
    // copy.
    if (memory != nullptr && data->Tell() == 0) {
        if (void* buffer = memory->ReleaseBuffer()) {
            blob->bytes = static_cast<uint8_t*>(buffer);
            return blob;
        }
    }
    // The extra byte holds the zero written below and is not counted in size. It also means that
    // an empty blob still asks for one byte.
    blob->bytes = static_cast<uint8_t*>(Memory::New(size_t(size) + 1, kMEMTAG_RsrcSystem));
    if (blob->bytes == nullptr || data->ReadNow(blob->bytes, uint32_t(size)) != size) {
        Memory::Free(blob->bytes);
        Memory::Free(blob);
        return nullptr;
    }
    blob->bytes[size] = 0;
    return blob;
}

void BlobRsManager::WriteMunged(void* instance, const Rs_Descriptor&, File& out) {
    const Blob* blob = static_cast<const Blob*>(instance);
    if (blob != nullptr && blob->size > 0)
        out.WriteNow(blob->bytes, uint32_t(blob->size));
}

// Supplies one buffer for the whole unpacked entry. If the allocation fails, out gains no element,
// which is the only sign of failure.
void BlobRsManager::FillBuffers(uint32_t, const RsHashRecord*, uint64_t unpackedSize, Array<RsBuffer>& out) {
    void* data = Memory::New(size_t(unpackedSize), kMEMTAG_RsrcSystem);
    if (data != nullptr)
        out.PushBack(RsBuffer{data, unpackedSize});
}

void BlobRsManager::ReleaseBuffers(Array<RsBuffer>& buffers) {
    // FillBuffers adds a single buffer, so only the first element is freed.
    if (!buffers.IsEmpty()) {
        Memory::Free(buffers[0].data);
        buffers[0].data = nullptr;
    }
}

uint64_t BlobRsManager::GetSize(const void* instance) {
    return instance != nullptr ? static_cast<const Blob*>(instance)->size : 0;
}

void Rs_RequestBlobAtPriority(const BlobRef& ref, int priorityClass) {
    Rs_RequestAtPriorityClass(ref.Value(), Blob::StaticRsDescriptor(), priorityClass);
}

BlobFile::BlobFile(const BlobRef& ref) : File(""), m_ref(ref) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr || !ref.IsValid())
        return;
    // A non-null result carries a lock that the destructor gives back.
    m_blob = static_cast<Blob*>(manager->LockIfLoaded(ref.Row()));
    if (m_blob != nullptr) {
        m_size = int64_t(m_blob->size);
        return;
    }
    RsFile* file = manager->GetRowFile(ref.Row());
    if (file == nullptr)
        return;
    const uint32_t entry = ref.Row() - file->FirstRow();
    const RsLocation location = file->GetLocation(entry);
    int64_t stored = location.storedSize;
    // A negative stored size means the location does not know it, so the length of the opened
    // device is used. With a length of 1000 and a skip of 24, GetReadInfo is given 976 bytes.
    if (stored < 0) {
        const int device = file->GetDevice();
        if (File* handle = file->AcquireDevice(File::kRead, device)) {
            stored = handle->GetSize();
            file->ReleaseDevice(handle, device);
        }
    }
    RsReadInfo info;
    if (file->GetReadInfo(nullptr, Blob::StaticRsDescriptor(), entry, info, stored - location.skip, location.skip, 0,
                          nullptr))
        m_size = info.unpackedSize >= 0 ? info.unpackedSize : 0;
}

BlobFile::~BlobFile() {
    if (m_blob != nullptr)
        m_ref.Unlock();
}

// Acquires the row once and keeps the lock for the life of this object. The size from the loaded
// blob replaces the constructor's figure, so callers must run this before they use m_size.
bool BlobFile::EnsureLoaded() {
    if (m_blob != nullptr)
        return true;
    m_blob = m_ref.Acquire();
    if (m_blob == nullptr) {
        // The lock was counted even though nothing loaded.
        m_ref.Unlock();
        return false;
    }
    m_size = int64_t(m_blob->size);
    return true;
}

int64_t BlobFile::Read(void* buffer, uint32_t count) {
    if (!EnsureLoaded() || m_position >= m_size)
        return 0;
    // Clamps to what is left: with size 10 and position 7, a request for 5 copies 3. A result of 0
    // can mean either the end or a failed load.
    const int64_t n = count < uint64_t(m_size - m_position) ? int64_t(count) : m_size - m_position;
    std::memcpy(buffer, m_blob->bytes + m_position, size_t(n));
    m_position += n;
    return n;
}

int64_t BlobFile::Seek(int64_t offset, int origin) {
    // Seeking loads too, because the end origin and the bounds check need the real size. With size
    // 10, an offset of -3 from the end gives 7, and 10 itself is a valid target.
    if (!EnsureLoaded())
        return -1;
    int64_t target;
    switch (origin) {
        case kSeekBegin:
            target = offset;
            break;
        case kSeekCurrent:
            target = m_position + offset;
            break;
        case kSeekEnd:
            target = m_size + offset;
            break;
        default:
            return -1;
    }
    if (target < 0 || target > m_size)
        return -1;
    m_position = target;
    return target;
}

}  // namespace Yx
