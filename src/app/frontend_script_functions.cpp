/*
 * Binds Lua calls to the application, its configuration and the front end. Each binding looks up
 * its target when called, either a live object such as the session, loading monitor or front end,
 * or an entry of g_hooks, and a missing target means no action, a false answer or a default. Where
 * the argument count is checked, a wrong count returns no results, so the script sees nil instead
 * of an error. The registrations at the end tie script names to these functions.
 */
#include "app/frontend_script_functions.h"

#include "app/frontend.h"
#include "app/loading_monitor.h"
#include "app/oxil_app.h"
#include "core/seam_registry.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_ref.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "ui/flash/flash_resources.h"

namespace Yx {

namespace {

// Every entry is null until SetAppScriptHooks installs a set, so each call through it is preceded
// by a null test.
AppScriptHooks g_hooks;
TextureRef g_loadingTexture;

// The configuration the debug queries read: the game application's live
// record, or the built-in defaults without one.
AppConfig& LiveConfig() {
    // The cast gives null both when there is no application and when it is not an OxilApp; both
    // cases fall through to the defaults.
    if (auto* app = dynamic_cast<OxilApp*>(GameApp::Get()))
        return app->LiveConfig();
    // Static and returned by reference, so a value written by EnablePrerenders without an
    // application is still there for the next query.
    static AppConfig s_defaults;
    return s_defaults;
}

// Optional bool, default true: nil counts as absent. More than one argument
// is refused (false).
bool OptionalShowFlag(lua_State* L, bool& show) {
    const int count = lua_gettop(L);
    if (count > 1)
        return false;
    // The count is tested before index 1 is read. A call with no argument or with nil leaves show
    // true; any other single value goes through LuaToBool. With two arguments the function has
    // already returned and show keeps the caller's value.
    show = count == 0 || lua_isnil(L, 1) || LuaToBool(L, 1);
    return true;
}

const Array<Name>& NoTips() {
    // Static so that the pointers given to LoadingMonitor::Start stay valid after the script call
    // returns.
    static const Array<Name> s_none;
    return s_none;
}

// ---- app

int DoQuitToMenu(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const GameSession* session = GetCurrentGameSession();
    // Only asks the rules to quit, and only for a session that runs the game; unlike QuitToMenu it
    // leaves the session itself alone.
    if (session != nullptr && session->RunsGame() && g_hooks.requestRulesQuit != nullptr)
        g_hooks.requestRulesQuit();
    return 0;
}

int DoTogglePause(lua_State* L) {
    if (lua_gettop(L) == 0 && g_hooks.togglePause != nullptr)
        g_hooks.togglePause();
    return 0;
}

int ShowPauseUI(lua_State* L) {
    if (lua_gettop(L) == 0 && g_hooks.showPauseUI != nullptr)
        g_hooks.showPauseUI();
    return 0;
}

// Locked: every frame is taken by the render thread and the Game world ticks
// at most once per frame.
void LockToFrameRate(bool locked) {
    // The scene and the simulation are set independently, so one is still switched when the other
    // does not exist.
    if (SceneGraph* scene = SceneGraph::Get()) {
        // The two scene settings move together: locked gives no discarding and frameReplacement 0,
        // unlocked gives discarding and frameReplacement 1.
        scene->SetDiscardsLateFrames(!locked);
        scene->Options().frameReplacement = locked ? 0 : 1;
    }
    if (SimulationManager* simulation = SimulationManager::Get()) {
        if (SimWorld* game = simulation->World(WORLD_Game))
            game->SetLockedToFrameRate(locked);
    }
}

int LockSimToFramerate(lua_State* L) {
    if (lua_gettop(L) == 0)
        LockToFrameRate(true);
    return 0;
}

int UnlockSimFromFramerate(lua_State* L) {
    if (lua_gettop(L) == 0)
        LockToFrameRate(false);
    return 0;
}

// Quits the current session, then records the quit request by exactly one of three routes: the
// lock-step gateway, the installed hook, or the session's own MarkQuitRequest.
int QuitToMenu(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return 0;
    // The session is used again below, so it has to outlive this call.
    session->Quit();
    // A session with no gateway, or with one of another type, gives null here and takes the hook
    // or MarkQuitRequest route.
    if (auto* gateway = dynamic_cast<DeterministicGateway*>(session->Gateway())) {
        // The pause is lifted before the quit is requested; keep this order.
        gateway->Unpause(true);
        gateway->RequestQuit(false);
    } else if (g_hooks.markSessionQuit != nullptr) {
        g_hooks.markSessionQuit(*session);
    } else {
        session->MarkQuitRequest();
    }
    return 0;
}

int SetLoadingTexture(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const char* name = LuaGetResourceName(L, 1);
    // The null test must come before the read of the first character. A missing or empty name
    // stores a default reference, which clears the texture set by an earlier call.
    g_loadingTexture = name != nullptr && name[0] != '\0' ? TextureRef::Resolve(name) : TextureRef();
    return 0;
}

// Without an argument the screen is shown; an explicit false is passed on to the hook, not
// ignored, so the hook handles both directions.
int ShowLoadingScreen(lua_State* L) {
    bool show = true;
    if (OptionalShowFlag(L, show) && g_hooks.beginLoadingScreen != nullptr)
        g_hooks.beginLoadingScreen(show);
    return 0;
}

int EnableMusicFade(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // Passing the current value again is not a no-op, because SetMusicFade also clears the hold.
    if (GameApp* app = GameApp::Get())
        app->SetMusicFade(LuaToBool(L, 1));
    return 0;
}

int StartMinimalLoadingScreen(lua_State* L) {
    bool showTip = true;
    if (!OptionalShowFlag(L, showTip))
        return 0;
    // The minimal screen has no texture and two empty tip lists; the script's flag is the only
    // thing it can vary.
    if (LoadingMonitor* monitor = LoadingMonitor::Get())
        monitor->Start(TextureRef(), showTip, &NoTips(), &NoTips());
    return 0;
}

int StopCustomLoadScreen(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (LoadingMonitor* monitor = LoadingMonitor::Get())
        monitor->Stop();
    return 0;
}

int StartCustomLoadingScreen(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const char* name = LuaGetResourceName(L, 1);
    const DUIMovieRef movie = name != nullptr && name[0] != '\0' ? DUIMovieRef::Resolve(name) : DUIMovieRef();
    LoadingMonitor* monitor = LoadingMonitor::Get();
    // An unusable name leaves the monitor untouched, so a screen that is already up is not
    // replaced or stopped.
    if (movie.IsValid() && monitor != nullptr)
        monitor->StartMovieScreen(movie.Value());
    return 0;
}

// ---- debug

// A switch of the configuration, no arguments.
template <bool AppConfig::*Switch>
int ConfigSwitch(lua_State* L) {
    // The field is a template argument because a Lua C function receives nothing but the state;
    // each registered query is its own instantiation with the field fixed at compile time.
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushboolean(L, LiveConfig().*Switch);
    return 1;
}

// Writes the same record that PrerendersEnabled reads, so the change shows in the next query.
int EnablePrerenders(lua_State* L) {
    if (lua_gettop(L) == 1)
        LiveConfig().enablePrerenders = LuaToBool(L, 1);
    return 0;
}

int GetNetPlayerCount(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushnumber(L, lua_Number(LiveConfig().netPlayerCount));
    return 1;
}

// ---- frontend

int GetBuildName(lua_State* L) {
    // No argument check here or in GetBuildDate: extra arguments are ignored and a string is
    // always returned.
    lua_pushstring(L, kFrontEndBuildName);
    return 1;
}

int GetBuildDate(lua_State* L) {
    lua_pushstring(L, kFrontEndBuildDate);
    return 1;
}

// A front-end call without arguments or results.
template <void (FrontEnd::*Call)()>
int CallFrontEnd(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    // The null test lets title scripts call this before a front end exists; the call is then
    // dropped.
    if (FrontEnd* frontEnd = FrontEnd::Get())
        (frontEnd->*Call)();
    return 0;
}

int StartGame(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    FrontEnd* frontEnd = FrontEnd::Get();
    // False covers both a missing front end and a refused start, while a call with arguments
    // yields nil and starts nothing.
    lua_pushboolean(L, frontEnd != nullptr && frontEnd->StartGame());
    return 1;
}

// Answers true whatever the arguments and without asking any device, so a script that waits for a
// sign-in goes straight on.
int IsControllerSignedIn(lua_State* L) {
    lua_pushboolean(L, 1);
    return 1;
}

// A front-end flag, any arguments; false without a front end.
template <bool (FrontEnd::*Flag)() const>
int FrontEndFlag(lua_State* L) {
    const FrontEnd* frontEnd = FrontEnd::Get();
    lua_pushboolean(L, frontEnd != nullptr && (frontEnd->*Flag)());
    return 1;
}

}  // namespace

// The whole set is replaced, so an entry left null in the argument switches that hook off. Passing
// the returned set back later restores the earlier state.
AppScriptHooks SetAppScriptHooks(const AppScriptHooks& hooks) {
    const AppScriptHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}
// One line per member of AppScriptHooks; a hook added there needs its own line here.
YX_SEAM("SetAppScriptHooks.togglePause", "app", g_hooks.togglePause != nullptr);
YX_SEAM("SetAppScriptHooks.showPauseUI", "app", g_hooks.showPauseUI != nullptr);
YX_SEAM("SetAppScriptHooks.beginLoadingScreen", "app", g_hooks.beginLoadingScreen != nullptr);
YX_SEAM("SetAppScriptHooks.requestRulesQuit", "app", g_hooks.requestRulesQuit != nullptr);
YX_SEAM("SetAppScriptHooks.markSessionQuit", "app", g_hooks.markSessionQuit != nullptr);

TextureRef AppLoadingTexture() { return g_loadingTexture; }

// The string is the name scripts call and need not match the C++ name: frontend.startGame runs
// StartGame. The namespace does not tell the source either, as frontend.IsMatchmakingActive reads
// the configuration through ConfigSwitch.
YX_SCRIPT_FUNCTION(app, "DoQuitToMenu", DoQuitToMenu)
YX_SCRIPT_FUNCTION(app, "DoTogglePause", DoTogglePause)
YX_SCRIPT_FUNCTION(app, "LockSimToFramerate", LockSimToFramerate)
YX_SCRIPT_FUNCTION(app, "UnlockSimFromFramerate", UnlockSimFromFramerate)
YX_SCRIPT_FUNCTION(app, "ShowPauseUI", ShowPauseUI)
YX_SCRIPT_FUNCTION(app, "QuitToMenu", QuitToMenu)
YX_SCRIPT_FUNCTION(app, "SetLoadingTexture", SetLoadingTexture)
YX_SCRIPT_FUNCTION(app, "ShowLoadingScreen", ShowLoadingScreen)
YX_SCRIPT_FUNCTION(app, "EnableMusicFade", EnableMusicFade)
YX_SCRIPT_FUNCTION(app, "StartMinimalLoadingScreen", StartMinimalLoadingScreen)
YX_SCRIPT_FUNCTION(app, "StopCustomLoadScreen", StopCustomLoadScreen)
YX_SCRIPT_FUNCTION(app, "StartCustomLoadingScreen", StartCustomLoadingScreen)

YX_SCRIPT_FUNCTION(debug, "PrerendersEnabled", ConfigSwitch<&AppConfig::enablePrerenders>)
YX_SCRIPT_FUNCTION(debug, "EnablePrerenders", EnablePrerenders)
YX_SCRIPT_FUNCTION(debug, "InDemoMode", ConfigSwitch<&AppConfig::demoMode>)
YX_SCRIPT_FUNCTION(debug, "InConferenceDemoMode", ConfigSwitch<&AppConfig::conferenceDemoMode>)
YX_SCRIPT_FUNCTION(debug, "GetNetPlayerCount", GetNetPlayerCount)

YX_SCRIPT_FUNCTION(frontend, "GetBuildName", GetBuildName)
YX_SCRIPT_FUNCTION(frontend, "GetBuildDate", GetBuildDate)
YX_SCRIPT_FUNCTION(frontend, "StartMusic", CallFrontEnd<&FrontEnd::StartMusic>)
YX_SCRIPT_FUNCTION(frontend, "startGame", StartGame)
YX_SCRIPT_FUNCTION(frontend, "CreateBoat", CallFrontEnd<&FrontEnd::CreateBoat>)
YX_SCRIPT_FUNCTION(frontend, "IsMatchmakingActive", ConfigSwitch<&AppConfig::matchmakingActive>)
YX_SCRIPT_FUNCTION(frontend, "LockController", CallFrontEnd<&FrontEnd::LockController>)
YX_SCRIPT_FUNCTION(frontend, "IsControllerSignedIn", IsControllerSignedIn)
YX_SCRIPT_FUNCTION(frontend, "ProfileChosen", FrontEndFlag<&FrontEnd::ProfileChosen>)
YX_SCRIPT_FUNCTION(frontend, "DeviceChosen", FrontEndFlag<&FrontEnd::DeviceChosen>)
YX_SCRIPT_FUNCTION(frontend, "SaveFileOK", FrontEndFlag<&FrontEnd::SaveFileOk>)

}  // namespace Yx
