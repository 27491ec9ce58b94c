/*
 * Turns an instance into munged bytes and back. Writing lets the type's manager fill two memory
 * files and a hash record, leaves room for the header, streams both parts through one compressor,
 * and writes the header once the stored size is known. Loading checks the header against the type
 * and the file size, expands the stored bytes into one buffer and hands the parts to the manager.
 * Both directions put the extra part ahead of the data part, and extraSize marks where to split
 * them.
 */
#include "resources/rs_munged_file.h"

#include "core/array.h"
#include "core/trace.h"
#include "resources/files/mem_file.h"
#include "resources/rs_decompressor.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"
#include "resources/rs_munged_header.h"

namespace Yx {

bool Rs_WriteMungedFile(void* instance, const Rs_Descriptor& descriptor, bool compressionAllowed, File& out,
                        uint32_t row) {
    if (instance == nullptr || descriptor.manager == nullptr)
        return false;
    MemFile extra;
    MemFile data;
    RsCacheHelper helper;
    helper.row = row;
    // Starts from the default record, so the header gets defined bytes even if the manager sets
    // none.
    RsHashRecord hash = RsMungedHeader::For(descriptor).hash;
    descriptor.manager->WriteMungedParts(instance, descriptor, helper, extra, data, hash);
    // A negative size would turn into a huge unsigned one, so it counts as 0. Rs_WriteMungedParts
    // then refuses the empty data part.
    const uint64_t dataSize = data.GetSize() > 0 ? uint64_t(data.GetSize()) : 0;
    const uint64_t extraSize = extra.GetSize() > 0 ? uint64_t(extra.GetSize()) : 0;
    return Rs_WriteMungedParts(descriptor, extra.Data(), extraSize, data.Data(), dataSize, hash, compressionAllowed,
                               out);
}

bool Rs_WriteMungedParts(const Rs_Descriptor& descriptor, const void* extra, uint64_t extraSize, const void* data,
                         uint64_t dataSize, const RsHashRecord& hash, bool compressionAllowed, File& out) {
    // The cap of 256 MiB also keeps the 32-bit casts below from cutting a size.
    if (dataSize == 0 || dataSize + extraSize > kMungedMaxBytes)
        return false;
    RsMungedHeader header = RsMungedHeader::For(descriptor);
    header.hash = hash;
    header.kind = Rs_MungedKind(descriptor, dataSize, compressionAllowed);
    header.dataSize = uint32_t(dataSize);
    header.extraSize = uint32_t(extraSize);
    if (out.Seek(kMungedHeaderBytes, File::kSeekBegin) != int64_t(kMungedHeaderBytes))
        return false;
    // Expanded, the stored bytes are the extra part and then the data part.
    RsMungeCompressor compressor;
    if (!compressor.Begin(header.kind, out))
        return false;
    const bool written = compressor.Write(extra, size_t(extraSize), true) &&
                         compressor.Write(data, size_t(dataSize), false);
    // End comes before BytesWritten because finishing a deflate stream can still put out bytes. It
    // also runs when a Write failed.
    compressor.End();
    header.storedSize = uint32_t(compressor.BytesWritten());
    // The size must match exactly: 100 stored bytes need a file of 164. Leftover bytes of a longer
    // file in out therefore make the write fail, so out should start empty.
    if (!written || out.GetSize() != int64_t(kMungedHeaderBytes) + int64_t(header.storedSize))
        return false;
    uint8_t bytes[kMungedHeaderBytes];
    header.Write(bytes);
    // The header is written last because its stored size and kind must describe the bytes already
    // in the file.
    return out.Seek(0, File::kSeekBegin) == 0 && out.WriteNow(bytes, sizeof bytes) == int64_t(sizeof bytes) &&
           out.Flush();
}

void* Rs_LoadMungedFile(File& in, const Rs_Descriptor& descriptor, uint16_t platform, const char** reason) {
    if (reason != nullptr)
        *reason = nullptr;
    uint8_t bytes[kMungedHeaderBytes];
    RsMungedHeader header;
    const int64_t size = in.GetSize();
    // The order matters: a short read stops before Parse sees unfilled bytes, and the sizes are
    // judged only after the type and kind matched. Only this group of failures gives a reason; the
    // later ones answer null with none.
    if (in.Seek(0, File::kSeekBegin) != 0 || in.ReadNow(bytes, sizeof bytes) != int64_t(sizeof bytes) ||
        !header.Parse(bytes) || !header.Matches(descriptor, platform) || !header.FitsFile(size)) {
        if (reason != nullptr)
            *reason = kMungedBadHeader;
        return nullptr;
    }
    if (descriptor.manager == nullptr)
        return nullptr;
    // Sized from checked fields only: both stay within the cap.
    Array<uint8_t> stored(kMEMTAG_RsrcSystem);
    Array<uint8_t> expanded(kMEMTAG_RsrcSystem);
    const uint64_t total = uint64_t(header.extraSize) + header.dataSize;
    // The header read left the file position at byte 64, so this read starts at the stored bytes
    // without a seek.
    if (!stored.TryResize(header.storedSize) || !expanded.TryResize(uint32_t(total)) ||
        in.ReadNow(stored.Data(), header.storedSize) != int64_t(header.storedSize))
        return nullptr;
    Rs_Decompressor decompressor;
    decompressor.Reset(header.storedSize, header.kind, total);
    decompressor.AddOutput(expanded.Data(), size_t(total));
    if (decompressor.Decode(stored.Data(), stored.Count()) != 0 || decompressor.Finish() != 0) {
        Trace::Printf(TT_Resource, TL_Error, "%s: a munged file's stored bytes do not expand to %llu bytes",
                      descriptor.name, static_cast<unsigned long long>(total));
        return nullptr;
    }
    MemFile extra(expanded.Data(), header.extraSize, false, false);
    // With extraSize 16 and dataSize 100 the data starts at byte 16 of 116. Both memory files and
    // the buffer end with this call, so the manager must have taken what it needs by the time it
    // returns.
    MemFile data(expanded.Data() + header.extraSize, header.dataSize, false, false);
    RsCacheHelper helper;
    return descriptor.manager->ConstructFromData(helper, descriptor, &header.hash,
                                                 header.extraSize != 0 ? &extra : nullptr, &data, nullptr);
}

}  // namespace Yx
