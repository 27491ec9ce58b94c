// The lobby's hud functions of the mech bay: slots, items and their
// information, emplacements, and the bay's triggers. Shared rules in
// lobby_script_internal.h.
#include "game/mechs/co_mech.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/data/experience.h"
#include "game/rules/lobby_rules.h"
#include "game/session/oxil_setup_data.h"
#include "net/rules_level_list.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "profile/game_profile.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/lobby_script_internal.h"
#include "ui/lobby/mech_bay_slots.h"
#include "ui/lobby/oxil_lobby_hud.h"

namespace Yx {
namespace lobby_scripts {
namespace {

using namespace bay;

using namespace lobby_script_internal;

// The number of values pushed for an item of whatever kind. The results of PushItemInfo and
// PushDefaultItemInfo must agree with it, because a script function's return value tells Lua how
// many stack entries are results.
constexpr int32_t kItemInfoBase = 15;

// The lobby HUD while in the lobby (null otherwise).
OxilLobbyHud* LobbyHudInLobby() { return GetLobbyHudSession().IsInLobby() ? LobbyHudNow() : nullptr; }

// An invalid code gives an empty string, so the script still gets a value in that position and the
// later ones don't shift.
const char* CodeText(const LineCode& code) { return code.IsValid() ? LineText(code.id) : ""; }

// The 15, 17 or 23 values of an item (owned and fitted: the cell's).
int PushItemInfo(lua_State* L, const OxilLobbyHud& hud, MechItemRef ref, int32_t owned, int32_t fitted) {
    // A ref that resolves to nothing pushes nothing and returns 0; GetAvailableItem turns that
    // into -1, and GetCurrentItemInfo tests the item beforehand.
    const MechItem* item = ref.Get();
    if (item == nullptr)
        return 0;
    // The script receives the values in the order of these pushes, and PushDefaultItemInfo mirrors
    // it, so a change here has to be made there too.
    lua_pushnumber(L, item->lootID);
    LuaPushString(L, CodeText(item->description));
    LuaPushString(L, CodeText(item->friendlyName));
    lua_pushnumber(L, item->power);
    lua_pushnumber(L, item->slotCount);
    LuaPushString(L, CodeText(item->ability1));
    LuaPushString(L, CodeText(item->ability2));
    lua_pushnumber(L, item->buyPrice);
    lua_pushnumber(L, item->sellPrice);
    lua_pushnumber(L, item->minLevel);
    lua_pushnumber(L, owned);
    lua_pushnumber(L, fitted);
    lua_pushnumber(L, hud.GetRecommendationMask(ref));
    lua_pushboolean(L, hud.IsItemUnread(ref) ? 1 : 0);
    lua_pushboolean(L, hud.IsItemSlot() ? 1 : 0);
    // The kinds are tried in turn and the first match returns, so an item gets one set of extras:
    // 15 + 2 = 17 values for a loadout item or an emplacement.
    if (const auto* weapon = GetMechItemAs<LoadoutItem>(ref)) {
        lua_pushnumber(L, weapon->range);
        lua_pushnumber(L, weapon->rate);
        return kItemInfoBase + 2;
    }
    if (const auto* emplacement = GetMechItemAs<Emplacement>(ref)) {
        lua_pushnumber(L, emplacement->rangeRadius);
        lua_pushnumber(L, emplacement->scrapCost);
        return kItemInfoBase + 2;
    }
    // Four fixed values and one size for each emplacement class make the 8 extras, so the total of
    // 23 holds with kEmplacementClasses at 4; a change of that constant needs a change of the
    // returned count.
    if (const auto* chassis = GetMechItemAs<Chassis>(ref)) {
        const uint32_t* right = chassis->slotSizes.Find(InventorySlots(kRightSide));
        const uint32_t* left = chassis->slotSizes.Find(InventorySlots(kLeftSide));
        lua_pushnumber(L, right != nullptr ? *right : 0);
        lua_pushnumber(L, left != nullptr ? *left : 0);
        lua_pushnumber(L, chassis->speed);
        lua_pushnumber(L, chassis->weightClass);
        for (int32_t c = 0; c < kEmplacementClasses; ++c) {
            const uint32_t* size = chassis->emplacementSizes.Find(EmplacementSlots(c));
            lua_pushnumber(L, size != nullptr ? *size : 0);
        }
        return kItemInfoBase + 8;
    }
    return kItemInfoBase;
}

// Stands for no item, with loot id -1 and the types of the first 15 values kept: 1 id, 2 texts, 2
// numbers, 2 texts, 6 numbers and 2 booleans.
int PushDefaultItemInfo(lua_State* L) {
    lua_pushnumber(L, -1);
    LuaPushString(L, "");
    LuaPushString(L, "");
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
    LuaPushString(L, "");
    LuaPushString(L, "");
    for (int i = 0; i < 6; ++i)
        lua_pushnumber(L, 0);
    lua_pushboolean(L, 0);
    lua_pushboolean(L, 0);
    return kItemInfoBase;
}

// ---- hud: the mech bay.

int InitItemsAndNodes(lua_State* L) {
    // Count's two numbers bound the arguments a script may pass; on a mismatch the function ends
    // with no results, which the script sees as nil.
    if (!Count(L, 0, 0))
        return 0;
    OxilLobbyHud* hud = LobbyHudInLobby();
    if (hud == nullptr)
        return 0;
    // Availability is refreshed before the first available slot is asked for, and the node status
    // is computed last, after the selection.
    hud->RefreshSlotAvailability();
    hud->SetCurrentSlot(hud->GetFirstAvailableSlot(), false);
    hud->ComputeNodeStatus(false);
    // One boolean per slot in slot order, so the script's first result is slot 0.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        lua_pushboolean(L, hud->IsSlotValid(slot) ? 1 : 0);
    return kSlotCount;
}

// Makes the same selection as InitItemsAndNodes, but computes no node status and gives no results.
int InitItems(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudInLobby()) {
        hud->RefreshSlotAvailability();
        hud->SetCurrentSlot(hud->GetFirstAvailableSlot(), false);
    }
    return 0;
}

int SetCurrentSlot(lua_State* L) {
    if (!Count(L, 1, 2))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudInLobby())
        hud->SetCurrentSlot(Int(L, 1), LuaToBool(L, 2));
    return 0;
}

int LookAtSlot(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudInLobby())
        hud->LookAtSlot(Int(L, 1));
    return 0;
}

