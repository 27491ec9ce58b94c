// The lobby's hud functions (the mech bay, the mission screen's missions
// and levels) and the lobby namespace (modes, launch, equipping, buying
// and selling, the leaderboard mech, the commander's map). Each is a thin
// adapter over the lobby HUD, the session and the level list: a call with
// another number of arguments than the function's own returns nothing;
// numbers are truncated toward zero with saturation; without the lobby
// HUD, or outside the lobby where the table says so, the defaults answer.
#include "cutscene/cutscene_manager.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/data/experience.h"
#include "game/rules/lobby_rules.h"
#include "game/session/oxil_setup_data.h"
#include "net/rules_level_list.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "profile/game_profile.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/mech_bay_slots.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/oxil_hud_vars.h"

namespace Yx {
namespace lobby_scripts {
namespace {

using namespace bay;

constexpr int32_t kItemInfoBase = 15;
constexpr int32_t kSlotsPerGroup = 3;
constexpr int32_t kEmplacementClasses = 4;
constexpr const char* kUnknownLevelName = "europe";

bool Count(lua_State* L, int least, int most) {
    const int count = lua_gettop(L);
    return count >= least && count <= most;
}

int32_t Int(lua_State* L, int index) { return LuaToIntOrPointer(L, index); }

// The lobby HUD (null without one).
OxilLobbyHud* LobbyHudNow() { return dynamic_cast<OxilLobbyHud*>(LobbyHud::GetLocal()); }
// The lobby HUD while in the lobby (null otherwise).
OxilLobbyHud* LobbyHudInLobby() { return GetLobbyHudSession().IsInLobby() ? LobbyHudNow() : nullptr; }

int PushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

int PushNumber(lua_State* L, double value) {
    lua_pushnumber(L, value);
    return 1;
}

const char* LineText(int32_t id) {
    const char* text = id >= 0 ? OxilHudLineText(id) : "";
    return text != nullptr ? text : "";
}

const char* CodeText(const LineCode& code) { return code.IsValid() ? LineText(code.id) : ""; }

// The 15, 17 or 23 values of an item (owned and fitted: the cell's).
int PushItemInfo(lua_State* L, const OxilLobbyHud& hud, MechItemRef ref, int32_t owned, int32_t fitted) {
    const MechItem* item = ref.Get();
    if (item == nullptr)
        return 0;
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

const CoMech* ShownMech() {
    const OxilLobbyHud* hud = LobbyHudNow();
    return hud != nullptr ? hud->GetShownMech() : nullptr;
}

uint32_t ChassisEmplacementCount(int32_t emplacementClass) {
    const CoMech* mech = ShownMech();
    uint32_t count = 0;
    return mech != nullptr && mech->GetChassisEmplacementSlotCount(emplacementClass, count) ? count : 0;
}

uint32_t ChassisInventoryCount(int32_t inventorySlot) {
    const CoMech* mech = ShownMech();
    uint32_t count = 0;
    return mech != nullptr && mech->GetChassisInventorySlotCount(inventorySlot, count) ? count : 0;
}

// ---- hud: the mech bay.

int InitItemsAndNodes(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    OxilLobbyHud* hud = LobbyHudInLobby();
    if (hud == nullptr)
        return 0;
    hud->RefreshSlotAvailability();
    hud->SetCurrentSlot(hud->GetFirstAvailableSlot(), false);
    hud->ComputeNodeStatus(false);
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        lua_pushboolean(L, hud->IsSlotValid(slot) ? 1 : 0);
    return kSlotCount;
}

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

int GetCurrentSlot(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudInLobby();
    return PushNumber(L, hud != nullptr ? hud->CurrentSlot() : -1);
}

int GetShowShop(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    return PushNumber(L, hud != nullptr && hud->showShop ? 1 : 0);
}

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

int GetCurrentMoney(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    GameProfile* profile = GameProfile::GetLocal();
    const ExtendedOxilProfileData* extended = profile != nullptr ? profile->Extended() : nullptr;
    const bool own = hud != nullptr && hud->IsOwnBay();
    return PushNumber(L, own && extended != nullptr ? double(extended->warChest.credits) : 0.0);
}

int GetCurrentRank(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    uint32_t xp = 0;
    const bool known = hud != nullptr && GetLobbyHudSession().PlayerExperience(hud->StationPlayer(), xp);
    return PushNumber(L, known ? double(Experience::GetRankFromXP(xp)) : 0.0);
}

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
    if (hud == nullptr || !hud->HasItemAt(row, column))
        return PushNumber(L, -1);
    const OxilLobbyHud::ItemCell& cell = (*hud->ItemTableRow(row))[uint32_t(column)];
    const int pushed = PushItemInfo(L, *hud, cell.item, cell.count, cell.fitted);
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
    if (ExtendedOxilProfileData* extended = profile != nullptr ? profile->Extended() : nullptr)
        WarChest::ClearUnreadFlag(extended->warChest, Int(L, 1));
    return 0;
}

int RefreshSlot(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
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
        const int32_t next = hud->GetSlotNeighbor(Int(L, 1));
        if (next >= 0)
            hud->SetCurrentSlot(next, false);
    }
    return PushNumber(L, hud->CurrentSlot());
}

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

int MatchmakingTrigger(lua_State* L) {
    if (Count(L, 0, 0))
        CommanderPrompt(kLHM_Matchmake, -1);
    return 0;
}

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

// ---- hud: missions and levels.

uint32_t UnsignedArg(lua_State* L, int index) {
    const int32_t value = Int(L, index);
    return value > 0 ? uint32_t(value) : 0;
}

int GetMissions(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    RulesLevelInfo level;
    if (!GetRulesLevelList().FindLevel(UnsignedArg(L, 1), level))
        return 0;
    for (uint32_t id : level.missionIds)
        lua_pushnumber(L, id);
    return int(level.missionIds.Count());
}

bool FindMission(lua_State* L, RulesMissionInfo& mission) {
    return GetRulesLevelList().FindMission(UnsignedArg(L, 1), UnsignedArg(L, 2), mission);
}

int GetMissionName(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    RulesMissionInfo mission;
    LuaPushString(L, FindMission(L, mission) ? LineText(mission.nameCode) : "");
    return 1;
}

int IsSurvival(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    RulesMissionInfo mission;
    return PushBool(L, FindMission(L, mission) && mission.survival);
}

int IsCurrentSurvival(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    uint32_t map = 0;
    uint32_t mission = 0;
    RulesMissionInfo info;
    return PushBool(L, GetLobbyHudSession().SetupMission(map, mission) &&
                           GetRulesLevelList().FindMission(map, mission, info) && info.survival);
}

int GetLevels(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const RulesLevelList& levels = GetRulesLevelList();
    int pushed = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < levels.LevelCount(); ++i) {
            RulesLevelInfo level;
            if (!levels.FindLevel(levels.LevelIdAt(i), level) || level.missionIds.Count() == 0 ||
                level.putAtFront != (pass == 0))
                continue;
            if (!lua_checkstack(L, 1))
                return pushed;
            lua_pushnumber(L, level.levelId);
            ++pushed;
        }
    }
    return pushed;
}

