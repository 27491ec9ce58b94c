// Loot tables: which mech items and cash a mission gives for a win.
//
// LootTable ("Loot") lists the items given on the first win and the items
// drawn at random by relative frequency. LootTableInfo ("ltbl") finds the
// table of a map and mission; the game's is the resource
// "Gameplay/Levels/LootTables.ltbl". Tables copy their values on insertion
// (a MapLoot with its own table).
//
// Loot goes to the local profile and is no part of the lock-step state: the
// draw uses LocalRandom, never SimRandom. Main thread only, except that the
// resource thread reads the records.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/tuple.h"
#include "game/mechs/data/mech_item.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

// An item and its relative drop frequency (0 or more, finite).
using LootDrop = Tuple<MechItemRef, float>;

class LootTable : public RTTIObject {
    YX_RTTI_DECLARE(LootTable)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Replaces items with up to count items: first, when asked, the leading
    // first-win items (each takes the first pool entry of the same item out
    // of the draw), then draws of LocalRandom from a pool of RandomItems
    // weighted by frequency, each item at most once, until count items or
    // an empty pool. A frequency that is negative or not a finite number
    // counts as 0.
    void Roll(Array<MechItemRef>& items, uint32_t count, bool includeFirstWinItems) const;

    uint32_t cash = 0;
    uint32_t numLootOnVictory = 1;
    Array<MechItemRef> firstWinItems;
    Array<LootDrop> randomItems;
};

using LootTableRef = RsRef<LootTable>;

// The loot tables of one map's missions, by mission id.
struct MapLoot : Object {
    YX_RECORD_DECLARE(MapLoot)
public:
    static const AttributeList& GetAttributeList();

    HashTable<uint32_t, LootTableRef> missionLoot;
};

class LootTableInfo : public RTTIObject {
    YX_RTTI_DECLARE(LootTableInfo)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The table of a mission in the game's loot-table resource (loaded
    // blocking); unset when the resource, the map or the mission is missing.
    static LootTableRef GetLootTable(uint32_t mapId, uint32_t missionId);

    // By map id.
    HashTable<uint32_t, MapLoot> lootTables;
};

inline constexpr const char* kLootTablesResource = "Gameplay/Levels/LootTables.ltbl";

}  // namespace Yx