int RefreshNodeStatus(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudInLobby())
        hud->ComputeNodeStatus(false);
    return 0;
}

// Slot numbers start at 0, so -1 tells the script that there is no HUD or that the session isn't
// in the lobby.
int GetCurrentSlot(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudInLobby();
    return PushNumber(L, hud != nullptr ? hud->CurrentSlot() : -1);
}

// Answers the number 1 or 0, not a boolean. Lua counts the number 0 as true, so a script has to
// compare the result with a number. It asks LobbyHudNow, so being in the lobby is not required.
int GetShowShop(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    return PushNumber(L, hud != nullptr && hud->showShop ? 1 : 0);
}

// Both item id queries go through here, so an empty ref and a missing HUD look the same to the
// script: -1.
int32_t LootIdOf(MechItemRef ref) {
    const MechItem* item = ref.Get();
    return item != nullptr ? item->lootID : -1;
}

int GetCurrentItemID(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudInLobby();
    return PushNumber(L, hud != nullptr ? LootIdOf(hud->SelectedItem()) : -1);
}

int GetItemIDAtSlot(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    const OxilLobbyHud* hud = LobbyHudInLobby();
    return PushNumber(L, hud != nullptr ? LootIdOf(hud->GetSlotItemId(Int(L, 1))) : -1);
}

// The credits come from the local profile, so they are given only while the bay is the player's
// own; another player's bay, a missing HUD or a missing profile gives 0.
int GetCurrentMoney(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    GameProfile* profile = GameProfile::GetLocal();
    const ExtendedOxilProfileData* extended = profile != nullptr ? profile->Extended() : nullptr;
    const bool own = hud != nullptr && hud->IsOwnBay();
    return PushNumber(L, own && extended != nullptr ? double(extended->warChest.credits) : 0.0);
}

// The rank is that of the player whose station is shown, who need not be the local one: the HUD
// gives the player, the session that player's experience, and GetRankFromXP the rank. Unknown
// experience gives 0.
int GetCurrentRank(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    uint32_t xp = 0;
    const bool known = hud != nullptr && GetLobbyHudSession().PlayerExperience(hud->StationPlayer(), xp);
    return PushNumber(L, known ? double(Experience::GetRankFromXP(xp)) : 0.0);
}

// The owned and fitted counts belong to table cells, so for the selected item they go out as 0.
// With no HUD or no item the script gets the 15 default values, so the first 15 results have the
// same layout either way.
int GetCurrentItemInfo(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudInLobby();
    if (hud != nullptr && hud->SelectedItem().Get() != nullptr)
        return PushItemInfo(L, *hud, hud->SelectedItem(), 0, 0);
    return PushDefaultItemInfo(L);
}

