// SpawnLocationData ("SpawnLocationData" resources, tag "SpDat"): node
// names of a navigation graph mapped to their spawn locations, in a binary
// form of its own (SpawnLocationDataRsManager):
//
//   u32 N, then N records: u32 L1, the key text with its zero (none when
//   L1 is 0), the position's x, y, z and the value as floats, u32 L2, the
//   element's name with its zero.
//
// Lengths count the terminating zero; every 32-bit value is in the reading
// machine's byte order. Records of one key load into one list in file
// order; writing walks the table in slot order.
//
// Threading: built on the loading thread, then read-only. Ownership: the
// resource system owns loaded records (the manager frees them).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/vec3.h"
#include "navigation/navigation_system_graph.h"
#include "navigation/object_data.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx {

struct SpawnLocation {
    vec3 position;
    float value = -1.0f;
    Name name;

    bool operator==(const SpawnLocation&) const = default;
};

struct SpawnLocationData : Object {
    YX_RECORD_DECLARE(SpawnLocationData)
public:
    using Locations = Array<SpawnLocation>;
    using Table = HashTable<Name, Locations>;

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    SpawnLocationData();

    // The locations of a node, or null.
    const Locations* Find(const Name& node) const { return locations.Find(node); }

    RsRef<ObjectData> objectData;
    RsRef<NavigationSystemGraph> navSystemGraph;
    Table locations;
};

class SpawnLocationDataRsManager : public RsManager {
public:
    // The smallest record: two zero lengths and four floats.
    static constexpr uint32_t kMinRecordBytes = 24;
    // A text keeps at most this many bytes, its zero included.
    static constexpr uint32_t kTextBufferBytes = 256;

    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    // Null, with one error line, for a form that is cut short or whose
    // counts and lengths do not fit the bytes it has.
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    // Byte-swapped while the munging writes for a big-endian target.
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;

    // The binary form of data, read from file; null on failure (logged
    // under source).
    static SpawnLocationData* Read(File& file, const char* source);
    static void Write(const SpawnLocationData& data, File& out, bool swap);
};

}  // namespace Yx
