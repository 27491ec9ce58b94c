// Fuzz target of the render tile data reader: the input's first byte's bit
// 0 chooses big-endian, the rest is the munged record. References are bare
// words. Nothing may crash or read past
// the input; an accepted record has at most 8 levels, nodes whose counts are
// possible and a border block of 6t + 9 samples, and what it writes reads
// back and writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/trace.h"
#include "fuzz_terrain_refs.h"
#include "render/terrain/rnd_tile_data.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    if (size < 1)
        return 0;
    const bool big = (data[0] & 1) != 0;
    ++data;
    --size;
    MemFile file(const_cast<uint8_t*>(data), size, false, false);
    BinaryStream in(file, big);
    fuzz::WordRefs refs;
    RndTileData record;
    if (!RndRsManager::Read(record, in, refs, "fuzz"))
        return 0;
    if (record.levels > RndRsManager::kMaxLevels || record.border == nullptr ||
        BorderSampleCount(record.t) * 2 > size)
        std::abort();
    for (uint32_t i = 0; i < record.NodeCount(); ++i) {
        const LayerNode& node = record.Nodes()[i];
        if ((node.materialCount & 0xFF) > 4 || (node.autoProjectCount & 0xFF) > (node.materialCount & 0xFF))
            std::abort();
    }
    MemFile written;
    BinaryStream out(written, big);
    if (!RndRsManager::Write(record, out, refs))
        std::abort();
    written.Seek(0, File::kSeekBegin);
    BinaryStream again(written, big);
    RndTileData back;
    MemFile rewritten;
    BinaryStream outAgain(rewritten, big);
    if (!RndRsManager::Read(back, again, refs, "fuzz") || !RndRsManager::Write(back, outAgain, refs) ||
        rewritten.GetSize() != written.GetSize() ||
        std::memcmp(rewritten.Data(), written.Data(), size_t(written.GetSize())) != 0)
        std::abort();
    return 0;
}