int GetAvailableItem(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    const OxilLobbyHud* hud = LobbyHudInLobby();
    const int32_t row = Int(L, 1);
    const int32_t column = Int(L, 2);
    // HasItemAt has to come first: the row pointer is dereferenced and the column indexed below
    // with no further test.
    if (hud == nullptr || !hud->HasItemAt(row, column))
        return PushNumber(L, -1);
    const OxilLobbyHud::ItemCell& cell = (*hud->ItemTableRow(row))[uint32_t(column)];
    const int pushed = PushItemInfo(L, *hud, cell.item, cell.count, cell.fitted);
    // A script tells failure by getting a single -1 rather than 15 or more values.
    return pushed > 0 ? pushed : PushNumber(L, -1);
}

int GetInventorySummary(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    OxilLobbyHud::InventorySummary summary;
    if (hud != nullptr)
        summary = hud->SummarizeRow(Int(L, 1), LuaToBool(L, 2));
    lua_pushnumber(L, summary.status);
    lua_pushnumber(L, summary.mask);
    lua_pushboolean(L, summary.unread ? 1 : 0);
    return 3;
}

int ShowItemIcon(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->ShowItemIcon(ResolveLootId(Int(L, 1)), LuaToString(L, 2));
    return 0;
}

int ShowItemPortrait(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->ShowItemPortrait(ResolveLootId(Int(L, 1)), LuaToString(L, 2));
    return 0;
}

int GetRecommendationsFulfilled(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudInLobby();
    return PushNumber(L, hud != nullptr ? double(hud->GetRecommendationsFulfilled()) : 0.0);
}

int GetRecommendedDescription(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudInLobby();
    const Array<LineCode>* lines = hud != nullptr ? hud->GetRecommendedDescription() : nullptr;
    if (lines == nullptr)
        return 0;
    // One result per line, so the count varies with the recommendation; a missing HUD and missing
    // lines both give no results.
    for (const LineCode& line : *lines)
        LuaPushString(L, CodeText(line));
    return int(lines->Count());
}

int GetNumAvailableItems(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    const Array<OxilLobbyHud::ItemCell>* row = hud != nullptr ? hud->ItemTableRow(Int(L, 1)) : nullptr;
    return PushNumber(L, row != nullptr ? double(row->Count()) : 0.0);
}

// One body for the three per-cell tests, chosen at compile time by the member pointer. Scripts
// pass row then column: a call with (2, 5) runs Test(5, 2). Without a HUD the answer is false.
template <bool (OxilLobbyHud::*Test)(int32_t, int32_t) const>
int CellTest(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    // The tests take the column first.
    return PushBool(L, hud != nullptr && (hud->*Test)(Int(L, 2), Int(L, 1)));
}

int MarkItemAsRead(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    GameProfile* profile = GameProfile::GetLocal();
    // Changes the local profile's war chest in memory and asks for no save here. It needs no HUD.
    if (ExtendedOxilProfileData* extended = profile != nullptr ? profile->Extended() : nullptr)
        WarChest::ClearUnreadFlag(extended->warChest, Int(L, 1));
    return 0;
}

int RefreshSlot(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    // Selects the slot that is already current, so the HUD's selection work runs again for the
    // same slot.
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->SetCurrentSlot(hud->CurrentSlot(), false);
    return 0;
}

int ResolutionChangedFlash(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->FlipWidescreen();
    return 0;
}

int GetSlotNeighbors(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    // The results come in the order up, down, left, right; true means GetSlotNeighbor found a slot
    // that way, the same test GoToNewSlot makes before it moves.
    for (int32_t key : {kKeyUp, kKeyDown, kKeyLeft, kKeyRight})
        lua_pushboolean(L, hud != nullptr && hud->GetSlotNeighbor(key) >= 0 ? 1 : 0);
    return 4;
}

int GoToNewSlot(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    OxilLobbyHud* hud = LobbyHudNow();
    if (hud == nullptr)
        return PushNumber(L, -1);
    // While the camera moves between views the cursor stays.
    if (hud->TransitionCutscene() == nullptr) {
        // The argument is a key, as in GetSlotNeighbors, not a slot number. With no neighbour that
        // way the cursor stays, and the script gets the unchanged slot back.
        const int32_t next = hud->GetSlotNeighbor(Int(L, 1));
        if (next >= 0)
            hud->SetCurrentSlot(next, false);
    }
    return PushNumber(L, hud->CurrentSlot());
}

