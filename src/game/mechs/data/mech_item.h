// MechItem: a piece of loot a mech or its driver can wear ("MItem"
// resources), and its five mech kinds: Legs, Chassis, LoadoutItem (a
// weapon), PaintJob and Emplacement (a turret). The pilot's kinds are in
// pilot_wear_items.h.
//
// An item file is one record whose type name selects the kind; the reader
// makes that kind through its factory and refuses a type that is no
// MechItem. Items are shared and read-only once loaded. They have two
// identities: the resource reference (a row of this process, never sent
// or stored) and LootID, the stable id that loadouts, outfits, saves,
// messages and war chests hold. A consumer tests the kind it expects with
// IsA and treats an item of another kind as no item.
//
// Threading: read on the loading thread, then read-only on the main thread.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "core/hash_table.h"
#include "core/string.h"
#include "dialogue/line_codes/line_code.h"
#include "game/combat/data/explosion_data.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/mechs/data/mech_item_refs.h"
#include "object/prototype/prototype_ref.h"
#include "object/reflection/rtti_object.h"
#include "render/device/texture.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

class MechItem : public RTTIObject {
    YX_RTTI_DECLARE(MechItem)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // In declaration order. Prices are whole credits.
    int32_t lootID = -1;
    PrototypeRef prototype;
    MechItemSubClass subClass = kMISC_None;
    LineCode description;
    LineCode friendlyName;
    float power = 0.0f;
    // A weapon's span in consecutive slots of its group (0 counts as 1 when
    // it is placed).
    uint32_t slotCount = 0;
    LineCode ability1;
    LineCode ability2;
    uint32_t sellPrice = 0;
    uint32_t buyPrice = 0;
    uint32_t minLevel = 1;
    TextureRef smallPicture;
    TextureRef picture;
    uint32_t fromMap = 0;
    uint32_t fromMission = 0;
};

using MechItemRef = RsRef<MechItem>;

class Legs : public MechItem {
    YX_RTTI_DECLARE(Legs)
public:
    static const AttributeList& GetAttributeList();

    PrototypeRef prototypeLight;
    PrototypeRef prototypeMedium;
    PrototypeRef prototypeHeavy;
    StanceNamedRef driverStance;
    MechLegsSpecialAbility specialAbility = kMLSA_None;
    ExplosionData buttStompExplosion;
    SoundCue buttStompSound;
    float lockdownArmorMultiplier = 1.0f;
    bool lockdownReloadFast = false;
    bool footStepExplosions = false;
};

class Chassis : public MechItem {
    YX_RTTI_DECLARE(Chassis)
public:
    static const AttributeList& GetAttributeList();

    // Mends what a read left in the slot tables (see CheckSlotTables).
    void PostRead(TextInputDataStream& stream) override;
    // Drops a SlotSizes key that is no group start (2, 5, 8, 11) and an
    // EmplacementSizes key outside 0-3, and clamps every count to 3, with
    // one log line for each change naming the item. Answers the changes.
    uint32_t CheckSlotTables(const char* itemName);

    float maxHealth = 400.0f;
    CameraSettingsNamedRef chassisCamSettings;
    CameraSettingsNamedRef chassisDownedCamSettings;
    CameraSettingsNamedRef chassisZoomCamSettings;
    GibDataRef chassisDamageData;
    MechChassisWeightClass weightClass = kMCWC_None;
    HashTable<InventorySlots, uint32_t> slotSizes;
    HashTable<EmplacementSlots, uint32_t> emplacementSizes;
    String uiTemplate;
    float emplacementThrowDistance = 30.0f;
    float emplacementCostModifier = 1.0f;
    float speed = 0.0f;
    float efficiency = 0.0f;
};

// A weapon for an inventory slot.
class LoadoutItem : public MechItem {
    YX_RTTI_DECLARE(LoadoutItem)
public:
    static const AttributeList& GetAttributeList();

    int32_t icon = 0;
    LoadoutItemClass itemClass = kLIC_None;
    float range = 0.0f;
    int32_t rate = 0;
};

class PaintJob : public MechItem {
    YX_RTTI_DECLARE(PaintJob)
public:
    static const AttributeList& GetAttributeList();

    OutfitNamedRef paintJobOutfit;
};

// A turret the player places.
class Emplacement : public MechItem {
    YX_RTTI_DECLARE(Emplacement)
public:
    static const AttributeList& GetAttributeList();

    int32_t scrapCost = 2;
    int32_t icon = 0;
    float gridRadius = 10.0f;
    float rangeRadius = -1.0f;
    ChatterEmplacementType chatterType = kCEMT_None;
    MechItemRef upgrade;
    EmplacementUpgradeType upgradeType = kEUT_None;
};

// ---- Finding items by LootID.

// Answers the reference of an id; the empty reference when it knows none.
using LootIdResolver = MechItemRef (*)(int32_t lootId);
// Installs the resolver (null: the default, which knows no id) and answers
// the one it replaces. The rules' loot lookup installs one over the master
// lookup while the global lookup exists. Main thread.
LootIdResolver SetLootIdResolver(LootIdResolver resolver);
// The id's reference through the installed resolver; empty for -1.
MechItemRef ResolveLootId(int32_t lootId);
// The two-step lookup: the id's reference, then its item (loaded when
// needed); null for an unknown id or a failed load.
MechItem* FindMechItem(int32_t lootId);
// The item of the id when it is of kind T (or derived); else null.
template <class T>
T* FindMechItemAs(int32_t lootId) {
    MechItem* item = FindMechItem(lootId);
    return RTTIObject::IsA(item, T::StaticType()) ? static_cast<T*>(item) : nullptr;
}
// The same for a reference.
template <class T>
T* GetMechItemAs(MechItemRef ref) {
    MechItem* item = ref.Get();
    return RTTIObject::IsA(item, T::StaticType()) ? static_cast<T*>(item) : nullptr;
}

}  // namespace Yx
