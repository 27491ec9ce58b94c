// Fuzz target of the Wang tile set reader: the input's first byte's bit 0
// chooses big-endian, the rest is the munged set. Nothing may crash or allocate past
// the input's size; an accepted set writes the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/trace.h"
#include "render/terrain/wang_tileset.h"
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
    WangTileset set;
    if (!WangRsManager::Read(set, in, "fuzz"))
        return 0;
    const uint64_t consumed = uint64_t(file.Tell());
    MemFile written;
    BinaryStream out(written, big);
    if (!WangRsManager::Write(set, out) || uint64_t(written.GetSize()) != consumed ||
        std::memcmp(written.Data(), data, size_t(consumed)) != 0)
        std::abort();
    return 0;
}