// Both icon queries use this. The range test comes before the mech is asked for the slot, and 0
// stands for no mech, a slot out of range or no emplacement fitted.
int32_t EmplacementIcon(int32_t emplacementSlot) {
    const CoMech* mech = ShownMech();
    if (mech == nullptr || emplacementSlot < 0 || emplacementSlot >= kEmplacementClasses)
        return 0;
    const Emplacement* emplacement = GetMechItemAs<Emplacement>(mech->GetEmplacementItemRef(emplacementSlot));
    return emplacement != nullptr ? emplacement->icon : 0;
}

int GetEmplacementIcon(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    return PushNumber(L, EmplacementIcon(Int(L, 1)));
}

int GetEmplacementIcons(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    for (int32_t slot = 0; slot < kEmplacementClasses; ++slot)
        lua_pushnumber(L, EmplacementIcon(slot));
    return kEmplacementClasses;
}

int GetEmplacementID(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    // Turns a bay slot into an emplacement index counted from 0: kFirstEmplacementSlot gives 0,
    // the next emplacement slot 1, and a slot of another kind -1.
    const int32_t slot = Int(L, 1);
    return PushNumber(L, IsEmplacementSlot(slot) ? slot - kFirstEmplacementSlot : -1);
}

int GetEmplacementSlotSize(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    return PushNumber(L, ChassisEmplacementCount(Int(L, 1)));
}

int GetEmplacementSlotSizes(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const CoMech* mech = ShownMech();
    const Chassis* chassis = mech != nullptr ? GetMechItemAs<Chassis>(mech->ChassisRef()) : nullptr;
    // Pushes one size per class even with no mech or chassis, so the script then gets zeros rather
    // than fewer results.
    for (int32_t c = 0; c < kEmplacementClasses; ++c) {
        const uint32_t* size = chassis != nullptr ? chassis->emplacementSizes.Find(EmplacementSlots(c)) : nullptr;
        lua_pushnumber(L, size != nullptr ? *size : 0);
    }
    return kEmplacementClasses;
}

int IsMyMech(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    // The requested mode counts here, whereas CommanderPrompt goes by the current one.
    const bool bay = hud != nullptr && (hud->RequestedMode() == kLHM_Inspect || hud->RequestedMode() == kLHM_Customize);
    return PushBool(L, bay && hud->IsOwnBay());
}

int GetMechPlayerID(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    return PushNumber(L, hud != nullptr ? hud->StationPlayer() : -1);
}

int MechTrigger(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    OxilLobbyHud* hud = LobbyHudNow();
    const int32_t player = Int(L, 1);
    LobbyRules* rules = GetLobbyRules();
    if (hud == nullptr || rules == nullptr || player < 0 || rules->PeekPlayerEntity(player) == nullptr)
        return 0;
    // A player's own mech opens for customizing, another player's for inspection: with local index
    // 0, trigger 0 asks for kLHM_Customize and trigger 2 for kLHM_Inspect.
    hud->RequestStationMode(player,
                            player == GetLobbyHudSession().LocalPlayerIndex() ? kLHM_Customize : kLHM_Inspect);
    return 0;
}

// The commander prompt: waits while a mode is open.
void CommanderPrompt(int32_t mode, int32_t player) {
    if (OxilLobbyHud* hud = LobbyHudNow()) {
        if (hud->CurrentMode() != kLHM_None) {
            hud->DeferPrompt(player, mode);
        } else {
            // The prompt is set before UpdateVisibility, so the update works from the new prompt.
            hud->SetPrompt(player, mode);
            hud->UpdateVisibility();
        }
    }
}

int MissionTrigger(lua_State* L) {
    if (Count(L, 1, 1))
        CommanderPrompt(kLHM_Mission, Int(L, 1));
    return 0;
}

// No player belongs to this prompt, so -1 goes in the player's place.
int MatchmakingTrigger(lua_State* L) {
    if (Count(L, 0, 0))
        CommanderPrompt(kLHM_Matchmake, -1);
    return 0;
}

// Clearing the prompt takes the same path as setting one, so while a mode is open the reset is
// deferred too. CancelMode, by contrast, requests kLHM_None of the HUD directly.
int ResetTrigger(lua_State* L) {
    if (Count(L, 0, 0))
        CommanderPrompt(kLHM_None, -1);
    return 0;
}

int CancelMode(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->RequestMode(kLHM_None);
    return 0;
}

int ExitCustomization(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->ExitCustomization();
    return 0;
}

}  // namespace

