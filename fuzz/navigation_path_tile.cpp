// Fuzz target of the path tile reader: any input is read in both byte
// orders. No read may crash, read past the input or allocate beyond what the
// input can describe; a record that is accepted writes, reads back and
// writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "navigation/path_tile_data.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

namespace {

std::string Written(const Yx::PathTileData& data, bool swap) {
    Yx::MemFile out;
    Yx::BinaryStream writer(out, swap);
    if (!Yx::PathTileManager::Write(writer, data))
        abort();
    return std::string(reinterpret_cast<const char*>(out.Data()), size_t(out.GetSize()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    for (bool swap : {false, true}) {
        MemFile file(const_cast<uint8_t*>(data), size, false, false);
        BinaryStream stream(file, swap);
        PathTileData* tile = PathTileManager::Read(stream);
        if (tile == nullptr)
            continue;
        const std::string bytes = Written(*tile, swap);
        MemFile again(const_cast<char*>(bytes.data()), bytes.size(), false, false);
        BinaryStream reader(again, swap);
        PathTileData* copy = PathTileManager::Read(reader);
        if (copy == nullptr || Written(*copy, swap) != bytes)
            abort();
        PathTileManager::Destroy(copy);
        PathTileManager::Destroy(tile);
    }
    return 0;
}
