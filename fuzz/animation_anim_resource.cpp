// Fuzz target of the clip resource reader. The first byte picks the byte
// order; the next two give the length of the main stream, the rest after it
// is a compressed clip's block; each part lies in a buffer of exactly its
// size. Every input is either refused or gives a clip whose events collect
// and which writes back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animation/anim_event.h"
#include "animation/anim_resource.h"
#include "animation/anim_resource_stream.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    if (size < 3)
        return 0;
    const bool swap = (data[0] & 1) != 0;
    const size_t mainBytes = (size_t(data[1]) | size_t(data[2]) << 8) % (size - 2);
    std::vector<uint8_t> main(data + 3, data + 3 + mainBytes);
    std::vector<uint8_t> blob(data + 3 + mainBytes, data + size);
    main.shrink_to_fit();
    blob.shrink_to_fit();
    MemFile mainFile(main.empty() ? nullptr : main.data(), main.size(), false, false);
    MemFile blobFile(blob.empty() ? nullptr : blob.data(), blob.size(), false, false);
    BinaryStream stream(mainFile, swap);
    AnimResource* clip = ReadAnimResourceFile(stream, blob.empty() ? nullptr : &blobFile, "fuzz");
    if (clip == nullptr)
        return 0;
    Array<const AnimEventKey*> events;
    clip->CollectEvents(0.0f, clip->Duration(), events);
    MemFile out;
    MemFile outBlob;
    BinaryStream writer(out, swap);
    WriteAnimResourceFile(*clip, writer, &outBlob);
    AnimResource::Destroy(clip);
    return 0;
}
