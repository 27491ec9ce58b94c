// Fuzz target of the animation map's binary form, read in both byte orders
// with no resource rows: no read may crash or allocate beyond what the input
// can describe, and only empty references can be kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "animation/anim_map.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    for (bool swap : {false, true}) {
        MemFile file(const_cast<uint8_t*>(data), size, false, false);
        BinaryStream stream(file, swap);
        AnimMap map;
        if (!AnimMap::ReadBinary(stream, map))
            continue;
        for (const auto& entry : map.map.table)
            if (entry.key.Value() != kRsNullRef || entry.value.Value() != kRsNullRef)
                abort();
        if (map.Count() > 1 || map.Lookup(AnimRef()).IsValid())
            abort();
    }
    return 0;
}
