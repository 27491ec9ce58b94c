// LootLookup: loot ids to the items they stand for (type "LtLkp"). Network
// messages carry items as loot ids; the receiver turns them back into items
// through the global lookup, a copy of the master lookup that the
// application takes when it loads the game data and frees at shut-down.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "core/hash_table.h"
#include "game/mechs/data/mech_item.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class LootLookup : public RTTIObject {
    YX_RTTI_DECLARE(LootLookup)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The content pack's master lookup when it resolves, else the game's.
    static RsRef<LootLookup> GetMaster();

    // The global lookup: Create fills it from the master (loaded blocking;
    // empty when no master resolves) and keeps an existing one; Destroy
    // frees it. Global is null before Create.
    static LootLookup* CreateGlobal();
    static LootLookup* Global();
    static void DestroyGlobal();
    // The item of lootId in the global lookup; unset when absent.
    static MechItemRef FindItem(uint32_t lootId);

    HashTable<uint32_t, MechItemRef> lootIDs;
};

inline constexpr const char* kMasterLootLookup = "Gameplay/Master.LtLkp";
inline constexpr const char* kContentMasterLootLookup = "Gameplay/DLC1_Master.LtLkp";

}  // namespace Yx
