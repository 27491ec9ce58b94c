/*
 * Carries out a load request from start to end on the calling thread. Submit has ReadEntry read
 * the stored bytes chunk by chunk through a decompressor into two buffers, then hands these to the
 * file as in-memory files to build the instance from. The buffers belong to Submit once ReadEntry
 * succeeds, and a request that yields no instance is reported to the manager as failed.
 */
#include "resources/rs_sync_reader.h"

#include "core/memory.h"
#include "core/trace.h"
#include "resources/files/file.h"
#include "resources/files/mem_file.h"
#include "resources/rs_decompressor.h"
#include "resources/rs_descriptor.h"

namespace Yx {

namespace {

// Pairs acquire and release of the device handle, so that each early return in ReadEntry gives it
// back; a failed acquire releases nothing.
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

}  // namespace

bool RsSyncReader::ReadEntry(RsFile& file, const RsReadRequest& request, void*& extra, size_t& extraSize, void*& data,
                             size_t& dataSize) {
    extra = data = nullptr;
    extraSize = dataSize = 0;
    // Rows count across files, entries within one: row 1205 in a file whose first row is 1200 is
    // entry 5.
    const uint32_t entry = request.row - file.FirstRow();
    const char* name = file.GetName(entry) != nullptr ? file.GetName(entry) : "";
    DeviceHold device(file, file.GetDevice());
    if (device.handle == nullptr) {
        Trace::Printf(TT_Resource, TL_Error, "Reading '%s': its file cannot be opened", name);
        return false;
    }
    const int64_t start = request.location.offset + request.location.skip;
    int64_t stored = request.storedSize;
    // A negative stored size means up to the device file's end: 10,000 bytes with start 4,000
    // leave 6,000.
    if (stored < 0)
        stored = device.handle->GetSize() - start;
    const uint32_t kind = request.info.compression != 0 ? request.info.compression : uint32_t(kRsCompressionStored);
    const int64_t extraBytes = request.info.extraSize;
    int64_t dataBytes = request.unpackedSize;
    // Uncompressed data is what follows the extra part: 6,000 stored less 500 extra gives 5,500. A
    // compressed entry of unknown size stays negative and is refused below.
    if (dataBytes < 0 && kind == kRsCompressionStored)
        dataBytes = stored - extraBytes;
    if (stored < 0 || extraBytes < 0 || dataBytes < 0 || start < 0) {
        Trace::Printf(TT_Resource, TL_Error, "Reading '%s': its sizes are not known", name);
        return false;
    }
    extraSize = size_t(extraBytes);
    dataSize = size_t(dataBytes);
    // One byte at least, so that an empty part still has a buffer.
    extra = Memory::New(extraSize + 1, kMEMTAG_RsrcSystem);
    data = Memory::New(dataSize + 1, kMEMTAG_RsrcSystem);
    uint8_t* chunk = static_cast<uint8_t*>(Memory::New(kChunkBytes, kMEMTAG_RsrcSystem));
    bool ok = extra != nullptr && data != nullptr && chunk != nullptr &&
              device.handle->Seek(start, File::kSeekBegin) == start;
    Rs_Decompressor decoder;
    decoder.Reset(uint64_t(stored), kind, uint64_t(extraBytes + dataBytes));
    decoder.AddOutput(extra, extraSize);
    decoder.AddOutput(data, dataSize);
    // A short read or a decoding error ends the loop; 600 KiB arrive as 256, 256 and 88.
    for (int64_t left = stored; ok && left > 0;) {
        const uint32_t part = left < int64_t(kChunkBytes) ? uint32_t(left) : kChunkBytes;
        ok = device.handle->ReadNow(chunk, part) == int64_t(part) && decoder.Decode(chunk, part) == 0;
        left -= part;
    }
    // Finish stands first so that it runs even after a failure.
    ok = decoder.Finish() == 0 && ok;
    Memory::Free(chunk);
    if (!ok) {
        Trace::Printf(TT_Resource, TL_Error, "Reading '%s': %lld stored bytes (kind %u) cannot be read or expanded",
                      name, (long long)stored, kind);
        Memory::Free(extra);
        Memory::Free(data);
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
        // These wrap the buffers, which must outlive Construct and are freed after it.
        MemFile extraFile(extra, extraSize, false, false);
        MemFile dataFile(data, dataSize, false, false);
        Array<File*> parts;
        parts.PushBack(&dataFile);
        built = file->Construct(request.row - file->FirstRow(), *request.descriptor, &request.info.hash,
                                extraSize != 0 ? &extraFile : nullptr, parts);
    }
    Memory::Free(extra);
    Memory::Free(data);
    if (!built && manager != nullptr)
        manager->FailLoad(request.row);
}

}  // namespace Yx