int GetLevelName(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    RulesLevelInfo level;
    const bool known = GetRulesLevelList().FindLevel(UnsignedArg(L, 1), level);
    LuaPushString(L, known ? level.name.CStr() : kUnknownLevelName);
    return 1;
}

int GetMissionBullets(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    RulesMissionInfo mission;
    if (!FindMission(L, mission) || !lua_checkstack(L, int(mission.bulletCodes.Count())))
        return 0;
    for (int32_t code : mission.bulletCodes)
        LuaPushString(L, LineText(code));
    return int(mission.bulletCodes.Count());
}

int IsMissionAvailable(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    return PushBool(L, GetLobbyHudSession().IsMissionUnlocked(UnsignedArg(L, 1), UnsignedArg(L, 2)));
}

// ---- hud: the slot markers and slots.

int RefreshNodes(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->ComputeNodePositions();
    return 0;
}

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
    if (IsWeaponSlot(slot))
        return PushNumber(L, ChassisInventoryCount(InventorySlotGroup(SlotToInventorySlot(slot))));
    if (IsEmplacementSlot(slot))
        return PushNumber(L, ChassisEmplacementCount(slot - kFirstEmplacementSlot));
    return PushNumber(L, 0);
}

int GetAvailableWeaponSlots(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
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

constexpr int32_t kPilotView = 2;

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
    return PushNumber(L, kFirstWeaponSlot + (slot - kFirstWeaponSlot) / kSlotsPerGroup * kSlotsPerGroup);
}

int ShowEmplacements(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    return PushBool(L, hud != nullptr && hud->IsSlotAvailable(16) && hud->CameraViewIndex() != kPilotView);
}

int ReloadMechBay(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->CloseMechBay();
    return 0;
}

// ---- lobby.

int IsInLobby(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    return PushBool(L, GetLobbyHudSession().IsInLobby());
}

void RequestMode(int32_t mode) {
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->RequestMode(mode);
}

int EnterBoat(lua_State* L) {
    if (Count(L, 0, 0))
        RequestMode(kLHM_None);
    return 0;
}

int Launch(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->Launch();
    return 0;
}

int ActivateMission(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    GetLobbyHudSession().SendActivateMission(UnsignedArg(L, 1), UnsignedArg(L, 2));
    RequestMode(kLHM_None);
    return 0;
}

int CancelMission(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    GetLobbyHudSession().SendCancelMission();
    RequestMode(kLHM_None);
    return 0;
}

