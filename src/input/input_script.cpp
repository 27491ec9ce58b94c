/*
 * Gives Lua scripts their access to the input manager and turns input names into numbers for both
 * Lua and C++. Two tables hold the names, one for device codes and one for the virtual pad. The
 * script functions check the argument count, convert the arguments and pass them to the one
 * InputManager; on a wrong count they change nothing and return no value, which a script reads as
 * nil. Bindings, capture and mode live in the manager, not here. The constants have to be set in a
 * state before a script that uses them runs, or the names read as nil.
 */
#include "input/input_script.h"

#include <cstring>

#include "input/input_manager.h"
#include "object/reflection/enum_registry.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"

namespace Yx {

namespace {

// A name and its number. The names are string literals, so the pointers stay valid for the whole
// run. Device codes have gaps, such as 84 and 85, so an entry's place in kCodeNames is not its
// code; find it by name.
struct CodeName {
    const char* name;
    int32_t code;
};

// Keyboard names carry their set-1 scan code; the others follow in code order.
constexpr CodeName kCodeNames[] = {
    {"kINPUT_None", 0},
    {"kINPUT_KeyEscape", 1},
    {"kINPUT_Key1", 2},
    {"kINPUT_Key2", 3},
    {"kINPUT_Key3", 4},
    {"kINPUT_Key4", 5},
    {"kINPUT_Key5", 6},
    {"kINPUT_Key6", 7},
    {"kINPUT_Key7", 8},
    {"kINPUT_Key8", 9},
    {"kINPUT_Key9", 10},
    {"kINPUT_Key0", 11},
    {"kINPUT_KeyMinus", 12},
    {"kINPUT_KeyEquals", 13},
    {"kINPUT_KeyBack", 14},
    {"kINPUT_KeyTab", 15},
    {"kINPUT_KeyQ", 16},
    {"kINPUT_KeyW", 17},
    {"kINPUT_KeyE", 18},
    {"kINPUT_KeyR", 19},
    {"kINPUT_KeyT", 20},
    {"kINPUT_KeyY", 21},
    {"kINPUT_KeyU", 22},
    {"kINPUT_KeyI", 23},
    {"kINPUT_KeyO", 24},
    {"kINPUT_KeyP", 25},
    {"kINPUT_KeyLBracket", 26},
    {"kINPUT_KeyRBracket", 27},
    {"kINPUT_KeyReturn", 28},
    {"kINPUT_KeyLControl", 29},
    {"kINPUT_KeyA", 30},
    {"kINPUT_KeyS", 31},
    {"kINPUT_KeyD", 32},
    {"kINPUT_KeyF", 33},
    {"kINPUT_KeyG", 34},
    {"kINPUT_KeyH", 35},
    {"kINPUT_KeyJ", 36},
    {"kINPUT_KeyK", 37},
    {"kINPUT_KeyL", 38},
    {"kINPUT_KeySemicolon", 39},
    {"kINPUT_KeyApostrophe", 40},
    {"kINPUT_KeyGrave", 41},
    {"kINPUT_KeyLShift", 42},
    {"kINPUT_KeyBackslash", 43},
    {"kINPUT_KeyZ", 44},
    {"kINPUT_KeyX", 45},
    {"kINPUT_KeyC", 46},
    {"kINPUT_KeyV", 47},
    {"kINPUT_KeyB", 48},
    {"kINPUT_KeyN", 49},
    {"kINPUT_KeyM", 50},
    {"kINPUT_KeyComma", 51},
    {"kINPUT_KeyPeriod", 52},
    {"kINPUT_KeySlash", 53},
    {"kINPUT_KeyRShift", 54},
    {"kINPUT_KeyMultiply", 55},
    {"kINPUT_KeyLMenu", 56},
    {"kINPUT_KeySpace", 57},
    {"kINPUT_KeyCapital", 58},
    {"kINPUT_KeyF1", 59},
    {"kINPUT_KeyF2", 60},
    {"kINPUT_KeyF3", 61},
    {"kINPUT_KeyF4", 62},
    {"kINPUT_KeyF5", 63},
    {"kINPUT_KeyF6", 64},
    {"kINPUT_KeyF7", 65},
    {"kINPUT_KeyF8", 66},
    {"kINPUT_KeyF9", 67},
    {"kINPUT_KeyF10", 68},
    {"kINPUT_KeyNumLock", 69},
    {"kINPUT_KeyScroll", 70},
    {"kINPUT_KeyNumpad7", 71},
    {"kINPUT_KeyNumpad8", 72},
    {"kINPUT_KeyNumpad9", 73},
    {"kINPUT_KeySubtract", 74},
    {"kINPUT_KeyNumpad4", 75},
    {"kINPUT_KeyNumpad5", 76},
    {"kINPUT_KeyNumpad6", 77},
    {"kINPUT_KeyAdd", 78},
    {"kINPUT_KeyNumpad1", 79},
    {"kINPUT_KeyNumpad2", 80},
    {"kINPUT_KeyNumpad3", 81},
    {"kINPUT_KeyNumpad0", 82},
    {"kINPUT_KeyDecimal", 83},
    {"kINPUT_KeyOEM_102", 86},
    {"kINPUT_KeyF11", 87},
    {"kINPUT_KeyF12", 88},
    {"kINPUT_KeyF13", 100},
    {"kINPUT_KeyF14", 101},
    {"kINPUT_KeyF15", 102},
    {"kINPUT_KeyKana", 112},
    {"kINPUT_KeyABNT_C1", 115},
    {"kINPUT_KeyConvert", 121},
    {"kINPUT_KeyNoConvert", 123},
    {"kINPUT_KeyYen", 125},
    {"kINPUT_KeyABNT_C2", 126},
    {"kINPUT_KeyNumpadEquals", 141},
    {"kINPUT_KeyPrevTrack", 144},
    {"kINPUT_KeyAt", 145},
    {"kINPUT_KeyColon", 146},
    {"kINPUT_KeyUnderline", 147},
    {"kINPUT_KeyKanji", 148},
    {"kINPUT_KeyStop", 149},
    {"kINPUT_KeyAx", 150},
    {"kINPUT_KeyUnlabeled", 151},
    {"kINPUT_KeyNextTrack", 153},
    {"kINPUT_KeyNumpadEnter", 156},
    {"kINPUT_KeyRControl", 157},
    {"kINPUT_KeyMute", 160},
    {"kINPUT_KeyCalculator", 161},
    {"kINPUT_KeyPlayPause", 162},
    {"kINPUT_KeyMediaStop", 164},
    {"kINPUT_KeyVolumeDown", 174},
    {"kINPUT_KeyVolumeUp", 176},
    {"kINPUT_KeyWebHome", 178},
    {"kINPUT_KeyNumpadComma", 179},
    {"kINPUT_KeyDivide", 181},
    {"kINPUT_KeySysRQ", 183},
    {"kINPUT_KeyRMenu", 184},
    {"kINPUT_KeyPause", 197},
    {"kINPUT_KeyHome", 199},
    {"kINPUT_KeyUp", 200},
    {"kINPUT_KeyPrior", 201},
    {"kINPUT_KeyLeft", 203},
    {"kINPUT_KeyRight", 205},
    {"kINPUT_KeyEnd", 207},
    {"kINPUT_KeyDown", 208},
    {"kINPUT_KeyNext", 209},
    {"kINPUT_KeyInsert", 210},
    {"kINPUT_KeyDelete", 211},
    {"kINPUT_KeyLWin", 219},
    {"kINPUT_KeyRWin", 220},
    {"kINPUT_KeyApps", 221},
    {"kINPUT_KeyPower", 222},
    {"kINPUT_KeySleep", 223},
    {"kINPUT_KeyWake", 227},
    {"kINPUT_KeyWebsearch", 229},
    {"kINPUT_KeyWebFavorites", 230},
    {"kINPUT_KeyWebRefresh", 231},
    {"kINPUT_KeyWebStop", 232},
    {"kINPUT_KeyWebForward", 233},
    {"kINPUT_KeyWebBack", 234},
    {"kINPUT_KeyMyComputer", 235},
    {"kINPUT_KeyMail", 236},
    {"kINPUT_KeyMediaSelect", 237},
    {"kINPUT_MouseMove", 238},
    {"kINPUT_MouseHoriz", 239},
    {"kINPUT_MouseVert", 240},
    {"kINPUT_MouseButton0", 241},
    {"kINPUT_MouseButton1", 242},
    {"kINPUT_MouseButton2", 243},
    {"kINPUT_MouseButton3", 244},
    {"kINPUT_MouseButton4", 245},
    {"kINPUT_MouseWheelUp", 246},
    {"kINPUT_MouseWheelDown", 247},
    {"kINPUT_GamepadLeftStick", 248},
    {"kINPUT_GamepadRightStick", 249},
    {"kINPUT_GamepadSlider", 250},
    {"kINPUT_GamepadLeftStickX", 251},
    {"kINPUT_GamepadLeftStickY", 252},
    {"kINPUT_GamepadLeftStickZ", 253},
    {"kINPUT_GamepadRightStickX", 254},
    {"kINPUT_GamepadRightStickY", 255},
    {"kINPUT_GamepadRightStickZ", 256},
    {"kINPUT_GamepadSlider0", 257},
    {"kINPUT_GamepadSlider1", 258},
    {"kINPUT_GamepadButton1", 259},
    {"kINPUT_GamepadButton2", 260},
    {"kINPUT_GamepadButton3", 261},
    {"kINPUT_GamepadButton4", 262},
    {"kINPUT_GamepadButton5", 263},
    {"kINPUT_GamepadButton6", 264},
    {"kINPUT_GamepadButton7", 265},
    {"kINPUT_GamepadButton8", 266},
    {"kINPUT_GamepadButton9", 267},
    {"kINPUT_GamepadButton10", 268},
    {"kINPUT_GamepadButton11", 269},
    {"kINPUT_GamepadButton12", 270},
    {"kINPUT_GamepadButton13", 271},
    {"kINPUT_GamepadButton14", 272},
    {"kINPUT_GamepadButton15", 273},
    {"kINPUT_GamepadButton16", 274},
    {"kINPUT_GamepadButton17", 275},
    {"kINPUT_GamepadButton18", 276},
    {"kINPUT_GamepadButton19", 277},
    {"kINPUT_GamepadButton20", 278},
    {"kINPUT_GamepadButton21", 279},
    {"kINPUT_GamepadButton22", 280},
    {"kINPUT_GamepadButton23", 281},
    {"kINPUT_GamepadButton24", 282},
    {"kINPUT_GamepadButton25", 283},
    {"kINPUT_GamepadButton26", 284},
    {"kINPUT_GamepadButton27", 285},
    {"kINPUT_GamepadButton28", 286},
    {"kINPUT_GamepadButton29", 287},
    {"kINPUT_GamepadButton30", 288},
    {"kINPUT_GamepadButton31", 289},
    {"kINPUT_GamepadButton32", 290},
    {"kINPUT_DPadUp", 291},
    {"kINPUT_DPadUpRight", 292},
    {"kINPUT_DPadRight", 293},
    {"kINPUT_DPadDownRight", 294},
    {"kINPUT_DPadDown", 295},
    {"kINPUT_DPadDownLeft", 296},
    {"kINPUT_DPadLeft", 297},
    {"kINPUT_DPadUpLeft", 298},
    {"kINPUT_GamepadLeftStickXRev", 300},
    {"kINPUT_GamepadLeftStickYRev", 301},
    {"kINPUT_GamepadLeftStickZRev", 302},
    {"kINPUT_GamepadRightStickXRev", 303},
    {"kINPUT_GamepadRightStickYRev", 304},
    {"kINPUT_GamepadRightStickZRev", 305},
    {"kINPUT_GamepadSlider0Rev", 306},
    {"kINPUT_GamepadSlider1Rev", 307},
};

// Order matters: the 18 buttons come first, in ButtonID order, and the two sticks follow directly,
// because RegisterButtonIDNames and RegisterStickIDNames index the table by position. The
// STICKAXIS_ entries come last and go to Lua only. Numbers repeat between the groups, so a number
// alone does not tell a button from a stick.
constexpr CodeName kPadNames[] = {
    {"BUTTON_StickLeft", 0},
    {"BUTTON_StickRight", 1},
    {"BUTTON_A", 2},
    {"BUTTON_B", 3},
    {"BUTTON_X", 4},
    {"BUTTON_Y", 5},
    {"BUTTON_ShoulderLeft", 6},
    {"BUTTON_ShoulderRight", 7},
    {"BUTTON_Start", 8},
    {"BUTTON_Back", 9},
    {"BUTTON_TriggerLeft", 10},
    {"BUTTON_TriggerRight", 11},
    {"BUTTON_DPadUp", 12},
    {"BUTTON_DPadRight", 13},
    {"BUTTON_DPadDown", 14},
    {"BUTTON_DPadLeft", 15},
    {"BUTTON_PushToTalk", 16},
    {"BUTTON_Chat", 17},
    {"STICK_Left", 0},
    {"STICK_Right", 1},
    {"STICKAXIS_X", 0},
    {"STICKAXIS_Y", 1},
};

InputManager& Manager() { return InputManager::Get(); }

// Takes a light userdata or a plain number, since the kINPUT_ globals are the former and the
// BUTTON_, STICK_ and player numbers the latter.
int Int(lua_State* L, int index) { return LuaToIntOrPointer(L, index); }

// Arguments: code, virtual button, player. BindButton(kINPUT_KeySpace, BUTTON_A, 0) reaches the
// manager as 57, 2, 0. Range checks are left to the manager, which adds nothing for a bad value,
// so the script sees no error.
int BindButton(lua_State* L) {
    if (lua_gettop(L) == 3)
        Manager().BindButton(Int(L, 1), Int(L, 2), Int(L, 3));
    return 0;
}

// Arguments: code, stick, axis, negative, player. A key pushes the axis one way, so a full axis
// from keys takes two calls, one with negative true and one with it false.
int BindAxis(lua_State* L) {
    if (lua_gettop(L) == 5)
        Manager().BindAxis(Int(L, 1), Int(L, 2), Int(L, 3), LuaToBool(L, 4), Int(L, 5));
    return 0;
}

int SetDeadzone(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // lua_tonumber gives 0 for a value that is not a number, so such a call sets a dead zone of 0.
    // Values outside 0..1, NaN included, fail the test below and leave the old dead zone.
    const float value = LuaNumberToFloat(lua_tonumber(L, 1));
    // The rescale divides by 1 - value: the pads keep it below 1.
    if (value >= 0.0f && value <= 1.0f)
        Manager().Devices().SetDeadZone(value);
    return 0;
}

int ClearAnyAssignedVG(lua_State* L) {
    if (lua_gettop(L) == 0)
        Manager().ClearActivePad();
    return 0;
}

// The mapping functions need the current profile; without one the reads
// answer 0 and the writes do nothing.
int ReadKeyButton(lua_State* L) {
    // Arguments: button, mapping (0 primary, 1 alternate). A wrong count returns nothing, so a
    // script sees nil there, but the number 0 for an unset entry or a missing profile.
    if (lua_gettop(L) != 2)
        return 0;
    InputRemaps* profile = Manager().CurrentProfile();
    lua_pushinteger(L, profile ? profile->GetRemap(Int(L, 1), Int(L, 2)) : 0);
    return 1;
}

// Arguments: code, button, mapping, the order SetRemap takes. The profile is fetched on each call
// and not kept, as the hook may answer another one next time.
int SetKeyButton(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    if (InputRemaps* profile = Manager().CurrentProfile())
        profile->SetRemap(Int(L, 1), Int(L, 2), Int(L, 3));
    return 0;
}

int ReadKeyAxis(lua_State* L) {
    if (lua_gettop(L) != 4)
        return 0;
    InputRemaps* profile = Manager().CurrentProfile();
    // The mapping covers the left stick alone, and GetStickRemap takes no stick argument. Without
    // this test a question about stick 1 would be answered with the left stick's key.
    const bool stickZero = Int(L, 1) == 0;
    lua_pushinteger(L, profile && stickZero ? profile->GetStickRemap(Int(L, 2), LuaToBool(L, 3), Int(L, 4)) : 0);
    return 1;
}

// The script's order is code, stick, axis, negative, mapping, while SetStickRemap wants the axis
// first and the code second; hence 3, 1, 4, 5 below. A stick other than 0 is dropped, since it
// would otherwise overwrite the left stick's entry.
int SetKeyAxis(lua_State* L) {
    if (lua_gettop(L) != 5)
        return 0;
    InputRemaps* profile = Manager().CurrentProfile();
    if (profile && Int(L, 2) == 0)
        profile->SetStickRemap(Int(L, 3), Int(L, 1), LuaToBool(L, 4), Int(L, 5));
    return 0;
}

int ResetKeyBindings(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (InputRemaps* profile = Manager().CurrentProfile())
        profile->ResetRemaps();
    return 0;
}

// Only arms the capture and returns at once. A script then polls IsKeyCaptured in later frames and
// reads LastKeyPressed when that turns true.
int CaptureNextKey(lua_State* L) {
    if (lua_gettop(L) == 0)
        Manager().CaptureNextKey();
    return 0;
}

// Shared end of the three yes/no queries. The count must be read before the push, which itself
// raises lua_gettop. The value is computed before the count is checked; the getters behind it
// change nothing.
int PushBool(lua_State* L, bool value) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushboolean(L, value);
    return 1;
}

// True whenever no capture is armed, so also before the first CaptureNextKey; the answer means
// something only after that call.
int IsKeyCaptured(lua_State* L) { return PushBool(L, Manager().IsKeyCaptured()); }
int IsGamepadMode(lua_State* L) { return PushBool(L, Manager().IsGamepadMode()); }
int IsXboxController(lua_State* L) { return PushBool(L, Manager().IsXboxController()); }

// The last captured code, 0 until there has been a capture. It is pushed as a plain number, not as
// the light userdata of the kINPUT_ globals; Int accepts both, so a script can hand it straight to
// SetKeyButton.
int LastKeyPressed(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushinteger(L, Manager().LastKeyPressed());
    return 1;
}

// Passes the level on without a range check; lua_tonumber turns a value that is not a number into
// 0.
int SetVibrationLevel(lua_State* L) {
    if (lua_gettop(L) == 1)
        Manager().Devices().SetVibrationLevel(LuaNumberToFloat(lua_tonumber(L, 1)));
    return 0;
}

}  // namespace