// The string is the name scripts use and the last argument the function behind it, so renaming the
// C++ function leaves scripts alone while changing the string does not. Three of the names lead to
// CellTest with different member pointers.
YX_SCRIPT_FUNCTION(hud, "InitItemsAndNodes", InitItemsAndNodes)
YX_SCRIPT_FUNCTION(hud, "InitItems", InitItems)
YX_SCRIPT_FUNCTION(hud, "SetCurrentSlot", SetCurrentSlot)
YX_SCRIPT_FUNCTION(hud, "LookAtSlot", LookAtSlot)
YX_SCRIPT_FUNCTION(hud, "RefreshNodeStatus", RefreshNodeStatus)
YX_SCRIPT_FUNCTION(hud, "GetCurrentSlot", GetCurrentSlot)
YX_SCRIPT_FUNCTION(hud, "GetShowShop", GetShowShop)
YX_SCRIPT_FUNCTION(hud, "GetCurrentItemID", GetCurrentItemID)
YX_SCRIPT_FUNCTION(hud, "GetItemIDAtSlot", GetItemIDAtSlot)
YX_SCRIPT_FUNCTION(hud, "GetCurrentMoney", GetCurrentMoney)
YX_SCRIPT_FUNCTION(hud, "GetCurrentRank", GetCurrentRank)
YX_SCRIPT_FUNCTION(hud, "GetCurrentItemInfo", GetCurrentItemInfo)
YX_SCRIPT_FUNCTION(hud, "GetAvailableItem", GetAvailableItem)
YX_SCRIPT_FUNCTION(hud, "GetInventorySummary", GetInventorySummary)
YX_SCRIPT_FUNCTION(hud, "ShowItemIcon", ShowItemIcon)
YX_SCRIPT_FUNCTION(hud, "ShowItemPortrait", ShowItemPortrait)
YX_SCRIPT_FUNCTION(hud, "GetRecommendationsFulfilled", GetRecommendationsFulfilled)
YX_SCRIPT_FUNCTION(hud, "GetRecommendedDescription", GetRecommendedDescription)
YX_SCRIPT_FUNCTION(hud, "GetNumAvailableItems", GetNumAvailableItems)
YX_SCRIPT_FUNCTION(hud, "GetAvailableItemSlotsValid", CellTest<&OxilLobbyHud::IsItemSlotSizeValid>)
YX_SCRIPT_FUNCTION(hud, "GetAvailableItemLevelValid", CellTest<&OxilLobbyHud::IsItemRankValid>)
YX_SCRIPT_FUNCTION(hud, "GetAvailableItemPriceValid", CellTest<&OxilLobbyHud::IsItemPriceValid>)
YX_SCRIPT_FUNCTION(hud, "MarkItemAsRead", MarkItemAsRead)
YX_SCRIPT_FUNCTION(hud, "RefreshSlot", RefreshSlot)
YX_SCRIPT_FUNCTION(hud, "ResolutionChangedFlash", ResolutionChangedFlash)
YX_SCRIPT_FUNCTION(hud, "GetSlotNeighbors", GetSlotNeighbors)
YX_SCRIPT_FUNCTION(hud, "GoToNewSlot", GoToNewSlot)
YX_SCRIPT_FUNCTION(hud, "GetEmplacementIcon", GetEmplacementIcon)
YX_SCRIPT_FUNCTION(hud, "GetEmplacementIcons", GetEmplacementIcons)
YX_SCRIPT_FUNCTION(hud, "GetEmplacementID", GetEmplacementID)
YX_SCRIPT_FUNCTION(hud, "GetEmplacementSlotSize", GetEmplacementSlotSize)
YX_SCRIPT_FUNCTION(hud, "GetEmplacementSlotSizes", GetEmplacementSlotSizes)
YX_SCRIPT_FUNCTION(hud, "IsMyMech", IsMyMech)
YX_SCRIPT_FUNCTION(hud, "GetMechPlayerID", GetMechPlayerID)
YX_SCRIPT_FUNCTION(hud, "MechTrigger", MechTrigger)
YX_SCRIPT_FUNCTION(hud, "MissionTrigger", MissionTrigger)
YX_SCRIPT_FUNCTION(hud, "MatchmakingTrigger", MatchmakingTrigger)
YX_SCRIPT_FUNCTION(hud, "ResetTrigger", ResetTrigger)
YX_SCRIPT_FUNCTION(hud, "CancelMode", CancelMode)
YX_SCRIPT_FUNCTION(hud, "ExitCustomization", ExitCustomization)

}  // namespace lobby_scripts
}  // namespace Yx
