// The hud script functions of the mission HUD and of the pause menu. The
// HUD's act on OxilHud::GetLocal and do nothing without it; the menu's act
// on the process's menu. A call with another number of arguments than the
// function's own does nothing and returns nothing; numbers are truncated
// toward zero with saturation.
#include <cstdio>

#include "dialogue/strings/string_table_manager.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "profile/pilot_list.h"
#include "resources/rs_pack_mount.h"
#include "ui/lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/modal_dialog.h"
#include "ui/oxil_hud.h"
#include "ui/oxil_hud_vars.h"

namespace Yx {

namespace {

constexpr float kDefaultObjectiveSeconds = 5.0f;
constexpr int32_t kPropagandaShown = 3;
constexpr int32_t kBulletPointsShown = 5;
// The confirmation dialogs: mode 3 (yes / no), pausing.
constexpr int32_t kConfirmMode = 3;

// Both bounds are inclusive. The count is the height of the Lua stack, which equals the number of
// arguments only until a function pushes its results, so the test has to come first.
bool CountIn(lua_State* L, int least, int most) {
    const int count = lua_gettop(L);
    return count >= least && count <= most;
}

// lua_tonumber gives 0 for a value that is no number and can't be converted to one, so such an
// argument acts as index 0. By the truncation 2.9 becomes 2 and -0.5 becomes 0.
int32_t IntArgument(lua_State* L, int index) { return LuaNumberToInt(lua_tonumber(L, index)); }

// ---- The mission HUD.

int SetMissionObjectiveText(lua_State* L) {
    if (!CountIn(L, 1, 1))
        return 0;
    // Only the id of the line code goes to the HUD here; the time on screen is given by
    // ShowMissionObjective.
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->SetObjectiveLineCode(LineCode(LuaToString(L, 1)).id);
    return 0;
}

int ShowMissionObjective(lua_State* L) {
    if (!CountIn(L, 0, 1))
        return 0;
    if (OxilHud* hud = OxilHud::GetLocal()) {
        // The default applies only when the argument is left out. An explicit nil still counts as
        // an argument, and lua_tonumber turns it into 0 seconds.
        const float seconds = lua_gettop(L) >= 1 ? LuaNumberToFloat(lua_tonumber(L, 1)) : kDefaultObjectiveSeconds;
        hud->SetMissionObjective(hud->State().objectiveLineCode, seconds);
    }
    return 0;
}

int ShowBossHealthMeter(lua_State* L) {
    if (!CountIn(L, 1, 1))
        return 0;
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->ShowBossMeter(LuaToBool(L, 1));
    return 0;
}

int Reload(lua_State*) { return 0; }

int ShowComponent(lua_State* L) {
    if (!CountIn(L, 2, 2))
        return 0;
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->ShowComponent(LuaToIntOrPointer(L, 1), LuaToBool(L, 2));
    return 0;
}

int PreloadPilotSelection(lua_State* L) {
    if (!CountIn(L, 0, 0))
        return 0;
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->PreloadPilotSelection();
    return 0;
}

int ShowPilotSelection(lua_State* L) {
    if (!CountIn(L, 1, 1))
        return 0;
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->ShowPilotSelection(LuaToBool(L, 1));
    return 0;
}

// Pushes exactly one value whatever the code, which the fixed result count of GetPilotData relies
// on.
void PushLineText(lua_State* L, const LineCode& lineCode) { LuaPushString(L, OxilHudLineText(lineCode.id)); }

// 14 strings of the pilot; a propaganda entry or bullet point the pilot
// lacks gives empty texts, an index outside the list nothing.
int GetPilotData(lua_State* L) {
    // The HUD serves only as a gate here: the data comes from the pilot list, not from the HUD.
    if (!CountIn(L, 1, 1) || OxilHud::GetLocal() == nullptr)
        return 0;
    const PilotList* pilots = RsRef<PilotList>::Resolve(kPilotListName).Get();
    const int32_t index = IntArgument(L, 1);
    // With 4 pilots index 3 is the last one accepted. Returning no values leaves the script's
    // variables nil, which tells a bad index from a pilot with empty texts.
    if (pilots == nullptr || index < 0 || uint32_t(index) >= pilots->pilots.Count())
        return 0;
    const PilotInfo& pilot = pilots->pilots[uint32_t(index)];
    // The order of the pushes is the order of the script's results: name, quote and description
    // are 1 to 3, the title and detail pairs 4 to 9, the bullet points 10 to 14.
    PushLineText(L, pilot.name);
    PushLineText(L, pilot.quote);
    // What goes out is the name of the description, not a localised text; an invalid reference or
    // a missing name gives an empty string.
    const char* description = pilot.description.IsValid() ? pilot.description.GetName() : nullptr;
    LuaPushString(L, description != nullptr ? description : "");
    // Runs the full count even for a shorter list, so that later results keep their positions.
    // With one propaganda entry, results 4 and 5 are filled and 6 to 9 are empty.
    for (int32_t i = 0; i < kPropagandaShown; ++i) {
        const bool held = uint32_t(i) < pilot.propaganda.Count();
        PushLineText(L, held ? pilot.propaganda[uint32_t(i)].title : LineCode());
        PushLineText(L, held ? pilot.propaganda[uint32_t(i)].detail : LineCode());
    }
    for (int32_t i = 0; i < kBulletPointsShown; ++i)
        PushLineText(L, uint32_t(i) < pilot.bulletPoints.Count() ? pilot.bulletPoints[uint32_t(i)] : LineCode());
    // 3 + 2 * 3 + 5 = 14, which has to match the pushes above: Lua takes that many values from the
    // top of the stack, so a smaller count would lose the first ones. Lua guarantees a C function
    // 20 free slots; larger counts would need lua_checkstack.
    return 3 + 2 * kPropagandaShown + kBulletPointsShown;
}

int SetPilot(lua_State* L) {
    if (!CountIn(L, 1, 1))
        return 0;
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->SetPilot(IntArgument(L, 1));
    return 0;
}

int SetPostmissionBackground(lua_State* L) {
    if (!CountIn(L, 3, 3))
        return 0;
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->SetPostmissionBackground(IntArgument(L, 1), IntArgument(L, 2), LuaToBool(L, 3));
    return 0;
}

// ---- The pause menu.

bool MenuOpen() { return MainMenu::Get().Screen() != MainMenu::kNoScreen; }

int ShowLeaderboards(lua_State* L) {
    if (!CountIn(L, 1, 2))
        return 0;
    MainMenu& menu = MainMenu::Get();
    const bool on = LuaToBool(L, 1);
    // The selection is set before the screen is requested, and also while the menu is closed.
    // Leaving out the second argument resets it to 0; switching the leaderboards off doesn't touch
    // it.
    if (on)
        menu.SetLeaderboardSelection(lua_gettop(L) >= 2 ? IntArgument(L, 2) : 0);
    if (MenuOpen())
        menu.RequestScreen(on ? MainMenu::kLeaderboardsScreen : MainMenu::kPauseMenuScreen);
    return 0;
}

int ShowCredits(lua_State* L) {
    if (CountIn(L, 0, 0) && MenuOpen())
        MainMenu::Get().RequestScreen(MainMenu::kCreditsScreen);
    return 0;
}

int HideCredits(lua_State* L) {
    if (!CountIn(L, 0, 0))
        return 0;
    // Asks for the pause menu only when the credits are the current screen, so a late call doesn't
    // replace another screen.
    if (MainMenu::Get().Screen() == MainMenu::kCreditsScreen)
        MainMenu::Get().RequestScreen(MainMenu::kPauseMenuScreen);
    // In the lobby the credits are a mode of the lobby HUD.
    LobbyHud* lobby = LobbyHud::GetLocal();
    if (lobby != nullptr && lobby->CurrentMode() == LobbyHud::kModeCredits)
        lobby->RequestMode(LobbyHud::kModeNone);
    return 0;
}

// The screen is a template argument, so each instance is a plain Lua function that can be
// registered by itself. False always leads to the pause menu, whichever screen is showing.
template <int32_t Screen>
int ShowScreen(lua_State* L) {
    if (CountIn(L, 1, 1) && MenuOpen())
        MainMenu::Get().RequestScreen(LuaToBool(L, 1) ? Screen : MainMenu::kPauseMenuScreen);
    return 0;
}

int BackToGame(lua_State* L) {
    if (CountIn(L, 0, 0) && MenuOpen()) {
        // Drops an action set earlier, such as a confirmed quit, before the pause menu is
        // requested. ProcessExitGame makes the same request but leaves the pending action
        // standing.
        MainMenu::Get().SetPendingAction(MainMenu::kNoAction);
        MainMenu::Get().RequestScreen(MainMenu::kPauseMenuScreen);
    }
    return 0;
}

int ProcessExitGame(lua_State* L) {
    if (CountIn(L, 0, 0) && MenuOpen())
        MainMenu::Get().RequestScreen(MainMenu::kPauseMenuScreen);
    return 0;
}

// Only button 1 sets the action; another answer leaves whatever was pending as it was. The action
// is part of the type because the two integers of the callback don't carry it.
template <int32_t Action>
void ConfirmAnswer(int32_t button, int32_t) {
    if (button == 1)
        MainMenu::Get().SetPendingAction(Action);
}

// Asked once: a key and its pad button reach the menu in the same update
// (S is both a key and the stick), and a second question left queued would
// outlive the first's answer, blocking the screen that follows.
template <int32_t Action>
int Confirm(lua_State* L, const char* body) {
    if (!CountIn(L, 0, 0))
        return 0;
    // With no dialog object, or with any dialog already active, the question is dropped and the
    // script isn't told. The answer never returns to the script either: it arrives later in
    // ConfirmAnswer.
    if (ModalDialog* dialog = ModalDialog::GameDialog(); dialog != nullptr && !dialog->IsActive())
        dialog->DisplayLineCodes(LineCode("MENU013TEXT"), LineCode(body), kConfirmMode, &ConfirmAnswer<Action>, 0,
                                 true);
    return 0;
}

// The three questions share their title and differ in body text and action. They are wrapped
// because Confirm takes a second parameter that a Lua function can't have.
int ConfirmMissionQuit(lua_State* L) { return Confirm<MainMenu::kQuitMission>(L, "MENU020TEXT"); }
int ConfirmSessionQuit(lua_State* L) { return Confirm<MainMenu::kQuitSession>(L, "MENU014TEXT"); }
int ConfirmAppQuit(lua_State* L) { return Confirm<MainMenu::kQuitProgram>(L, "KTPC019TEXT"); }

// Sets the same action as a yes to ConfirmAppQuit, but without a question and without needing an
// open menu.
int AppQuit(lua_State* L) {
    if (CountIn(L, 0, 0))
        MainMenu::Get().SetPendingAction(MainMenu::kQuitProgram);
    return 0;
}

int ShowRewardImage(lua_State* L) {
    // The arguments are handed on in reverse: a script call with (true, 2, 7) becomes
    // ShowRewardImage(7, 2, true).
    if (CountIn(L, 3, 3))
        MainMenu::Get().ShowRewardImage(IntArgument(L, 3), IntArgument(L, 2), LuaToBool(L, 1));
    return 0;
}

int SetLeaderboardSelection(lua_State* L) {
    if (CountIn(L, 1, 1))
        MainMenu::Get().SetLeaderboardSelection(IntArgument(L, 1));
    return 0;
}

int GetLeaderboardSelection(lua_State* L) {
    if (!CountIn(L, 0, 0))
        return 0;
    lua_pushnumber(L, lua_Number(MainMenu::Get().LeaderboardSelection()));
    return 1;
}

int GetVersionString(lua_State* L) {
    if (!CountIn(L, 0, 0))
        return 0;
    char text[64];
    // The patch source is the only part that varies: with 0 the text is "H:1.4 X:1.10 T:notsup PS:
    // 0 +". Even the longest 32-bit number stays well within the 64 bytes.
    std::snprintf(text, sizeof(text), "H:1.4 X:%d.%d T:notsup PS: %d +", 1, 10, int(Rs_GetPatchSource()));
    LuaPushString(L, text);
    return 1;
}

}  // namespace

// The quoted string is the name being registered and needn't match the C++ function:
// ShowChallenges, ShowOptions, ShowHowToPlay and ShowControls are all instances of ShowScreen. The
// functions have internal linkage, so a new one also needs a line here to be reached from outside.
YX_SCRIPT_FUNCTION(hud, "SetMissionObjectiveText", SetMissionObjectiveText)
YX_SCRIPT_FUNCTION(hud, "ShowMissionObjective", ShowMissionObjective)
YX_SCRIPT_FUNCTION(hud, "ShowBossHealthMeter", ShowBossHealthMeter)
YX_SCRIPT_FUNCTION(hud, "Reload", Reload)
YX_SCRIPT_FUNCTION(hud, "ShowComponent", ShowComponent)
YX_SCRIPT_FUNCTION(hud, "PreloadPilotSelection", PreloadPilotSelection)
YX_SCRIPT_FUNCTION(hud, "ShowPilotSelection", ShowPilotSelection)
YX_SCRIPT_FUNCTION(hud, "GetPilotData", GetPilotData)
YX_SCRIPT_FUNCTION(hud, "SetPilot", SetPilot)
YX_SCRIPT_FUNCTION(hud, "SetPostmissionBackground", SetPostmissionBackground)
YX_SCRIPT_FUNCTION(hud, "ShowLeaderboards", ShowLeaderboards)
YX_SCRIPT_FUNCTION(hud, "ShowCredits", ShowCredits)
YX_SCRIPT_FUNCTION(hud, "HideCredits", HideCredits)
YX_SCRIPT_FUNCTION(hud, "ShowChallenges", ShowScreen<MainMenu::kChallengesScreen>)
YX_SCRIPT_FUNCTION(hud, "ShowOptions", ShowScreen<MainMenu::kOptionsScreen>)
YX_SCRIPT_FUNCTION(hud, "ShowHowToPlay", ShowScreen<MainMenu::kHowToPlayScreen>)
YX_SCRIPT_FUNCTION(hud, "ShowControls", ShowScreen<MainMenu::kControlsScreen>)
YX_SCRIPT_FUNCTION(hud, "BackToGame", BackToGame)
YX_SCRIPT_FUNCTION(hud, "ProcessExitGame", ProcessExitGame)
YX_SCRIPT_FUNCTION(hud, "ConfirmMissionQuit", ConfirmMissionQuit)
YX_SCRIPT_FUNCTION(hud, "ConfirmSessionQuit", ConfirmSessionQuit)
YX_SCRIPT_FUNCTION(hud, "ConfirmAppQuit", ConfirmAppQuit)
YX_SCRIPT_FUNCTION(hud, "AppQuit", AppQuit)
YX_SCRIPT_FUNCTION(hud, "ShowRewardImage", ShowRewardImage)
YX_SCRIPT_FUNCTION(hud, "SetLeaderboardSelection", SetLeaderboardSelection)
YX_SCRIPT_FUNCTION(hud, "GetLeaderboardSelection", GetLeaderboardSelection)
YX_SCRIPT_FUNCTION(hud, "GetVersionString", GetVersionString)

}  // namespace Yx
