// The mech bay's 22 slots: what each holds, its weapon position, its side,
// its item table's rows, the step tables the cursor moves by, and the
// lobby fitting message that puts an item there. Pure tables; the lobby
// HUD reads the shown mech through them.
//
// Slots: 0 legs, 1 chassis, 2 paint job, 3-5 left arm A-C, 6-8 left
// shoulder A-C, 9-11 right arm A-C, 12-14 right shoulder A-C, 15-18 the
// emplacement classes 0-3, 19 pilot hat, 20 head, 21 jacket.
#pragma once
#include <cstdint>

namespace Yx {

class MechItem;

namespace bay {

inline constexpr int32_t kSlotCount = 22;
inline constexpr int32_t kLegsSlot = 0;
inline constexpr int32_t kChassisSlot = 1;
inline constexpr int32_t kPaintJobSlot = 2;
inline constexpr int32_t kFirstWeaponSlot = 3;
inline constexpr int32_t kLastWeaponSlot = 14;
inline constexpr int32_t kFirstEmplacementSlot = 15;
inline constexpr int32_t kLastEmplacementSlot = 18;
inline constexpr int32_t kHatSlot = 19;
inline constexpr int32_t kHeadSlot = 20;
inline constexpr int32_t kJacketSlot = 21;
// The sides' key slots (SlotSide).
inline constexpr int32_t kLeftSide = 5;
inline constexpr int32_t kRightSide = 11;
// Arrow keys.
inline constexpr int32_t kKeyLeft = 37;
inline constexpr int32_t kKeyUp = 38;
inline constexpr int32_t kKeyRight = 39;
inline constexpr int32_t kKeyDown = 40;
// Rows of the item table: weapons by class (1-6), emplacements by slot
// count (1-3).
inline constexpr int32_t kMaxRows = 6;
inline constexpr int32_t kWeaponRows = 6;
inline constexpr int32_t kEmplacementRows = 3;

inline bool IsWeaponSlot(int32_t slot) { return slot >= kFirstWeaponSlot && slot <= kLastWeaponSlot; }
inline bool IsEmplacementSlot(int32_t slot) { return slot >= kFirstEmplacementSlot && slot <= kLastEmplacementSlot; }
inline bool IsPilotSlot(int32_t slot) { return slot >= kHatSlot && slot <= kJacketSlot; }
inline bool IsSlot(int32_t slot) { return slot >= 0 && slot < kSlotCount; }

// Weapon slot -> inventory slot (2-13); -1 for any other slot.
int32_t SlotToInventorySlot(int32_t slot);
// Inventory slot 2-13 -> bay slot; -1 otherwise.
int32_t InventorySlotToSlot(int32_t inventorySlot);
// kLeftSide for slots 3-8, kRightSide for 9-14, -1 otherwise.
int32_t SlotSide(int32_t slot);
// One step of the cursor: the down table for key 40, the up table for any
// other key.
int32_t StepDown(int32_t slot);
int32_t StepUp(int32_t slot);
// The rows a slot's item table starts with (6, 3 or 1).
int32_t RowCount(int32_t slot);
// The item is of the kind the slot holds.
bool ItemMatchesSlot(const MechItem* item, int32_t slot);
// The row of an item in a slot's table: class - 1 for weapons, slot count
// - 1 for emplacements, 0 otherwise; -1 when the item is not listed (a
// class outside 1-6, a slot count outside 1-3).
int32_t ItemRow(const MechItem* item, int32_t slot);
// Weapon slots 3-8 <-> 9-14 (3<->9 ... 8<->14); -1 otherwise.
int32_t MirrorSlot(int32_t slot);
// The joint a weapon slot's marker stands on ("Lf_Shoulder_A" ...); null
// for other slots.
const char* WeaponJoint(int32_t slot);

// The lobby fitting messages.
enum FittingMessage : int32_t {
    kMsgMechLegs = 53,
    kMsgMechChassis = 54,
    kMsgMechPaintJob = 55,
    kMsgMechWeapon = 56,
    kMsgMechEmplacement = 57,
    kMsgDriverHat = 58,
    kMsgDriverHead = 59,
    kMsgDriverJacket = 60,
};
// The message that fits an item into slot, with its slot field (the
// inventory slot or emplacement class; -1 none); false for a slot outside
// 0-21.
bool FittingForSlot(int32_t slot, int32_t& message, int32_t& field);
// The message for an item by its kind (weapon: the selected slot's
// inventory slot; emplacement: its class, only for an emplacement slot);
// false when the item is of no kind a message carries or the selected
// slot cannot take it.
bool FittingForItem(const MechItem* item, int32_t selectedSlot, int32_t& message, int32_t& field);

// The confirmation dialogs' cell word: column in the low 16 bits, row in
// the high 16 bits. Pack refuses rows and columns above 65535.
bool PackCell(int32_t row, int32_t column, uint32_t& word);
inline int32_t CellRow(uint32_t word) { return int32_t(word >> 16); }
inline int32_t CellColumn(uint32_t word) { return int32_t(word & 0xFFFFu); }

}  // namespace bay
}  // namespace Yx
