// The lobby namespace's functions: modes, launch, equipping, buying and
// selling, the leaderboard mech, the commander's map. Shared rules in
// lobby_script_internal.h.
#include "cutscene/cutscene_manager.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/war_chest.h"
#include "net/rules_level_list.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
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

// Carries the lobby movies' script calls to the lobby HUD and the lobby session. Modes, equipping,
// trading and images go to the HUD, which is looked up anew on each call and may be missing;
// mission messages, readiness and quitting go to the session and need no HUD. Handlers that answer
// a question push one value and return 1, while plain commands return 0, so a script gets no word
// of whether a command took effect. A wrong argument count makes a handler do nothing.
int IsInLobby(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    return PushBool(L, GetLobbyHudSession().IsInLobby());
}

// Shared by the handlers that only switch modes. Without a lobby HUD the request is dropped, not
// kept for a later one.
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
    // The message above goes through the session whether or not a HUD exists; only this mode
    // request depends on one.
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
    // False covers both a missing HUD and an item the HUD did not equip, so the script can't tell
    // the two apart.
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
    // As with SetItemByID, a missing HUD reads as a refused preview.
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
    // The LootID is resolved before the HUD sees it. Without a HUD the answer is -1, so a script
    // that passed two arguments always receives a number.
    return PushNumber(L, hud != nullptr ? hud->GetItemStatus(ResolveLootId(Int(L, 1)), LuaToBool(L, 2)) : -1);
}

int Exit(lua_State* L) {
    // Quitting needs an empty argument list: a call with a stray argument leaves the session
    // running.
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
    // The flag is optional, so index 1 may lie above the top of the stack when it is read below.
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
        // The entry is stored before the mode is requested, so the leaderboard mech mode can't
        // start with the entry of an earlier inspection.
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
    // Tests run from left to right, so the session is asked for the name only with a HUD, a local
    // profile and a logged-on user. The reset covers a session that wrote to name and then
    // answered false; the script gets an empty string in each of these cases.
    if (hud == nullptr || GameProfile::GetLocal() == nullptr || !session.IsLoggedOn() ||
        !session.LeaderboardEntryName(hud->LeaderboardEntry(), name))
        name = WString();
    // The UTF-8 copy needs a name of its own, because the pointer from CStr must stay valid until
    // the string is pushed.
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
    // The value's kind is checked before it is used as an object, since a light userdata is just a
    // bare pointer to Lua and may stand for something else. Failing here leaves the present intro
    // cutscene untouched.
    if (hud == nullptr || lua_type(L, 1) != LUA_TLIGHTUSERDATA ||
        IdentifyScriptValue(lua_touserdata(L, 1)).kind != ScriptValueKind::kObject)
        return 0;
    RTTIObject* object = LuaGetRTTIObject(L, 1, nullptr);
    // An object of another type clears the cutscene, unlike a non-object value, which changes
    // nothing. The IsA test is what makes the static_cast valid.
    hud->introCutscene = RTTIObject::IsA(object, CutsceneRef::StaticType()) ? static_cast<CutsceneRef*>(object)
                                                                             : nullptr;
    return 0;
}

int SetCommanderMap(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    // Passes true for refresh, where ResetCommanderMap passes false.
    GetLobbyHudSession().SendSetMapDisplay(UnsignedArg(L, 1), UnsignedArg(L, 2), true);
    return 0;
}

int ShowShopItems(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    if (OxilLobbyHud* hud = LobbyHudNow()) {
        hud->showShop = LuaToBool(L, 1);
        // Setting the slot to its own current value keeps the selection while running the HUD's
        // slot handling again. The shop flag has to be written first so that this run already sees
        // it.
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
    // Compares the requested mode, so this can be true before the HUD has actually changed over.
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
    // Both reads must succeed before anything is sent; without the game record or a session, the
    // displayed map is left alone.
    if (session.ReadGameView(game) && session.SetupMission(map, mission))
        session.SendSetMapDisplay(game.selectedMap, mission, false);
    return 0;
}

int ReadyToDeploy(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    LobbyHudSession& session = GetLobbyHudSession();
    const int32_t local = session.LocalPlayerIndex();
    // The index is -1 without a game session, and then no ready message is sent.
    if (local >= 0)
        session.SendReadyToDeploy(local);
    return 0;
}

int IsReadyToDeploy(lua_State* L) {
    if (!Count(L, 0, 1))
        return 0;
    LobbyHudSession& session = GetLobbyHudSession();
    // No argument and an explicit -1 mean the same thing: the local player.
    int32_t player = lua_gettop(L) >= 1 ? Int(L, 1) : -1;
    if (player == -1)
        player = session.LocalPlayerIndex();
    WString name;
    bool human = false;
    bool ready = false;
    // An empty slot, a non-human player or an index outside the table counts as ready, so a script
    // waiting for everyone isn't held up by them. A non-human in slot 2 with ready false still
    // answers true; so does the local player's query without a session, as index -1 has no slot.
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

// The quoted name is the one scripts use, so renaming a C++ handler is harmless while changing the
// string breaks its callers.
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