int SetItem(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->EquipCell(Int(L, 1), Int(L, 2));
    return 0;
}

int SetItemByID(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    OxilLobbyHud* hud = LobbyHudNow();
    return PushBool(L, hud != nullptr && hud->EquipById(Int(L, 1)));
}

int UnequipItem(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->Unequip();
    return 0;
}

int BuyItem(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->AskBuyCell(Int(L, 1), Int(L, 2));
    return 0;
}

int BuyItemByID(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->AskBuyById(Int(L, 1));
    return 0;
}

int PreviewItemPurchase(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    OxilLobbyHud* hud = LobbyHudNow();
    return PushBool(L, hud != nullptr && hud->PreviewPurchase(Int(L, 1)));
}

int BuyItemIntoInventory(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->AskBuyIntoInventory(Int(L, 1));
    return 0;
}

int SellItemByID(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->AskSellById(Int(L, 1));
    return 0;
}

int SellItem(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->AskSellCell(Int(L, 1), Int(L, 2));
    return 0;
}

int GetItemEquipStatus(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    return PushNumber(L, hud != nullptr ? hud->GetItemStatus(ResolveLootId(Int(L, 1)), LuaToBool(L, 2)) : -1);
}

int Exit(lua_State* L) {
    if (Count(L, 0, 0))
        GetLobbyHudSession().QuitSession();
    return 0;
}

int ViewStats(lua_State* L) {
    if (Count(L, 0, 0))
        RequestMode(kLHM_Stats);
    return 0;
}

int ViewRegUpdate(lua_State* L) {
    if (!Count(L, 0, 1))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->ViewRegimentUpdate(LuaToBool(L, 1));
    return 0;
}

int LBInspect(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow()) {
        hud->SetLeaderboardEntry(Int(L, 1));
        hud->RequestMode(kLHM_LeaderboardMech);
    }
    return 0;
}

int GetCurrentLBName(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    LobbyHudSession& session = GetLobbyHudSession();
    WString name;
    if (hud == nullptr || GameProfile::GetLocal() == nullptr || !session.IsLoggedOn() ||
        !session.LeaderboardEntryName(hud->LeaderboardEntry(), name))
        name = WString();
    const String text = name.ToUtf8();
    LuaPushString(L, text.CStr());
    return 1;
}

// Kept for the lobby movies that still call them; they do nothing. Each
// has its own handler, as every lobby name does.
int ShowCurrentLBCard(lua_State*) { return 0; }
int ProfileNext(lua_State*) { return 0; }

int SetIntroCutscene(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    OxilLobbyHud* hud = LobbyHudNow();
    if (hud == nullptr || lua_type(L, 1) != LUA_TLIGHTUSERDATA ||
        IdentifyScriptValue(lua_touserdata(L, 1)).kind != ScriptValueKind::kObject)
        return 0;
    RTTIObject* object = LuaGetRTTIObject(L, 1, nullptr);
    hud->introCutscene = RTTIObject::IsA(object, CutsceneRef::StaticType()) ? static_cast<CutsceneRef*>(object)
                                                                             : nullptr;
    return 0;
}

int SetCommanderMap(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    GetLobbyHudSession().SendSetMapDisplay(UnsignedArg(L, 1), UnsignedArg(L, 2), true);
    return 0;
}

int ShowShopItems(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow()) {
        hud->showShop = LuaToBool(L, 1);
        hud->SetCurrentSlot(hud->CurrentSlot(), false);
    }
    return 0;
}

int ShowRewardImage(lua_State* L) {
    if (!Count(L, 3, 3))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->ShowRewardImage(Int(L, 2), Int(L, 3), Int(L, 1));
    return 0;
}

int GetPersonalChallengeUpdate(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const OxilLobbyHud* hud = LobbyHudNow();
    return PushBool(L, hud != nullptr && hud->RequestedMode() == kLHM_PersonalUpdate);
}

int SetNextMode(lua_State* L) {
    // A mode from a light userdata goes through its integer and the range
    // check of RequestMode.
    if (Count(L, 1, 1))
        RequestMode(Int(L, 1));
    return 0;
}

int OverrideCommanderMap(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->ShowCommanderMapProjection(LuaToBool(L, 1));
    return 0;
}

int ResetCommanderMap(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    LobbyHudSession& session = GetLobbyHudSession();
    LobbyGameView game;
    uint32_t map = 0;
    uint32_t mission = 0;
    if (session.ReadGameView(game) && session.SetupMission(map, mission))
        session.SendSetMapDisplay(game.selectedMap, mission, false);
    return 0;
}

int ReadyToDeploy(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    LobbyHudSession& session = GetLobbyHudSession();
    const int32_t local = session.LocalPlayerIndex();
    if (local >= 0)
        session.SendReadyToDeploy(local);
    return 0;
}

