// Fuzz target of the ambient tile reader: the input's first byte and the
// next three give the length of the main part (little-endian, 24 bits), the
// rest after it is the instance bytes; the first byte's bit 0 reads
// big-endian. References are bare words. Nothing may crash, read past either
// part or allocate more than the input holds; an accepted tile keeps every
// grid cell, mesh index and instance range inside its tables, and what it
// writes reads back and writes the same bytes. Buffers go back through the
// release lists, which the target flushes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_device.h"
#include "fuzz_terrain_refs.h"
#include "render/device/graphics_manager.h"
#include "render/terrain/amb_tile_data.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

namespace {

using namespace Yx;

GraphicsManager& Graphics() {
    static GraphicsManager* manager = [] {
        int32_t width = 16;
        int32_t height = 16;
        return GraphicsManager::Create(width, height, 0, nullptr, &fuzz::QuietValidatingDevice());
    }();
    return *manager;
}

AmbTileData* Read(GraphicsManager& graphics, BinaryStream& in, BinaryStream& bytes, TerrainRefCodec& refs) {
    auto* record = static_cast<AmbTileData*>(AmbMeshRsManager::Instance().CreateObject(
        AmbTileData::StaticRsDescriptor()));
    if (AmbMeshRsManager::Read(&graphics, *record, in, bytes, refs, "fuzz"))
        return record;
    AmbMeshRsManager::Destroy(&graphics, record);
    return nullptr;
}

// What the draw relies on.
bool InBounds(const AmbTileData& tile) {
    for (const int32_t cell : tile.grid)
        if (cell < -1 || (cell >= 0 && uint32_t(cell) >= tile.patches.Count()))
            return false;
    for (const AmbMeshPatch* patch : tile.patches) {
        uint64_t instances = 0;
        if (patch == nullptr || patch->entries.Count() > tile.meshData.Count())
            return false;
        for (const AmbMeshPatchEntry& entry : patch->entries)
            for (uint32_t k = 0; k < entry.meshCount && k < 3; ++k)
                instances += entry.meshInstances[k];
        if (instances > patch->instanceCount)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    GraphicsManager& graphics = Graphics();
    const bool big = (data[0] & 1) != 0;
    const size_t mainBytes = std::min<size_t>(size - 4, data[1] | data[2] << 8 | data[3] << 16);
    MemFile main(const_cast<uint8_t*>(data + 4), mainBytes, false, false);
    MemFile bytes(const_cast<uint8_t*>(data + 4 + mainBytes), size - 4 - mainBytes, false, false);
    BinaryStream in(main, big);
    BinaryStream raw(bytes, big);
    fuzz::WordRefs refs;
    if (AmbTileData* record = Read(graphics, in, raw, refs)) {
        if (!InBounds(*record))
            std::abort();
        MemFile mainOut;
        MemFile bytesOut;
        BinaryStream out(mainOut, big);
        BinaryStream outBytes(bytesOut, big);
        if (!AmbMeshRsManager::Write(*record, out, outBytes, refs))
            std::abort();
        mainOut.Seek(0, File::kSeekBegin);
        bytesOut.Seek(0, File::kSeekBegin);
        AmbTileData* again = Read(graphics, out, outBytes, refs);
        MemFile mainAgain;
        MemFile bytesAgain;
        BinaryStream outAgain(mainAgain, big);
        BinaryStream outBytesAgain(bytesAgain, big);
        if (again == nullptr || !AmbMeshRsManager::Write(*again, outAgain, outBytesAgain, refs) ||
            mainAgain.GetSize() != mainOut.GetSize() || bytesAgain.GetSize() != bytesOut.GetSize() ||
            std::memcmp(mainAgain.Data(), mainOut.Data(), size_t(mainOut.GetSize())) != 0 ||
            std::memcmp(bytesAgain.Data(), bytesOut.Data(), size_t(bytesOut.GetSize())) != 0)
            std::abort();
        AmbMeshRsManager::Destroy(&graphics, again);
        AmbMeshRsManager::Destroy(&graphics, record);
    }
    graphics.FlushDeferredReleases();
    graphics.FlushDeferredReleases();
    return 0;
}
