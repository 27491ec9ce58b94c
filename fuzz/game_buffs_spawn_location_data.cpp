// Fuzz target of the spawn locations' binary form (a data folder, pack or
// asset cache can hold any bytes): any input is read as spawn location
// data. No read may crash, read past the input or allocate beyond what it
// can describe; data that is accepted writes and reads back with the same
// keys, each with as many locations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/buffs/spawn_location_data.h"
#include "resources/files/mem_file.h"

namespace {

using Yx::SpawnLocationData;
using Yx::SpawnLocationDataRsManager;

void Destroy(SpawnLocationData* data) {
    const Yx::Rs_Descriptor& descriptor = SpawnLocationData::StaticRsDescriptor();
    descriptor.manager->DestroyObject(descriptor, data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    // The input itself, never a copy with room after it.
    MemFile file(const_cast<uint8_t*>(data), size, false, false);
    SpawnLocationData* read = SpawnLocationDataRsManager::Read(file, "fuzz");
    if (read == nullptr)
        return 0;
    MemFile written;
    SpawnLocationDataRsManager::Write(*read, written, false);
    MemFile again(const_cast<uint8_t*>(written.Data()), size_t(written.GetSize()), false, false);
    SpawnLocationData* back = SpawnLocationDataRsManager::Read(again, "fuzz");
    if (back == nullptr || back->locations.Count() != read->locations.Count())
        abort();
    for (const auto& entry : read->locations) {
        const SpawnLocationData::Locations* list = back->Find(entry.key);
        if (list == nullptr || list->Count() != entry.value.Count())
            abort();
    }
    Destroy(back);
    Destroy(read);
    return 0;
}