int IsReadyToDeploy(lua_State* L) {
    if (!Count(L, 0, 1))
        return 0;
    LobbyHudSession& session = GetLobbyHudSession();
    int32_t player = lua_gettop(L) >= 1 ? Int(L, 1) : -1;
    if (player == -1)
        player = session.LocalPlayerIndex();
    WString name;
    bool human = false;
    bool ready = false;
    if (!session.PlayerSlot(player, name, human, ready) || !human)
        return PushBool(L, true);
    return PushBool(L, ready);
}

int SetLootImage(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow())
        hud->SetLootImage(Int(L, 1));
    return 0;
}

}  // namespace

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
YX_SCRIPT_FUNCTION(hud, "GetMissions", GetMissions)
YX_SCRIPT_FUNCTION(hud, "GetMissionName", GetMissionName)
YX_SCRIPT_FUNCTION(hud, "IsSurvival", IsSurvival)
YX_SCRIPT_FUNCTION(hud, "IsCurrentSurvival", IsCurrentSurvival)
YX_SCRIPT_FUNCTION(hud, "GetLevels", GetLevels)
YX_SCRIPT_FUNCTION(hud, "GetLevelName", GetLevelName)
YX_SCRIPT_FUNCTION(hud, "GetMissionBullets", GetMissionBullets)
YX_SCRIPT_FUNCTION(hud, "IsMissionAvailable", IsMissionAvailable)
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

YX_SCRIPT_FUNCTION(lobby, "IsInLobby", IsInLobby)
YX_SCRIPT_FUNCTION(lobby, "EnterBoat", EnterBoat)
YX_SCRIPT_FUNCTION(lobby, "Launch", Launch)
YX_SCRIPT_FUNCTION(lobby, "ActivateMission", ActivateMission)
YX_SCRIPT_FUNCTION(lobby, "CancelMission", CancelMission)
YX_SCRIPT_FUNCTION(lobby, "SetItem", SetItem)
YX_SCRIPT_FUNCTION(lobby, "SetItemByID", SetItemByID)
YX_SCRIPT_FUNCTION(lobby, "UnequipItem", UnequipItem)
YX_SCRIPT_FUNCTION(lobby, "BuyItem", BuyItem)
YX_SCRIPT_FUNCTION(lobby, "BuyItemByID", BuyItemByID)
YX_SCRIPT_FUNCTION(lobby, "PreviewItemPurchase", PreviewItemPurchase)
YX_SCRIPT_FUNCTION(lobby, "BuyItemIntoInventory", BuyItemIntoInventory)
YX_SCRIPT_FUNCTION(lobby, "SellItemByID", SellItemByID)
YX_SCRIPT_FUNCTION(lobby, "SellItem", SellItem)
YX_SCRIPT_FUNCTION(lobby, "GetItemEquipStatus", GetItemEquipStatus)
YX_SCRIPT_FUNCTION(lobby, "Exit", Exit)
YX_SCRIPT_FUNCTION(lobby, "ViewStats", ViewStats)
YX_SCRIPT_FUNCTION(lobby, "ViewRegUpdate", ViewRegUpdate)
YX_SCRIPT_FUNCTION(lobby, "LBInspect", LBInspect)
YX_SCRIPT_FUNCTION(lobby, "GetCurrentLBName", GetCurrentLBName)
YX_SCRIPT_FUNCTION(lobby, "ShowCurrentLBCard", ShowCurrentLBCard)
YX_SCRIPT_FUNCTION(lobby, "SetIntroCutscene", SetIntroCutscene)
YX_SCRIPT_FUNCTION(lobby, "SetCommanderMap", SetCommanderMap)
YX_SCRIPT_FUNCTION(lobby, "ShowShopItems", ShowShopItems)
YX_SCRIPT_FUNCTION(lobby, "ShowRewardImage", ShowRewardImage)
YX_SCRIPT_FUNCTION(lobby, "GetPersonalChallengeUpdate", GetPersonalChallengeUpdate)
YX_SCRIPT_FUNCTION(lobby, "SetNextMode", SetNextMode)
YX_SCRIPT_FUNCTION(lobby, "OverrideCommanderMap", OverrideCommanderMap)
YX_SCRIPT_FUNCTION(lobby, "ResetCommanderMap", ResetCommanderMap)
YX_SCRIPT_FUNCTION(lobby, "ReadyToDeploy", ReadyToDeploy)
YX_SCRIPT_FUNCTION(lobby, "IsReadyToDeploy", IsReadyToDeploy)
YX_SCRIPT_FUNCTION(lobby, "SetLootImage", SetLootImage)
YX_SCRIPT_FUNCTION(lobby, "ProfileNext", ProfileNext)

}  // namespace lobby_scripts
}  // namespace Yx
