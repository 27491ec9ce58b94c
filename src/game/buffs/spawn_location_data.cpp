/*
 * Loads and stores a table from node names to spawn locations as a flat run of records, and
 * registers the resource type with its manager. A load enters at ConstructFromData, which picks a
 * name for the log and hands over to Read; Read checks the count against the bytes present, then
 * appends each record to its key's list. A failure on the way destroys the half-filled object, so
 * a caller gets a whole table or null. Write flattens the lists again, and its field order has to
 * match Read's.
 */
#include "game/buffs/spawn_location_data.h"

#include <bit>
#include <new>

#include "core/memory.h"
#include "core/trace.h"
#include "object/reflection/rtti_define.h"
#include "render/device/mesh_rs_mgr.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

namespace {

constexpr uint32_t kSpawnLocationDataVersion = 4;
// A new table holds no storage until it grows; a read one starts with
// eight slots.
constexpr uint32_t kReadSlots = 8;

// Built on first use, because the descriptor that takes its address is registered during static
// initialisation, when the order between source files is not fixed.
SpawnLocationDataRsManager& Manager() {
    static SpawnLocationDataRsManager manager;
    return manager;
}

bool ReadWord(BinaryStream& in, uint32_t& out) { return in.ReadU32(out) == 1; }

bool ReadFloat(BinaryStream& in, float& out) {
    uint32_t bits = 0;
    if (!ReadWord(in, bits))
        return false;
    out = std::bit_cast<float>(bits);
    return true;
}

// A text of at most 255 bytes kept; a length of 0 gives the empty name. A
// stored text that ends before its length without its zero is refused.
bool ReadText(BinaryStream& in, Name& out) {
    // The length is checked here first, so that a refusal is one line.
    uint32_t stored = 0;
    // The length is compared with the bytes after it. The seek then steps back over its four
    // bytes, because ReadString reads the length again itself.
    if (!ReadWord(in, stored) || stored > in.BytesLeft() ||
        in.GetFile().Seek(-int64_t(sizeof stored), File::kSeekCurrent) < 0)
        return false;
    char buffer[SpawnLocationDataRsManager::kTextBufferBytes];
    const int64_t length = in.ReadString(sizeof buffer, buffer);
    if (length < 0)
        return false;
    // A stored length of 5 needs its zero at buffer[4]. A length of 256 or more skips this test,
    // since the buffer then ends before or at the text's last byte.
    if (length > 0 && length < int64_t(sizeof buffer) && buffer[length - 1] != 0)
        return false;
    out = Name::Intern(buffer);
    return true;
}

}  // namespace

YX_RECORD_DEFINE(SpawnLocationData)

SpawnLocationData::SpawnLocationData() : locations(kMEMTAG_Gameplay) {}

const AttributeList& SpawnLocationData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SpawnLocationData, Object>([](AttributeDeclarer<SpawnLocationData>& d) {
        // The two references are attributes; the table is not, and travels in the binary form
        // instead.
        d.Member("ObjectData", &SpawnLocationData::objectData);
        d.Member("NavSystemGraph", &SpawnLocationData::navSystemGraph);
    });
}

Rs_Descriptor& SpawnLocationData::StaticRsDescriptor() {
    // The binary form has no attribute hash: the size word is 0.
    static Rs_Descriptor descriptor{"SpawnLocationData",
                                    "SpDat",
                                    "Defines a map between a navigation system graph's nodes and spawn locations.",
                                    0,
                                    kRsCategoryGameData,
                                    kRsFlagUnloadUnreferenced,
                                    kSpawnLocationDataVersion,
                                    kRsKindBinary,
                                    &Manager()};
    // Registration runs once, as the initialiser of a static; later calls return the same
    // registered descriptor.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_spawnLocationDataDescriptor = SpawnLocationData::StaticRsDescriptor();

void* SpawnLocationDataRsManager::CreateObject(const Rs_Descriptor&) {
    // The block comes from the tagged allocator and the object is placed into it, so DestroyObject
    // has to run the destructor itself and hand the block to Memory::Free.
    void* block = Memory::New(sizeof(SpawnLocationData), kMEMTAG_Gameplay);
    return block != nullptr ? new (block) SpawnLocationData() : nullptr;
}

void SpawnLocationDataRsManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    if (instance == nullptr)
        return;
    static_cast<SpawnLocationData*>(instance)->~SpawnLocationData();
    Memory::Free(instance);
}

