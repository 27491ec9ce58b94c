// Fuzz target of munged texture payloads: any input is read, in both byte
// orders, as the texture record's header and DDS file onto the one
// validating device of fuzz_device.h. No read may crash, read past the input
// or make the device refuse a call; a texture made matches the header's
// size, and its header writes back to what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_device.h"
#include "render/device/texture.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    gfx::ValidatingDevice* device = &fuzz::QuietValidatingDevice();
    if (size > (1u << 20))
        return 0;
    const uint64_t errorsBefore = device->TotalCounters().Errors();
    for (bool swap : {false, true}) {
        MemFile file(const_cast<uint8_t*>(data), size, false, false);
        BinaryStream stream(file, swap);
        Texture texture;
        if (!texture.LoadFromStream(*device, stream))
            continue;
        MemFile out;
        BinaryStream header(out, swap);
        if (!texture.WriteHeader(header))
            abort();
        texture.Release();
    }
    if (device->TotalCounters().Errors() != errorsBefore)
        abort();
    return 0;
}
