// The hud script functions of the HUD base. Each acts on the local HUD
// (Hud::GetLocal) and does nothing without one; a call with another number
// of arguments than its own does nothing and returns nothing. Element and
// priority arguments are integers (numbers truncated toward zero, or enum
// values); a text that is not a string is the empty text.
#include "dialogue/line_codes/line_code_ids.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "ui/hud.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {

namespace {

// The mode of a world dialog: a notice with one button.
constexpr int32_t kWorldDialogMode = 1;
constexpr float kDefaultSubtitleSeconds = 5.0f;
// A clearing priority that names every slot.
constexpr int32_t kAllSlots = 4;
// Shown until cleared.
constexpr float kUntilCleared = -1.0f;

bool CountIn(lua_State* L, int least, int most) {
    const int count = lua_gettop(L);
    return count >= least && count <= most;
}

// An optional argument: absent or nil counts as missing.
bool Given(lua_State* L, int index) { return lua_gettop(L) >= index && !lua_isnil(L, index); }

float SecondsArgument(lua_State* L, int index) { return LuaNumberToFloat(lua_tonumber(L, index)); }

int DisplayElement(lua_State* L) {
    if (!CountIn(L, 2, 2))
        return 0;
    if (Hud* hud = Hud::GetLocal())
        hud->SetElementFlag(uint32_t(LuaToIntOrPointer(L, 1)), LuaToBool(L, 2));
    return 0;
}

int IsDisplayingElement(lua_State* L) {
    if (!CountIn(L, 1, 1))
        return 0;
    const Hud* hud = Hud::GetLocal();
    if (hud == nullptr)
        return 0;
    lua_pushboolean(L, hud->IsDisplayingElement(uint32_t(LuaToIntOrPointer(L, 1))));
    return 1;
}

// The optional arguments after a text: auto duration (absent or nil:
// true) and priority (absent: kLCP_Script).
struct DisplayOptions {
    bool autoDuration;
    int32_t priority;
};

DisplayOptions ReadDisplayOptions(lua_State* L) {
    return {!Given(L, 2) || LuaToBool(L, 2), lua_gettop(L) >= 3 ? LuaToIntOrPointer(L, 3) : kLCP_Script};
}

int DisplayLineCode(lua_State* L) {
    if (!CountIn(L, 1, 3))
        return 0;
    if (Hud* hud = Hud::GetLocal()) {
        const DisplayOptions options = ReadDisplayOptions(L);
        hud->DisplayLineCode(LineCode(LuaToString(L, 1)), options.autoDuration, kUntilCleared, options.priority);
    }
    return 0;
}

int DisplayLineCodeWithDuration(lua_State* L) {
    if (!CountIn(L, 2, 3))
        return 0;
    if (Hud* hud = Hud::GetLocal()) {
        const int32_t priority = lua_gettop(L) >= 3 ? LuaToIntOrPointer(L, 3) : kLCP_Script;
        hud->DisplayLineCode(LineCode(LuaToString(L, 1)), false, SecondsArgument(L, 2), priority);
    }
    return 0;
}

int DisplayText(lua_State* L) {
    if (!CountIn(L, 1, 3))
        return 0;
    if (Hud* hud = Hud::GetLocal()) {
        const DisplayOptions options = ReadDisplayOptions(L);
        hud->DisplayText(LuaToString(L, 1), options.autoDuration, kUntilCleared, options.priority);
    }
    return 0;
}

int ClearLineCodeDisplay(lua_State* L) {
    if (!CountIn(L, 0, 1))
        return 0;
    if (Hud* hud = Hud::GetLocal()) {
        const int32_t priority = lua_gettop(L) == 1 ? LuaToIntOrPointer(L, 1) : kAllSlots;
        if (priority == kAllSlots)
            hud->ClearLineCodeSlots();
        else
            hud->ClearLineCodeSlot(priority);  // another value names no slot
    }
    return 0;
}

int GetHintText(lua_State* L) {
    if (!CountIn(L, 0, 0))
        return 0;
    const Hud* hud = Hud::GetLocal();
    const String text = hud != nullptr ? hud->GetHintText() : String();
    lua_pushlstring(L, text.CStr(), text.Length());
    return 1;
}

int SetSubtitle(lua_State* L) {
    if (!CountIn(L, 1, 2))
        return 0;
    if (Hud* hud = Hud::GetLocal())
        hud->SetSubtitle(LuaToString(L, 1), lua_gettop(L) == 2 ? SecondsArgument(L, 2) : kDefaultSubtitleSeconds);
    return 0;
}

int SetSystemMessage(lua_State* L) {
    if (!CountIn(L, 1, 1))
        return 0;
    if (Hud* hud = Hud::GetLocal())
        hud->QueueSystemMessage(LuaToString(L, 1));
    return 0;
}

int Toggle(lua_State* L) {
    if (!CountIn(L, 0, 0))
        return 0;
    if (Hud* hud = Hud::GetLocal())
        hud->Toggle();
    return 0;
}

// The one-flag operations.
template <void (Hud::*Operation)(bool)>
int SetFlag(lua_State* L) {
    if (!CountIn(L, 1, 1))
        return 0;
    if (Hud* hud = Hud::GetLocal())
        (hud->*Operation)(LuaToBool(L, 1));
    return 0;
}

int DisplayWorldDialog(lua_State* L) {
    if (!CountIn(L, 2, 2))
        return 0;
    Hud* hud = Hud::GetLocal();
    if (hud != nullptr && hud->Dialog() != nullptr)
        hud->Dialog()->Display(LuaToString(L, 1), LuaToString(L, 2), kWorldDialogMode, nullptr, 0, false);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(hud, "DisplayElement", DisplayElement)
YX_SCRIPT_FUNCTION(hud, "IsDisplayingElement", IsDisplayingElement)
YX_SCRIPT_FUNCTION(hud, "DisplayLineCode", DisplayLineCode)
YX_SCRIPT_FUNCTION(hud, "DisplayLineCodeWithDuration", DisplayLineCodeWithDuration)
YX_SCRIPT_FUNCTION(hud, "DisplayText", DisplayText)
YX_SCRIPT_FUNCTION(hud, "ClearLineCodeDisplay", ClearLineCodeDisplay)
YX_SCRIPT_FUNCTION(hud, "GetHintText", GetHintText)
YX_SCRIPT_FUNCTION(hud, "SetSubtitle", SetSubtitle)
YX_SCRIPT_FUNCTION(hud, "SetSystemMessage", SetSystemMessage)
YX_SCRIPT_FUNCTION(hud, "Toggle", Toggle)
YX_SCRIPT_FUNCTION(hud, "SetEnabled", SetFlag<&Hud::SetEnabled>)
YX_SCRIPT_FUNCTION(hud, "SetSubtitlesEnabled", SetFlag<&Hud::SetSubtitlesEnabled>)
YX_SCRIPT_FUNCTION(hud, "ShowMainMenu", SetFlag<&Hud::ShowMainMenu>)
YX_SCRIPT_FUNCTION(hud, "DisplayWorldDialog", DisplayWorldDialog)

}  // namespace Yx
