// Loadout: the complete fitting of one mech as item ids (LootIDs): legs,
// chassis, paint job, the weapon item of each weapon slot and the turret
// item of each emplacement slot. A "Loadout" resource ("LdOut") is a mech
// prototype's default; the profile keeps the player's, and saves and lobby
// and set-up messages carry them as text inside byte streams.
//
// Weapon slots come in four groups of three (InventorySlots 2-4, 5-7, 8-10,
// 11-13, each keyed by its first slot); a chassis offers 0-3 slots of each
// group (its SlotSizes). A slot record (ItemSlot) holds the item id, the
// slot's status and, while a mech uses it, a hold that keeps the item's
// resource group loaded. Copies never take holds: each hold has one owner.
//
// Threading: a loadout belongs to the thread that uses it (the main
// thread); holds count their users atomically inside the resource system.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/mech_item_enums.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "sim/game_enums.h"

namespace Yx {

class RsClumpInstance;
class Stream;

// ---- Holds: a user of an item's resource group (RsClumpInstance keyed by
// the item's reference), prefetched at class 1.

struct ItemHoldHooks {
    // A new hold with one user, or null (an empty reference, no group).
    RsClumpInstance* (*create)(RsRefBase item) = nullptr;
    // Drops the hold's user and frees it.
    void (*release)(RsClumpInstance* hold) = nullptr;
};
// Installs hooks (a null member: the resource system's form) and answers
// the ones they replace. Tests count holds through it. Main thread.
ItemHoldHooks SetItemHoldHooks(const ItemHoldHooks& hooks);
RsClumpInstance* CreateItemHold(MechItemRef item);
void ReleaseItemHold(RsClumpInstance* hold);

// The group of a weapon slot (2, 5, 8 or 11), or -1 for a slot outside the
// four groups.
int32_t InventorySlotGroup(int32_t slot);

// One weapon slot: a value record. A copy takes the id and the status, not
// the hold; assigning over a record or destroying it releases its hold.
struct ItemSlot : Object {
    YX_RECORD_DECLARE(ItemSlot)
public:
    static const AttributeList& GetAttributeList();

    ItemSlot() = default;
    ItemSlot(int32_t id, SlotStatus slotStatus) : item(id), status(slotStatus) {}
    ItemSlot(const ItemSlot& other) : item(other.item), status(other.status) {}
    ItemSlot(ItemSlot&& other) noexcept : item(other.item), hold(other.hold), status(other.status) {
        other.hold = nullptr;
    }
    ItemSlot& operator=(const ItemSlot& other);
    ItemSlot& operator=(ItemSlot&& other) noexcept;
    ~ItemSlot() { ReleaseHold(); }

    // Item id := the item's LootID (-1 when the reference does not
    // resolve); the hold is replaced by one on the reference. The status
    // is not touched.
    void Set(MechItemRef ref);
    // Takes a hold on the item when there is none and the id resolves.
    void EnsureHold();
    void ReleaseHold();
    // Empty: status kSS_Empty, id -1, no hold.
    void Clear();

    int32_t item = -1;                // LootID; -1 none
    RsClumpInstance* hold = nullptr;  // owned; never in text or compiled data
    SlotStatus status = kSS_Empty;
};

// The weapon slots of a mech: one array of ItemSlot per group the chassis
// offers (index 0 the group's first slot), and the rearranged slot.
struct SlottedItems : Object {
    YX_RECORD_DECLARE(SlottedItems)
public:
    static const AttributeList& GetAttributeList();

    // Not an aggregate: its table's constructor is explicit.
    SlottedItems() = default;

    // Placement codes of SetItem and ClearSlot.
    enum : int32_t {
        kNotPlaced = 0,      // nothing changed
        kPlacedExactly = 1,  // placed in the slot asked for, nothing else changed
        kCleared = 2,        // ClearSlot cleared something
        kRearranged = 3,     // placed, and other slots changed or the item went to the group's start
    };

    // Rebuilds the groups from a chassis's SlotSizes: the old records (and
    // their holds) go; each non-zero count becomes that many empty records.
    void InitFromSlotCounts(const HashTable<InventorySlots, uint32_t>& counts);
    // Clears the slot and every slot of the item spanning it; 2 when
    // something changed, else 0.
    int32_t ClearSlot(int32_t slot);
    // Places a weapon item (code above); without an item, ClearSlot's code.
    // An item's SlotCount of 0 occupies one slot, as 1 does.
    int32_t SetItem(int32_t slot, MechItemRef ref);
    // 0 when the slot's status is not kSS_Valid; the slots the item there
    // occupies otherwise.
    uint32_t GetItemSpan(int32_t slot) const;
    // EnsureHold on every record.
    void HoldAll();
    // The record of a slot, or null when the chassis offers no such slot.
    const ItemSlot* FindSlot(int32_t slot) const;

    HashTable<InventorySlots, Array<ItemSlot>> groups;
    // The first slot of a group that the last placement rearranged, for the
    // lobby screen; -1 none. Not in text or compiled data.
    int32_t rearrangedSlot = -1;
};

class Loadout : public RTTIObject {
    YX_RTTI_DECLARE(Loadout)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Legs that resolve to a Legs item and a chassis that resolves to a
    // Chassis; nothing else is checked.
    bool IsValid() const;
    MechItemRef GetChassisRef() const { return ResolveLootId(chassisID); }
    MechItemRef GetPaintJobRef() const { return ResolveLootId(paintJobID); }
    // The item of an emplacement slot; empty when the slot has no entry.
    MechItemRef GetEmplacementItemRef(int32_t slot) const;
    // The record of a weapon slot; for a slot the chassis does not offer, a
    // shared read-only record {id 0, no hold, kSS_Unavailable}. Only a
    // record whose status is kSS_Valid names an item: 0 may be a real id.
    static const ItemSlot& GetSlotItem(int32_t slot, const SlottedItems& items);
    // True when no record of any group is kSS_Empty.
    static bool AreAllSlotsFilled(const SlottedItems& items);
    // A new hold on the item of id appended to holds, when the id resolves
    // and the item has a resource group.
    static void LockItemResources(int32_t id, Array<RsClumpInstance*>& holds);
    // LockItemResources for legs, chassis and paint job, every emplacement
    // entry, then every weapon record that names an item (kSS_Valid).
    // The caller releases the holds (ReleaseItemHold).
    void LockAllResources(Array<RsClumpInstance*>& holds) const;

    // The shape every reader of outside data demands: Groups keys 2, 5, 8
    // or 11 with at most 3 records each and statuses 0-2; Emplacements
    // keys 0-3. Logs one line naming source and the first fault.
    bool Validate(const char* source) const;

    // The text form through a byte stream (object_stream_text.h); any
    // reflected object travels so.
    static bool WriteText(RTTIObject& object, Stream& stream);
    // Reads a Loadout record into a fresh loadout and, when it read whole
    // and passes Validate, replaces loadout with it; else loadout stays.
    static bool ReadText(Stream& stream, Loadout& loadout);

    int32_t legsID = -1;
    int32_t chassisID = -1;
    int32_t paintJobID = -1;
    SlottedItems items;
    // Emplacement slot -> item id (-1: cleared).
    HashTable<EmplacementSlots, int32_t> emplacements;
};

}  // namespace Yx