// The first argument names the Lua table, so scripts call input.BindButton and so on; the
// vibration level alone sits under game. The functions have internal linkage, so these
// registrations must stay beside them.
YX_SCRIPT_FUNCTION(input, "BindButton", BindButton)
YX_SCRIPT_FUNCTION(input, "BindAxis", BindAxis)
YX_SCRIPT_FUNCTION(input, "SetDeadzone", SetDeadzone)
YX_SCRIPT_FUNCTION(input, "ClearAnyAssignedVG", ClearAnyAssignedVG)
YX_SCRIPT_FUNCTION(input, "ReadKeyButton", ReadKeyButton)
YX_SCRIPT_FUNCTION(input, "SetKeyButton", SetKeyButton)
YX_SCRIPT_FUNCTION(input, "ReadKeyAxis", ReadKeyAxis)
YX_SCRIPT_FUNCTION(input, "SetKeyAxis", SetKeyAxis)
YX_SCRIPT_FUNCTION(input, "ResetKeyBindings", ResetKeyBindings)
YX_SCRIPT_FUNCTION(input, "CaptureNextKey", CaptureNextKey)
YX_SCRIPT_FUNCTION(input, "IsKeyCaptured", IsKeyCaptured)
YX_SCRIPT_FUNCTION(input, "LastKeyPressed", LastKeyPressed)
YX_SCRIPT_FUNCTION(input, "IsGamepadMode", IsGamepadMode)
YX_SCRIPT_FUNCTION(input, "IsXboxController", IsXboxController)
YX_SCRIPT_FUNCTION(game, "SetVibrationLevel", SetVibrationLevel)

