// The lobby's hud functions of the slot markers and slots. Shared rules
// in lobby_script_internal.h.
#include "game/mechs/co_mech.h"
#include "net/rules_level_list.h"
#include "object/script/script_function_registry.h"
#include "profile/game_profile.h"
#include "ui/lobby/lobby_script_internal.h"
#include "ui/lobby/mech_bay_slots.h"
#include "ui/lobby/oxil_lobby_hud.h"

namespace Yx {
namespace lobby_scripts {
namespace {

using namespace bay;

using namespace lobby_script_internal;

// Size of a run of weapon slots (A-C) that share one key slot. GetKeySlot rounds down by it.
constexpr int32_t kSlotsPerGroup = 3;

// Gives 0 both when no mech is shown and when the mech refuses the inventory slot, so a script
// cannot tell the two apart. count is used only after the call has succeeded.
uint32_t ChassisInventoryCount(int32_t inventorySlot) {
    const CoMech* mech = ShownMech();
    uint32_t count = 0;
    return mech != nullptr && mech->GetChassisInventorySlotCount(inventorySlot, count) ? count : 0;
}

int RefreshNodes(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->ComputeNodePositions();
    return 0;
}

// One template serves both axes, so result i of GetXCoords and result i of GetYCoords belong to
// the same node as long as no refresh falls between the calls. Each node is a separate Lua result,
// not a table entry; without a hud the script gets no values.
template <bool X>
int Coordinates(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    if (hud == nullptr)
        return 0;
    const Array<OxilLobbyHud::NodePosition>& nodes = hud->NodePositions();
    for (const OxilLobbyHud::NodePosition& node : nodes)
        lua_pushnumber(L, X ? node.x : node.y);
    return int(nodes.Count());
}

int GetWeaponSlotInfo(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    const int32_t slot = Int(L, 1);
    // A slot outside the weapon range, or a missing hud, is reported as one slot wide and as its
    // own key.
    int32_t size = 1;
    int32_t key = slot;
    if (hud != nullptr && IsWeaponSlot(slot)) {
        key = hud->GetKeySlot(slot);
        size = hud->GetItemSlotSize(slot);
    }
    lua_pushnumber(L, size);
    lua_pushnumber(L, key);
    return 2;
}

int GetItemSlotSize(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    return PushNumber(L, hud != nullptr ? hud->GetItemSlotSize(Int(L, 1)) : 1);
}

int GetAvailableSlots(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    const int32_t slot = Int(L, 1);
    // The bay slot goes through its inventory slot to that slot's group: slot 3 becomes inventory
    // slot 5 before the group is looked up. An emplacement slot is reduced to its class, so 17
    // asks for class 2.
    if (IsWeaponSlot(slot))
        return PushNumber(L, ChassisInventoryCount(InventorySlotGroup(SlotToInventorySlot(slot))));
    if (IsEmplacementSlot(slot))
        return PushNumber(L, ChassisEmplacementCount(slot - kFirstEmplacementSlot));
    return PushNumber(L, 0);
}

int GetAvailableWeaponSlots(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    // The right side comes first, and scripts depend on that order. Both constants are already
    // inventory slots (11 is what bay slot 9 maps to, 5 what slot 3 maps to), so they need no
    // conversion.
    lua_pushnumber(L, ChassisInventoryCount(kRightSide));
    lua_pushnumber(L, ChassisInventoryCount(kLeftSide));
    return 2;
}

int GetAvailableEmplacementClasses(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    for (int32_t c = 0; c < kEmplacementClasses; ++c)
        lua_pushnumber(L, ChassisEmplacementCount(c));
    return kEmplacementClasses;
}

// The camera view in which only the pilot's slots keep their markers.
constexpr int32_t kPilotView = 2;

// Availability is tested before the view. In view 2 an available slot 19 is visible and an
// available slot 0 is not; in other views both are.
bool NodeVisible(const OxilLobbyHud& hud, int32_t slot) {
    if (!hud.IsSlotAvailable(slot))
        return false;
    return hud.CameraViewIndex() != kPilotView || IsPilotSlot(slot);
}

int IsNodeVisible(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    return PushBool(L, hud != nullptr && NodeVisible(*hud, Int(L, 1)));
}

// Answers for all slots at once, by slot number. Unlike NodeVisible it ignores the camera view and
// asks the mech instead: a weapon slot must exist on it and an emplacement class must have room.
// The two functions can therefore disagree on a slot.
int GetVisibleNodes(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    const CoMech* mech = ShownMech();
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        bool visible = hud != nullptr && hud->IsSlotAvailable(slot);
        if (visible && IsWeaponSlot(slot))
            visible = mech != nullptr && mech->HasSlot(SlotToInventorySlot(slot));
        else if (visible && IsEmplacementSlot(slot))
            visible = ChassisEmplacementCount(slot - kFirstEmplacementSlot) != 0;
        lua_pushboolean(L, visible ? 1 : 0);
    }
    return kSlotCount;
}

int IsSlotValid(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    return PushBool(L, hud != nullptr && hud->IsSlotValid(Int(L, 1)));
}

int GetKeySlot(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    const int32_t slot = Int(L, 1);
    if (!IsWeaponSlot(slot))
        return PushNumber(L, slot);
    // Integer division drops the position inside the run: slot 7 gives 3 + 4 / 3 * 3 = 6. No hud
    // is needed, whereas GetWeaponSlotInfo asks the hud for the key.
    return PushNumber(L, kFirstWeaponSlot + (slot - kFirstWeaponSlot) / kSlotsPerGroup * kSlotsPerGroup);
}

int ShowEmplacements(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    // Slot 16, the emplacement slot of class 1, answers for the whole group.
    return PushBool(L, hud != nullptr && hud->IsSlotAvailable(16) && hud->CameraViewIndex() != kPilotView);
}

int ReloadMechBay(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->CloseMechBay();
    return 0;
}

}  // namespace

// The quoted names are what scripts call. A C++ function can be renamed freely, but changing a
// string breaks the scripts that use it.
YX_SCRIPT_FUNCTION(hud, "RefreshNodes", RefreshNodes)
YX_SCRIPT_FUNCTION(hud, "GetXCoords", Coordinates<true>)
YX_SCRIPT_FUNCTION(hud, "GetYCoords", Coordinates<false>)
YX_SCRIPT_FUNCTION(hud, "GetWeaponSlotInfo", GetWeaponSlotInfo)
YX_SCRIPT_FUNCTION(hud, "GetItemSlotSize", GetItemSlotSize)
YX_SCRIPT_FUNCTION(hud, "GetAvailableSlots", GetAvailableSlots)
YX_SCRIPT_FUNCTION(hud, "GetAvailableWeaponSlots", GetAvailableWeaponSlots)
YX_SCRIPT_FUNCTION(hud, "GetAvailableEmplacementClasses", GetAvailableEmplacementClasses)
YX_SCRIPT_FUNCTION(hud, "IsNodeVisible", IsNodeVisible)
YX_SCRIPT_FUNCTION(hud, "GetVisibleNodes", GetVisibleNodes)
YX_SCRIPT_FUNCTION(hud, "IsSlotValid", IsSlotValid)
YX_SCRIPT_FUNCTION(hud, "GetKeySlot", GetKeySlot)
YX_SCRIPT_FUNCTION(hud, "ShowEmplacements", ShowEmplacements)
YX_SCRIPT_FUNCTION(hud, "ReloadMechBay", ReloadMechBay)

}  // namespace lobby_scripts
}  // namespace Yx
