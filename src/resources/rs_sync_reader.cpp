#include "resources/rs_sync_reader.h"

#include "core/memory.h"
#include "core/trace.h"
#include "resources/files/file.h"
#include "resources/files/mem_file.h"
#include "resources/rs_decompressor.h"
#include "resources/rs_descriptor.h"

namespace Yx {

namespace {

bool ReadFully(File& file, void* buffer, size_t size) {
    uint8_t* at = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const uint32_t part = size > (1u << 30) ? (1u << 30) : uint32_t(size);
        if (file.ReadNow(at, part) != int64_t(part))
            return false;
        at += part;
        size -= part;
    }
    return true;
}

struct DeviceHold {
    RsFile& file;
    int device;
    File* handle;
    DeviceHold(RsFile& f, int d) : file(f), device(d), handle(f.AcquireDevice(0, d)) {}
    ~DeviceHold() {
        if (handle != nullptr)
            file.ReleaseDevice(handle, device);
    }
};

// Grow-only buffers of one reading thread: fresh memory for every entry
// would be paid again in page faults.
class Scratch {
public:
    ~Scratch() {
        for (Block& block : m_blocks)
            Memory::Free(block.data);
    }
    // Buffer i of at least size bytes; null when memory runs out.
    uint8_t* Get(int i, size_t size) {
        Block& block = m_blocks[i];
        if (block.size < size) {
            Memory::Free(block.data);
            block.data = static_cast<uint8_t*>(Memory::New(size, kMEMTAG_RsrcSystem));
            block.size = block.data != nullptr ? size : 0;
        }
        return block.data;
    }

private:
    struct Block {
        uint8_t* data = nullptr;
        size_t size = 0;
    };
    Block m_blocks[3];
};

thread_local Scratch t_scratch;

}  // namespace

bool RsSyncReader::ReadEntry(RsFile& file, const RsReadRequest& queued, void*& extra, size_t& extraSize, void*& data,
                             size_t& dataSize) {
    extra = data = nullptr;
    extraSize = dataSize = 0;
    const uint32_t entry = queued.row - file.FirstRow();
    const char* name = file.GetName(entry) != nullptr ? file.GetName(entry) : "";
    DeviceHold device(file, file.GetDevice());
    if (device.handle == nullptr) {
        Trace::Printf(TT_Resource, TL_Error, "Reading '%s': its file cannot be opened", name);
        return false;
    }
    // Located again while the device is held: a language switch may have
    // given the file other contents since the request was made.
    RsReadRequest request = queued;
    if (request.descriptor != nullptr)
        Rs_LocateEntry(file, entry, *request.descriptor, request);
    const int64_t start = request.location.offset + request.location.skip;
    int64_t stored = request.storedSize;
    if (stored < 0)
        stored = device.handle->GetSize() - start;
    const uint32_t kind = request.info.compression != 0 ? request.info.compression : uint32_t(kRsCompressionStored);
    const int64_t extraBytes = request.info.extraSize;
    int64_t dataBytes = request.unpackedSize;
    if (dataBytes < 0 && kind == kRsCompressionStored)
        dataBytes = stored - extraBytes;
    if (stored < 0 || extraBytes < 0 || dataBytes < 0 || start < 0) {
        Trace::Printf(TT_Resource, TL_Error, "Reading '%s': its sizes are not known", name);
        return false;
    }
    extraSize = size_t(extraBytes);
    dataSize = size_t(dataBytes);
    // One byte at least, so that an empty part still has a buffer.
    extra = t_scratch.Get(0, extraSize + 1);
    data = t_scratch.Get(1, dataSize + 1);
    bool ok = extra != nullptr && data != nullptr && device.handle->Seek(start, File::kSeekBegin) == start;
    if (ok && kind == kRsCompressionStored && stored == extraBytes + dataBytes) {
        // Stored whole: straight into the parts.
        ok = ReadFully(*device.handle, extra, extraSize) && ReadFully(*device.handle, data, dataSize);
    } else if (ok) {
        uint8_t* chunk = t_scratch.Get(2, kChunkBytes);
        Rs_Decompressor decoder;
        decoder.Reset(uint64_t(stored), kind, uint64_t(extraBytes + dataBytes));
        decoder.AddOutput(extra, extraSize);
        decoder.AddOutput(data, dataSize);
        ok = chunk != nullptr;
        for (int64_t left = stored; ok && left > 0;) {
            const uint32_t part = left < int64_t(kChunkBytes) ? uint32_t(left) : kChunkBytes;
            ok = device.handle->ReadNow(chunk, part) == int64_t(part) && decoder.Decode(chunk, part) == 0;
            left -= part;
        }
        ok = decoder.Finish() == 0 && ok;
    }
    if (!ok) {
        Trace::Printf(TT_Resource, TL_Error, "Reading '%s': %lld stored bytes (kind %u) cannot be read or expanded",
                      name, (long long)stored, kind);
        extra = data = nullptr;
    }
    return ok;
}

void RsSyncReader::Submit(const RsReadRequest& request) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    RsFile* file = request.file;
    void* extra = nullptr;
    void* data = nullptr;
    size_t extraSize = 0;
    size_t dataSize = 0;
    bool built = false;
    if (file != nullptr && request.descriptor != nullptr &&
        ReadEntry(*file, request, extra, extraSize, data, dataSize)) {
        MemFile extraFile(extra, extraSize, false, false);
        MemFile dataFile(data, dataSize, false, false);
        Array<File*> parts;
        parts.PushBack(&dataFile);
        built = file->Construct(request.row - file->FirstRow(), *request.descriptor, &request.info.hash,
                                extraSize != 0 ? &extraFile : nullptr, parts);
    }
    if (!built && manager != nullptr)
        manager->FailLoad(request.row);
}

}  // namespace Yx