void* SpawnLocationDataRsManager::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor,
                                                    const RsHashRecord*, File*, File* data, RsFile* file) {
    if (data == nullptr)
        return nullptr;
    // The row counts across files, so the file's first row is taken off: row 103 in a file
    // starting at 100 is entry 3. The name serves the error line alone.
    const char* entry =
        file != nullptr && helper.row >= file->FirstRow() ? file->GetName(helper.row - file->FirstRow()) : nullptr;
    return Read(*data, entry != nullptr ? entry : descriptor.name);
}

SpawnLocationData* SpawnLocationDataRsManager::Read(File& file, const char* source) {
    const Rs_Descriptor& descriptor = SpawnLocationData::StaticRsDescriptor();
    auto* data = static_cast<SpawnLocationData*>(Manager().CreateObject(descriptor));
    if (data == nullptr)
        return nullptr;
    BinaryStream in(file, false);
    uint32_t count = 0;
    const char* problem = nullptr;
    if (!ReadWord(in, count)) {
        problem = "no record count";
    } else if (count > in.BytesLeft() / kMinRecordBytes) {
        // With 100 bytes left, at most 100 / 24 = 4 records are accepted. Dividing the bytes, not
        // multiplying the count, keeps a huge count from overflowing 32 bits.
        problem = "more records than the bytes hold";
    } else if (!data->locations.Resize(kReadSlots)) {
        problem = "out of memory";
    }
    for (uint32_t i = 0; problem == nullptr && i < count; ++i) {
        Name key;
        SpawnLocation location;
        // The chain runs left to right and stops at the first failure, so its order is the
        // record's layout.
        if (!ReadText(in, key) || !ReadFloat(in, location.position.x) || !ReadFloat(in, location.position.y) ||
            !ReadFloat(in, location.position.z) || !ReadFloat(in, location.value) || !ReadText(in, location.name)) {
            problem = "a record cut short or a text without its end";
            break;
        }
        // Looked up first so that a key met again extends its list, and an empty list is built for
        // a new key alone.
        SpawnLocationData::Locations* list = data->locations.Find(key);
        if (list == nullptr)
            list = data->locations.FindOrInsert(key, SpawnLocationData::Locations(kMEMTAG_Gameplay));
        if (list == nullptr) {
            problem = "out of memory";
            break;
        }
        list->PushBack(location);
    }
    if (problem == nullptr)
        return data;
    Trace::Printf(TT_Resource, TL_Error, "%s: spawn location data refused: %s", source, problem);
    Manager().DestroyObject(descriptor, data);
    return nullptr;
}

void SpawnLocationDataRsManager::WriteMunged(void* instance, const Rs_Descriptor&, File& out) {
    if (instance != nullptr)
        Write(*static_cast<const SpawnLocationData*>(instance), out, MungeBigEndian());
}

void SpawnLocationDataRsManager::Write(const SpawnLocationData& data, File& out, bool swap) {
    BinaryStream stream(out, swap);
    uint32_t count = 0;
    // The count is of locations, not of nodes: two nodes with 3 and 1 locations give 4. A node
    // with an empty list adds no record, so it is absent after reading back.
    for (const auto& entry : data.locations)
        count += entry.value.Count();
    stream.WriteU32(count);
    for (const auto& entry : data.locations) {
        for (const SpawnLocation& location : entry.value) {
            stream.WriteString(entry.key.CStr());
            stream.WriteFloat(location.position.x);
            stream.WriteFloat(location.position.y);
            stream.WriteFloat(location.position.z);
            stream.WriteFloat(location.value);
            stream.WriteString(location.name.CStr());
        }
    }
}

}  // namespace Yx
