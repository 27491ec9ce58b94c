// Fuzz target of the DDS reader: any input is read as a DDS file. Nothing
// may crash or read past the input; an accepted file has every level inside
// the input, and writing it again gives the same texel bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/trace.h"
#include "platform/gfx/dds_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    using namespace Yx::gfx;
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    DdsImage image;
    if (ReadDds(data, size, image) != nullptr)
        return 0;
    uint64_t sum = 0;
    for (const DdsLevel& level : image.images) {
        if (level.bytes < data + kDdsHeaderBytes || level.bytes > data + size)
            std::abort();
        sum += *level.bytes;
    }
    Array<uint8_t> again;
    if (WriteDds(image, again) != nullptr || again.Count() > size ||
        std::memcmp(again.Data() + kDdsHeaderBytes, data + kDdsHeaderBytes, again.Count() - kDdsHeaderBytes) != 0)
        std::abort();
    (void)sum;
    return 0;
}
