// Fuzz target of munged resource files as the loader reads them: any input
// is one file, its 64-byte header then its stored bytes. A header the loader
// takes keeps every size inside the file and the cap; the stored bytes then
// expand (stored or zlib) into exactly the sizes the header names, in any
// split of the input, or the expansion fails: never a write past its
// output. A header read writes the same fields back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/array.h"
#include "resources/rs_decompressor.h"
#include "resources/rs_munged_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    if (size < kMungedHeaderBytes)
        return 0;
    RsMungedHeader header;
    if (!header.Parse(data))
        return 0;
    uint8_t written[kMungedHeaderBytes];
    header.Write(written);
    RsMungedHeader again;
    if (!again.Parse(written) || again.version != header.version || again.platform != header.platform ||
        again.typeVersion != header.typeVersion || again.typeHash != header.typeHash ||
        again.layoutSignature != header.layoutSignature || again.kind != header.kind ||
        again.dataSize != header.dataSize || again.storedSize != header.storedSize ||
        again.extraSize != header.extraSize || std::memcmp(again.hash.bytes, header.hash.bytes, sizeof header.hash.bytes))
        abort();
    if (!header.FitsFile(int64_t(size)))
        return 0;
    const uint64_t total = uint64_t(header.extraSize) + header.dataSize;
    if (header.storedSize > size - kMungedHeaderBytes || header.storedSize > kMungedMaxBytes || total > kMungedMaxBytes)
        abort();
    // What a run can afford to expand; larger claims are as checked above.
    if (total > (4u << 20))
        return 0;
    RsReadInfo info;
    header.FillReadInfo(info);
    if (info.storedSize != int64_t(header.storedSize) || info.unpackedSize + info.extraSize != int64_t(total))
        abort();
    const uint8_t* stored = data + kMungedHeaderBytes;
    Array<uint8_t> expanded(kMEMTAG_RsrcSystem);
    if (!expanded.TryResize(uint32_t(total) + 16))
        return 0;
    std::memset(expanded.Data() + total, 0xA5, 16);
    // The loader's one call, and the same input in two pieces.
    for (size_t split : {size_t(header.storedSize), size_t(header.storedSize / 2)}) {
        Rs_Decompressor decompressor;
        decompressor.Reset(header.storedSize, header.kind, total);
        decompressor.AddOutput(expanded.Data(), size_t(total));
        int status = decompressor.Decode(stored, split);
        if (status == 0 && split < header.storedSize)
            status = decompressor.Decode(stored + split, header.storedSize - split);
        status = status != 0 ? status : decompressor.Finish();
        if (status == 0 && decompressor.Produced() != total)
            abort();
        for (size_t i = 0; i < 16; ++i)
            if (expanded[uint32_t(total + i)] != 0xA5)
                abort();
    }
    return 0;
}
