/*
 * Gives scripts the display settings: each function checks its Lua arguments, then reads or
 * changes the session's GameOptions, the GraphicsManager or the SceneGraph's render options. The
 * options come through a replaceable source, and any of the three targets may be absent; getters
 * then answer a default and setters leave that target alone. Most option setters only store the
 * value, while vertical sync, video mode and gamma also reach the device or the scene. Each
 * function returns how many results it pushed, so returning 0 gives the script nothing. The
 * registrations at the end bind the functions and template instances to their script names.
 */
#include "app/display_bindings.h"

#include <cmath>

#include "app/debug_console.h"
#include "core/string.h"
#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "profile/data/game_options.h"
#include "render/device/graphics_manager.h"
#include "render/scene/scene_graph.h"

namespace Yx {

namespace {

// Null until SetSessionOptionsSource installs one. The source is asked again on every call, so no
// options pointer is kept here from one script call to the next.
SessionOptionsSource g_optionsSource = nullptr;

constexpr float kMaxDisplayScale = 2.0f;
constexpr float kGammaStep = 0.1f;
// Added only for the on-screen message: the render options hold gamma as an offset from this
// value, so an offset of 0 is shown as 2.20.
constexpr float kDisplayGamma = 2.2f;
constexpr float kGammaMessageSeconds = 1.0f;

GameOptions* SessionOptions() { return g_optionsSource != nullptr ? g_optionsSource() : nullptr; }

// What the getters answer without a session manager.
const GameOptions& ReadableOptions() {
    // Shared, const and built on the first call. Setters go through SessionOptions instead and
    // skip the write on null, so these defaults cannot change.
    static const GameOptions defaults;
    const GameOptions* options = SessionOptions();
    return options != nullptr ? *options : defaults;
}

int PushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

int PushInt(lua_State* L, int32_t value) {
    lua_pushnumber(L, lua_Number(value));
    return 1;
}

// Counts stack slots, so an explicit nil is an argument too: f(nil) passes this test and f() does
// not.
bool ExactlyOne(lua_State* L) { return lua_gettop(L) == 1; }
bool NoArguments(lua_State* L) { return lua_gettop(L) == 0; }

// ---- Options fields. A getter of the "no arguments" kind answers nothing
// when given any; the others ignore their arguments.
template <int32_t GameOptions::*Field>
int GetIntOption(lua_State* L) {
    return PushInt(L, ReadableOptions().*Field);
}

// The field is a template argument, so every instance is a plain function that can be registered
// by itself. Nothing limits the range here, and lua_tonumber gives 0 for a value that is not a
// number. The new value is only stored; no device or scene call follows.
template <int32_t GameOptions::*Field>
int SetIntOption(lua_State* L) {
    GameOptions* options = SessionOptions();
    if (ExactlyOne(L) && options != nullptr)
        options->*Field = LuaNumberToInt(lua_tonumber(L, 1));
    return 0;
}

template <bool GameOptions::*Field>
int GetBoolOption(lua_State* L) {
    return NoArguments(L) ? PushBool(L, ReadableOptions().*Field) : 0;
}

template <bool GameOptions::*Field>
int SetBoolOption(lua_State* L) {
    GameOptions* options = SessionOptions();
    if (ExactlyOne(L) && options != nullptr)
        options->*Field = LuaToBool(L, 1);
    return 0;
}

// Answers the stored option, not the device's flag; the two can differ, for instance when there is
// no session to hold the choice.
int GetCurrentVSync(lua_State* L) { return PushBool(L, ReadableOptions().vsync); }

int SetCurrentVSync(lua_State* L) {
    if (!ExactlyOne(L))
        return 0;
    // Read once, because the option and the device are updated independently: either may be
    // missing without stopping the other.
    const bool on = LuaToBool(L, 1);
    if (GameOptions* options = SessionOptions())
        options->vsync = on;
    GraphicsManager* graphics = GraphicsManager::Get();
    // The masked flag is reduced to a bool before it is compared with the request, so SetVSync is
    // called only for a real change.
    if (graphics != nullptr && ((graphics->DisplayFlags() & kDisplayVSync) != 0) != on)
        graphics->SetVSync(on);
    return 0;
}

// ---- The device and its video modes.
int IsWidescreen(lua_State* L) {
    const GraphicsManager* graphics = GraphicsManager::Get();
    return PushBool(L, graphics != nullptr && graphics->IsWidescreen());
}

// 0 for the 4:3 and 16:9 back buffers the HUD is laid out for, else 1.
int NarrowHUD(lua_State* L) {
    if (!NoArguments(L))
        return 0;
    const GraphicsManager* graphics = GraphicsManager::Get();
    const float height = graphics != nullptr ? float(graphics->BackBufferHeight()) : 0.0f;
    // Covers both a missing graphics manager and a back buffer without height, and keeps the
    // division below from dividing by zero.
    if (height == 0.0f)
        return PushInt(L, 1);
    const float aspect = float(graphics->BackBufferWidth()) / height;
    // The ranges absorb rounding and near sizes: 1024x768 (1.333) and 1366x768 (1.779) count as
    // standard, 1920x1200 (1.6) does not. The answer is a number, and Lua treats 0 as true, so a
    // script has to compare it.
    const bool standard = (aspect >= 1.33f && aspect <= 1.34f) || (aspect >= 1.77f && aspect <= 1.78f);
    return PushInt(L, standard ? 0 : 1);
}

int NumVideoModes(lua_State* L) {
    const GraphicsManager* graphics = GraphicsManager::Get();
    return PushInt(L, graphics != nullptr ? graphics->VideoModeCount() : 0);
}

int GetCurrentVideoMode(lua_State* L) {
    const GraphicsManager* graphics = GraphicsManager::Get();
    return PushInt(L, graphics != nullptr ? graphics->CurrentVideoMode() : 0);
}

int GetVideoModes(lua_State* L) {
    const GraphicsManager* graphics = GraphicsManager::Get();
    const int count = graphics != nullptr ? graphics->VideoModeCount() : 0;
    // Lua guarantees a C function only a small number of free stack slots, so room for all the
    // names is reserved first. If that fails, or there are no modes, the script gets no results.
    if (count == 0 || !lua_checkstack(L, count))
        return 0;
    // The names are separate results rather than a table. Their order is the mode index from 0, so
    // the first result belongs to index 0 in SetVideoMode.
    for (int i = 0; i < count; ++i)
        lua_pushstring(L, graphics->VideoModeAt(i)->name.CStr());
    return count;
}

// The device changes when the frame loop takes the pending mode.
int SetVideoMode(lua_State* L) {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (!ExactlyOne(L) || graphics == nullptr)
        return 0;
    const int index = LuaNumberToInt(lua_tonumber(L, 1));
    // A refused index leaves the options untouched, so they never record a mode that was not
    // accepted. The lookup below relies on this too: it uses the mode's pointer without a null
    // test.
    if (!graphics->SetPendingVideoMode(index))
        return 0;
    if (GameOptions* options = SessionOptions()) {
        const VideoMode* mode = graphics->VideoModeAt(index);
        options->xres = mode->width;
        options->yres = mode->height;
        options->hz = mode->refresh;
    }
    return 0;
}

int IsPendingVideoModeChange(lua_State* L) {
    const GraphicsManager* graphics = GraphicsManager::Get();
    return PushBool(L, graphics != nullptr && graphics->HasPendingVideoMode());
}

int GetVideoModeDefault(lua_State* L) {
    if (!NoArguments(L))
        return 0;
    const GraphicsManager* graphics = GraphicsManager::Get();
    return PushInt(L, graphics != nullptr ? graphics->DefaultVideoMode() : 0);
}

int SetFullScreen(lua_State* L) {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (!ExactlyOne(L) || graphics == nullptr)
        return 0;
    const bool wanted = LuaToBool(L, 1);
    // Asks only when the state differs, so repeating the current state causes no request. The
    // choice is not written to the session's options.
    if (wanted != graphics->IsFullscreen())
        graphics->RequestFullscreenToggle(wanted);
    return 0;
}

int GetFullScreen(lua_State* L) {
    const GraphicsManager* graphics = GraphicsManager::Get();
    return PushBool(L, graphics != nullptr && graphics->IsFullscreen());
}

int GetWindowedMode(lua_State* L) {
    if (!NoArguments(L))
        return 0;
    const GraphicsManager* graphics = GraphicsManager::Get();
    // The condition groups as (graphics exists and is fullscreen), so a missing graphics manager
    // answers 1, windowed. This is a number where GetFullScreen gives a boolean, and 0 is true in
    // a Lua condition.
    return PushInt(L, graphics != nullptr && graphics->IsFullscreen() ? 0 : 1);
}

// ---- The scene graph.
int FadeToBlack(lua_State*) {
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetAlphaFadeout(true);
    return 0;
}

int FadeToScene(lua_State*) {
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetAlphaFadeout(false);
    return 0;
}

// Changes only the running scene's gamma, without limits; the session's brightness keeps its
// value, unlike in SetGamma.
void StepGamma(float step) {
    SceneGraph* scene = SceneGraph::Get();
    if (scene == nullptr)
        return;
    // A reference, so the addition below changes the render options themselves. From offset 0, one
    // step up stores 0.1 and prints "Display Gamma: 2.30".
    float& offset = scene->Options().gamma;
    offset += step;
    if (DebugConsole* console = DebugConsole::Current()) {
        const String text = String::Format("Display Gamma: %.2f", double(offset + kDisplayGamma));
        console->Print(text.CStr(), console->TextColour(), kGammaMessageSeconds);
    }
}

int IncreaseDisplayGamma(lua_State*) {
    StepGamma(kGammaStep);
    return 0;
}

int DecreaseDisplayGamma(lua_State*) {
    StepGamma(-kGammaStep);
    return 0;
}

// No lower bound: the debug menus may set negative scales.
template <uint32_t Scale>
int SetDisplayScale(lua_State* L) {
    // Scale is the index into the scales array, fixed at compile time, so a script can reach only
    // the entries registered below.
    SceneGraph* scene = SceneGraph::Get();
    if (!ExactlyOne(L) || scene == nullptr)
        return 0;
    const float value = LuaNumberToFloat(lua_tonumber(L, 1));
    // The scales reach culling and shader constants: no NaN, nothing below 0.
    if (!std::isfinite(value)) {
        // This test has to come before the limits: NaN fails both comparisons there and would be
        // stored as it is.
        Trace::Printf(TT_Lua, TL_Error, "The display scale is not a finite number; ignored");
        return 0;
    }
    // Limits the value to 0 through 2: 3.5 becomes 2, -1 becomes 0, and 0.5 is kept.
    scene->Options().scales[Scale] = value > kMaxDisplayScale ? kMaxDisplayScale : (value < 0.0f ? 0.0f : value);
    return 0;
}

// The display gamma straight from the options screen: the profile's
// Brightness and the render options' gamma. A value that is not finite is
// ignored.
int SetGamma(lua_State* L) {
    if (!ExactlyOne(L))
        return 0;
    const float value = LuaNumberToFloat(lua_tonumber(L, 1));
    if (!std::isfinite(value))
        return 0;
    // The same number goes to both places, each only if it exists. It is an offset as in
    // StepGamma, so 0 means the plain display gamma.
    if (GameOptions* options = SessionOptions())
        options->brightness = value;
    if (SceneGraph* scene = SceneGraph::Get())
        scene->Options().gamma = value;
    return 0;
}

// Per visual type (0 to 14; the options refuse other types with a log line).
int SetCullingScaleForType(lua_State* L) {
    SceneGraph* scene = SceneGraph::Get();
    if (lua_gettop(L) != 2 || scene == nullptr)
        return 0;
    // Exactly two arguments are needed, the type and then its scale. The type's range is checked
    // by the callee, not here.
    scene->Options().SetCullingScaleForType(LuaNumberToInt(lua_tonumber(L, 1)), LuaNumberToFloat(lua_tonumber(L, 2)));
    return 0;
}

int SetMeshLODForType(lua_State* L) {
    SceneGraph* scene = SceneGraph::Get();
    if (lua_gettop(L) != 2 || scene == nullptr)
        return 0;
    scene->Options().SetMeshLODForType(LuaNumberToInt(lua_tonumber(L, 1)), LuaToBool(L, 2));
    return 0;
}

int SetHighMips(lua_State* L) {
    SceneGraph* scene = SceneGraph::Get();
    // Stored as exactly 1 or 0, although GetHighMips takes any value other than 0 as on.
    if (ExactlyOne(L) && scene != nullptr)
        scene->Options().highMips = LuaToBool(L, 1) ? 1 : 0;
    return 0;
}

int GetHighMips(lua_State* L) {
    if (!NoArguments(L))
        return 0;
    SceneGraph* scene = SceneGraph::Get();
    return PushBool(L, scene != nullptr && scene->Options().highMips != 0);
}

template <uint8_t RenderOptions::*Field>
int ToggleSwitch(lua_State*) {
    // Any value other than 0 turns to 0, and 0 turns to 1, so two calls restore a switch that held
    // 0 or 1. Arguments are ignored.
    if (SceneGraph* scene = SceneGraph::Get())
        scene->Options().*Field = scene->Options().*Field != 0 ? 0 : 1;
    return 0;
}

}  // namespace

SessionOptionsSource SetSessionOptionsSource(SessionOptionsSource source) {
    // The previous source is handed back so that a caller can restore it later. Null is accepted
    // and returns the getters to the defaults.
    const SessionOptionsSource previous = g_optionsSource;
    g_optionsSource = source;
    return previous;
}

// The first argument is the script table, the second the name scripts call; changing either breaks
// the scripts that use it. Each getter and setter pair must name the same field, which the
// compiler cannot check. The template instances here take a single argument: a comma inside the
// angle brackets would be read as separating macro arguments.
YX_SCRIPT_FUNCTION(app, "IsWidescreen", IsWidescreen)
YX_SCRIPT_FUNCTION(app, "NarrowHUD", NarrowHUD)
YX_SCRIPT_FUNCTION(app, "FadeToBlack", FadeToBlack)
YX_SCRIPT_FUNCTION(app, "FadeToScene", FadeToScene)
YX_SCRIPT_FUNCTION(app, "IncreaseDisplayGamma", IncreaseDisplayGamma)
YX_SCRIPT_FUNCTION(app, "DecreaseDisplayGamma", DecreaseDisplayGamma)
YX_SCRIPT_FUNCTION(app, "SetDetailCullingScale", SetDisplayScale<RenderOptions::kScale_DisplayDetailCulling>)
YX_SCRIPT_FUNCTION(app, "SetShadowScale", SetDisplayScale<RenderOptions::kScale_DisplayShadow>)
YX_SCRIPT_FUNCTION(app, "SetHighMips", SetHighMips)
YX_SCRIPT_FUNCTION(app, "GetHighMips", GetHighMips)
YX_SCRIPT_FUNCTION(app, "GetAntiAliasing", GetIntOption<&GameOptions::antialiasing>)
YX_SCRIPT_FUNCTION(app, "SetAntiAliasing", SetIntOption<&GameOptions::antialiasing>)
YX_SCRIPT_FUNCTION(app, "GetTextureResolution", GetIntOption<&GameOptions::textureResolution>)
YX_SCRIPT_FUNCTION(app, "SetTextureResolution", SetIntOption<&GameOptions::textureResolution>)
YX_SCRIPT_FUNCTION(app, "GetParticleQuality", GetIntOption<&GameOptions::particleQuality>)
YX_SCRIPT_FUNCTION(app, "SetParticleQuality", SetIntOption<&GameOptions::particleQuality>)
YX_SCRIPT_FUNCTION(app, "GetShadowQuality", GetIntOption<&GameOptions::shadowQuality>)
YX_SCRIPT_FUNCTION(app, "SetShadowQuality", SetIntOption<&GameOptions::shadowQuality>)
YX_SCRIPT_FUNCTION(app, "GetCurrentVSync", GetCurrentVSync)
YX_SCRIPT_FUNCTION(app, "SetCurrentVSync", SetCurrentVSync)
YX_SCRIPT_FUNCTION(app, "GetCurrentShadowMapping", GetBoolOption<&GameOptions::shadowMapping>)
YX_SCRIPT_FUNCTION(app, "GetCurrentSSAO", GetBoolOption<&GameOptions::ssao>)
YX_SCRIPT_FUNCTION(app, "GetCurrentFXAA", GetBoolOption<&GameOptions::fxaa>)
YX_SCRIPT_FUNCTION(app, "GetCurrentBloom", GetBoolOption<&GameOptions::bloom>)
YX_SCRIPT_FUNCTION(app, "SetCurrentShadowMapping", SetBoolOption<&GameOptions::shadowMapping>)
YX_SCRIPT_FUNCTION(app, "SetCurrentSSAO", SetBoolOption<&GameOptions::ssao>)
YX_SCRIPT_FUNCTION(app, "SetCurrentFXAA", SetBoolOption<&GameOptions::fxaa>)
YX_SCRIPT_FUNCTION(app, "SetCurrentBloom", SetBoolOption<&GameOptions::bloom>)
YX_SCRIPT_FUNCTION(app, "NumVideoModes", NumVideoModes)
YX_SCRIPT_FUNCTION(app, "GetCurrentVideoMode", GetCurrentVideoMode)
YX_SCRIPT_FUNCTION(app, "GetVideoModes", GetVideoModes)
YX_SCRIPT_FUNCTION(app, "SetVideoMode", SetVideoMode)
YX_SCRIPT_FUNCTION(app, "IsPendingVideoModeChange", IsPendingVideoModeChange)
YX_SCRIPT_FUNCTION(app, "GetVideoModeDefault", GetVideoModeDefault)
YX_SCRIPT_FUNCTION(app, "SetFullScreen", SetFullScreen)
YX_SCRIPT_FUNCTION(app, "GetFullScreen", GetFullScreen)
YX_SCRIPT_FUNCTION(app, "GetWindowedMode", GetWindowedMode)
YX_SCRIPT_FUNCTION(app, "ToggleDebugHighMips", ToggleSwitch<&RenderOptions::debugHighMips>)
YX_SCRIPT_FUNCTION(app, "ToggleWorldRendering", ToggleSwitch<&RenderOptions::worldRendering>)
YX_SCRIPT_FUNCTION(app, "ToggleFrameReplacement", ToggleSwitch<&RenderOptions::frameReplacement>)
YX_SCRIPT_FUNCTION(app, "ToggleDetailCulling", ToggleSwitch<&RenderOptions::detailCulling>)
YX_SCRIPT_FUNCTION(app, "ToggleBrightnessBloom", ToggleSwitch<&RenderOptions::brightnessBloom>)
YX_SCRIPT_FUNCTION(app, "Toggle2D", ToggleSwitch<&RenderOptions::render2D>)
YX_SCRIPT_FUNCTION(game, "SetCullingScaleForType", SetCullingScaleForType)
YX_SCRIPT_FUNCTION(game, "SetMeshLODForType", SetMeshLODForType)
YX_SCRIPT_FUNCTION(profile, "SetGamma", SetGamma)

}  // namespace Yx
