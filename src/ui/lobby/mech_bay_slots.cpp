/*
 * Answers questions about a bay slot number: its inventory slot, side, cursor neighbours, table
 * row, marker joint and fitting message. It keeps no state; the weapon slots are driven by three
 * constant arrays, the other slots by range tests and switches. Items are judged by their run-time
 * type. FittingForItem settles weapons and emplacements from the selected slot and passes the
 * remaining kinds to FittingForSlot. Lookups that can fail say so with -1, null or false, which
 * callers must test before using the result as an index.
 */
#include "ui/lobby/mech_bay_slots.h"

#include "game/mechs/co_inventory.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/pilot_wear_items.h"
#include "object/reflection/rtti_object.h"

namespace Yx::bay {

namespace {

// Indexed by slot - 3.
constexpr int32_t kInventorySlots[12] = {5, 6, 7, 2, 3, 4, 11, 12, 13, 8, 9, 10};
// Entries are bay slots, indexed by slot - 3. Down runs 6, 7, 8, 3, 4, 5 and then leaves for the
// chassis at 1; the right side does the same from 12.
constexpr int32_t kDown[12] = {4, 5, 1, 7, 8, 3, 10, 11, 1, 13, 14, 9};
// Up leaves both sides for emplacement slot 16. It is not the inverse of kDown: down from 8 enters
// 3, but up from 3 goes to 6.
constexpr int32_t kUp[12] = {6, 3, 4, 16, 6, 7, 12, 9, 10, 16, 12, 13};

bool Is(const MechItem* item, const RTTIType& type) { return RTTIObject::IsA(item, type); }

}  // namespace

int32_t SlotToInventorySlot(int32_t slot) {
    return IsWeaponSlot(slot) ? kInventorySlots[slot - kFirstWeaponSlot] : -1;
}

// Searches the same array backwards, so the two mappings cannot drift apart: inventory slot 2 is
// found at index 3 and gives bay slot 6.
int32_t InventorySlotToSlot(int32_t inventorySlot) {
    for (int32_t i = 0; i < 12; ++i)
        if (kInventorySlots[i] == inventorySlot)
            return i + kFirstWeaponSlot;
    return -1;
}

int32_t SlotSide(int32_t slot) {
    if (slot >= kFirstWeaponSlot && slot <= 8)
        return kLeftSide;
    if (slot >= 9 && slot <= kLastWeaponSlot)
        return kRightSide;
    return -1;
}

int32_t StepDown(int32_t slot) {
    if (IsWeaponSlot(slot))
        return kDown[slot - kFirstWeaponSlot];
    // Other slots step by number and wrap from 0 to 21. From 15 the step lands on 14, where the
    // table takes over.
    return slot == 0 ? kJacketSlot : slot - 1;
}

int32_t StepUp(int32_t slot) {
    if (IsWeaponSlot(slot))
        return kUp[slot - kFirstWeaponSlot];
    return slot == kJacketSlot ? 0 : slot + 1;
}

int32_t RowCount(int32_t slot) {
    if (IsWeaponSlot(slot))
        return kWeaponRows;
    return IsEmplacementSlot(slot) ? kEmplacementRows : 1;
}

bool ItemMatchesSlot(const MechItem* item, int32_t slot) {
    if (item == nullptr)
        return false;
    switch (slot) {
    case kLegsSlot:
        return Is(item, Legs::StaticType());
    case kChassisSlot:
        return Is(item, Chassis::StaticType());
    case kPaintJobSlot:
        return Is(item, PaintJob::StaticType());
    case kHatSlot:
        return Is(item, Hat::StaticType());
    case kHeadSlot:
        return Is(item, Head::StaticType());
    case kJacketSlot:
        return Is(item, Jacket::StaticType());
    default:
        break;
    }
    // Weapon and emplacement slots are ranges, so they are settled after the switch over single
    // slots.
    if (IsWeaponSlot(slot))
        return Is(item, LoadoutItem::StaticType());
    if (IsEmplacementSlot(slot))
        return Is(item, Emplacement::StaticType());
    return false;
}

int32_t ItemRow(const MechItem* item, int32_t slot) {
    if (item == nullptr)
        return -1;
    if (IsWeaponSlot(slot)) {
        const auto* weapon = RTTIObject::IsA(item, LoadoutItem::StaticType()) ? static_cast<const LoadoutItem*>(item)
                                                                                 : nullptr;
        // An item that is no weapon counts as class 0 and so ends as -1. Class 3 gives row 2.
        const int32_t itemClass = weapon != nullptr ? int32_t(weapon->itemClass) : 0;
        return itemClass >= 1 && itemClass <= kWeaponRows ? itemClass - 1 : -1;
    }
    if (IsEmplacementSlot(slot))
        return item->slotCount >= 1 && item->slotCount <= uint32_t(kEmplacementRows) ? int32_t(item->slotCount) - 1
                                                                                      : -1;
    return 0;
}

// The two sides lie six apart, so mirroring twice returns the starting slot: 4 gives 10 and 10
// gives 4.
int32_t MirrorSlot(int32_t slot) {
    if (slot >= kFirstWeaponSlot && slot <= 8)
        return slot + 6;
    if (slot >= 9 && slot <= kLastWeaponSlot)
        return slot - 6;
    return -1;
}

const char* WeaponJoint(int32_t slot) {
    const int32_t inventory = SlotToInventorySlot(slot);
    // The smallest mapped inventory slot is 2, so this test turns away just the -1 of a non-weapon
    // slot before it can index the names.
    return inventory >= 2 ? CoInventory::SlotJointNames()[inventory].CStr() : nullptr;
}

bool FittingForSlot(int32_t slot, int32_t& message, int32_t& field) {
    // Single-piece slots leave this -1 in place. On false, message keeps the caller's value.
    field = -1;
    if (IsWeaponSlot(slot)) {
        message = kMsgMechWeapon;
        field = SlotToInventorySlot(slot);
        return true;
    }
    if (IsEmplacementSlot(slot)) {
        message = kMsgMechEmplacement;
        field = slot - kFirstEmplacementSlot;
        return true;
    }
    switch (slot) {
    case kLegsSlot:
        message = kMsgMechLegs;
        return true;
    case kChassisSlot:
        message = kMsgMechChassis;
        return true;
    case kPaintJobSlot:
        message = kMsgMechPaintJob;
        return true;
    case kHatSlot:
        message = kMsgDriverHat;
        return true;
    case kHeadSlot:
        message = kMsgDriverHead;
        return true;
    case kJacketSlot:
        message = kMsgDriverJacket;
        return true;
    default:
        return false;
    }
}

bool FittingForItem(const MechItem* item, int32_t selectedSlot, int32_t& message, int32_t& field) {
    field = -1;
    if (item == nullptr)
        return false;
    if (Is(item, LoadoutItem::StaticType())) {
        // A weapon goes into the selected position only.
        field = SlotToInventorySlot(selectedSlot);
        message = kMsgMechWeapon;
        // message is already written when this is false, so the return value must be checked
        // first.
        return field >= 0;
    }
    if (Is(item, Emplacement::StaticType())) {
        if (!IsEmplacementSlot(selectedSlot))
            return false;
        field = selectedSlot - kFirstEmplacementSlot;
        message = kMsgMechEmplacement;
        return true;
    }
    // These kinds have one slot each, so the item alone decides and the selection is ignored: a
    // hat is fitted even while the legs are selected.
    for (int32_t slot : {kLegsSlot, kChassisSlot, kPaintJobSlot, kHatSlot, kHeadSlot, kJacketSlot})
        if (ItemMatchesSlot(item, slot))
            return FittingForSlot(slot, message, field);
    return false;
}

bool PackCell(int32_t row, int32_t column, uint32_t& word) {
    if (row < 0 || column < 0 || row > 0xFFFF || column > 0xFFFF)
        return false;
    // Row 2, column 5 packs to 0x00020005. The range test above keeps either half from spilling
    // into the other, so CellRow and CellColumn return exactly what went in.
    word = (uint32_t(row) << 16) | uint32_t(column);
    return true;
}

}  // namespace Yx::bay