void RegisterInputScriptConstants(lua_State* L) {
    // Codes go out as light userdata, the form that Int reads back. A script can pass them on and
    // compare them with each other, but arithmetic on them is a Lua error.
    for (const CodeName& entry : kCodeNames) {
        LuaPushIntOrPointer(L, entry.code);
        lua_setglobal(L, entry.name);
    }
    // Pad numbers are plain integers, so a script can count through them, for instance from
    // BUTTON_StickLeft (0) to BUTTON_Chat (17).
    for (const CodeName& entry : kPadNames) {
        lua_pushinteger(L, entry.code);
        lua_setglobal(L, entry.name);
    }
}

// Sets the same two functions as bare globals. The constants are set separately, so a state whose
// script binds by kINPUT_ names needs both calls.
void RegisterInputScriptGlobals(lua_State* L) {
    lua_register(L, "BindButton", BindButton);
    lua_register(L, "BindAxis", BindAxis);
}

void RegisterButtonIDNames() {
    // The initialiser of a function-local static runs once, which is what makes repeated calls
    // register nothing twice.
    static const bool registered = [] {
        for (int32_t b = 0; b < kButtonCount; ++b)
            EnumRegistry::Register(typeid(ButtonID), kPadNames[b].name, kPadNames[b].code);
        // Not in kPadNames, so scripts get no such global from the table; the name serves the
        // reflected enum only.
        EnumRegistry::Register(typeid(ButtonID), "BUTTON_Invalid", kButton_Invalid);
        return true;
    }();
    (void)registered;
}

void RegisterStickIDNames() {
    static const bool registered = [] {
        // The sticks start right behind the 18 buttons: s = 0 reads entry 18, STICK_Left, and s =
        // 1 reads entry 19, STICK_Right.
        for (int32_t s = 0; s < kStickCount; ++s)
            EnumRegistry::Register(typeid(StickID), kPadNames[kButtonCount + s].name,
                                   kPadNames[kButtonCount + s].code);
        EnumRegistry::Register(typeid(StickID), "STICK_Invalid", kStick_Invalid);
        return true;
    }();
    (void)registered;
}

// Linear search with an exact, case-sensitive comparison; name must not be null. Failure is -1 and
// not 0, because kINPUT_None is a real entry with code 0. Pad names are not searched:
// "kINPUT_KeyW" gives 17, "BUTTON_A" gives -1. Check a result before indexing by it:
// kINPUT_GamepadLeftStickXRev gives 300, past the manager's tables of 299 codes.
int32_t FindInputCode(const char* name) {
    for (const CodeName& entry : kCodeNames)
        if (std::strcmp(entry.name, name) == 0)
            return entry.code;
    return -1;
}

}  // namespace Yx
