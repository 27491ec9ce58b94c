// AnimMap: maps the clips of a master skeleton to the clips a slaved
// skeleton plays in their place (resource "AnimMap", extension "AnMap").
//
// Keys and values are clip references. Two keys are the same when their
// lowest bits agree (both resolved or both not) and their words shifted
// right by four are equal; that shifted word is also the hash. Reference
// words hold row numbers, which depend on each process's load history:
// lookups answer alike on every peer, but the map's slot order does not,
// so nothing the simulation computes may iterate it.
//
// Text form: Map = { "Anims/RunA" = AnimResource "Anims/RunB"; ... }, a key
// given twice keeping the last value. Binary (preprocessed) form: the entry
// count, then per entry the key word and the value word as stored; a word
// is kept only when it is the empty reference or names an existing row of
// an animation resource, other entries are dropped with a log line.
//
// Ownership: the resource system owns loaded maps. Threading: read-only
// once loaded.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "core/hash_table.h"
#include "object/reflection/object.h"
#include "object/text/text_value.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class BinaryStream;

using AnimRef = RsRef<AnimResource>;

struct AnimRefHash {
    uint32_t operator()(const AnimRef& ref) const { return ref.Value() >> 4; }
};
struct AnimRefEqual {
    bool operator()(const AnimRef& a, const AnimRef& b) const {
        return ((a.Value() ^ b.Value()) & 1u) == 0 && (a.Value() >> 4) == (b.Value() >> 4);
    }
};

// The map's table, with a text form of its own (its keys are references).
struct AnimMapTable {
    HashTable<AnimRef, AnimRef, AnimRefHash, AnimRefEqual> table{kMEMTAG_Container};
};

template <>
struct TextValue<AnimMapTable> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const AnimMapTable& value);
    static bool Read(TextInputDataStream& stream, AnimMapTable& value);
};

class AnimMap : public Object {
    YX_RECORD_DECLARE(AnimMap)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The clip the slave plays for master: the null reference when master is
    // not mapped or its value is not a resolved reference.
    AnimRef Lookup(const AnimRef& master) const;
    uint32_t Count() const { return map.table.Count(); }
    void Set(const AnimRef& master, const AnimRef& slave) { map.table.Set(master, slave); }

    // Reads the binary form into an empty map; false (logged, map emptied)
    // when the data ends early or a count exceeds it. Entries with words
    // that name no animation row are dropped (logged) and the read goes on.
    static bool ReadBinary(BinaryStream& stream, AnimMap& out);
    static bool WriteBinary(BinaryStream& stream, const AnimMap& map);

    AnimMapTable map;
};

using AnimMapRef = RsRef<AnimMap>;

}  // namespace Yx
