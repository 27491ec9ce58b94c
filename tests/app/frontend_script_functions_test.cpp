/*
 * Runs short Lua chunks against the functions that scripts use to reach the application and its
 * front end, and checks both the chunk's answer and the effect on the program. The fixture gives
 * each test a fresh script state and installs recording functions as the application's hooks. The
 * recorders are free functions, so they write to file-level variables, which the set-up clears
 * before each test. The later tests work on real objects instead: a scene graph, a loading monitor
 * and the front end that registers its own namespace.
 */
#include "app/frontend_script_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/frontend.h"
#include "app/game_app.h"
#include "app/loading_monitor.h"
#include "app/stub_game_session.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_state.h"
#include "render/scene/scene_graph.h"

namespace Yx {
namespace {

std::vector<int> g_loadingScreens;  // 1 shown with tip, 0 without
int g_pauseToggles = 0;
void RecordLoadingScreen(bool show) { g_loadingScreens.push_back(show ? 1 : 0); }
void RecordPauseToggle() { ++g_pauseToggles; }
// One list for the three kinds of quit, so that a test can check their order as well as their
// number.
std::vector<std::string> g_quits;
void RecordRulesQuit() { g_quits.push_back("rules"); }
void RecordQuitMark(GameSession&) { g_quits.push_back("mark"); }

// A session whose quit is heard.
class QuitRecordingSession : public test::StubGameSession {
public:
    // Does not call the stub's own Quit, so the session's quitting flag stays clear and a test can
    // tell a recorded quit from a carried-out one.
    void Quit() override { g_quits.push_back("session"); }
};

// A game script state with the front end's namespace; Run answers the
// chunk's one result as text ("nil" for none, "true"/"false" for booleans).
class FrontEndScriptFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_state.Create());
        ASSERT_TRUE(OpenGameLibraries(m_state.L()));
        // Registered by hand because no front end exists yet; the tests can then call the
        // functions both with and without one.
        ASSERT_TRUE(ScriptHost::RegisterNamespace(m_state.L(), g_scriptFunctions_frontend));
        g_loadingScreens.clear();
        g_pauseToggles = 0;
        AppScriptHooks hooks;
        hooks.beginLoadingScreen = &RecordLoadingScreen;
        hooks.togglePause = &RecordPauseToggle;
        hooks.requestRulesQuit = &RecordRulesQuit;
        hooks.markSessionQuit = &RecordQuitMark;
        g_quits.clear();
        // The hooks are shared by the whole process, so the ones found here are kept for TearDown
        // to put back.
        m_previous = SetAppScriptHooks(hooks);
    }
    void TearDown() override {
        SetAppScriptHooks(m_previous);
        FrontEnd::Destroy();
    }
    std::string Run(const char* chunk) {
        lua_State* L = m_state.L();
        // Drops the previous chunk's result, so that index -1 below belongs to this chunk.
        lua_settop(L, 0);
        EXPECT_EQ(luaL_loadstring(L, chunk), 0) << chunk;
        // Asks for exactly one result. Lua fills in nil when the chunk returns nothing, so a
        // refused call and a returned nil both read "nil".
        EXPECT_EQ(m_state.PCall(0, 1), 0) << chunk;
        // Booleans are handled first because lua_tostring gives null for them, which would read as
        // "nil". Numbers do convert, so a count of 2 comes back as "2".
        if (lua_isboolean(L, -1))
            return lua_toboolean(L, -1) ? "true" : "false";
        const char* text = lua_tostring(L, -1);
        return text != nullptr ? text : "nil";
    }

    ScriptState m_state;
    AppScriptHooks m_previous;
};

TEST_F(FrontEndScriptFunctions, WrongArgumentCountsDoNothingAndReturnNothing) {
    struct Case {
        const char* chunk;
        const char* result;
    };
    // The expected text separates two outcomes: "nil" means the call was refused for its
    // arguments, "false" that the function ran and answered no. startGame shows both, with one
    // argument and with none.
    const Case cases[] = {
        {"return frontend.GetBuildName(1, 2)", "Build 11"},  // any arguments
        {"return frontend.GetBuildDate()", "2015-06-03"},
        {"return frontend.IsControllerSignedIn('x')", "true"},
        {"return frontend.startGame(1)", "nil"},
        {"return frontend.startGame()", "false"},  // no front end
        {"return frontend.ProfileChosen()", "false"},
        {"return frontend.SaveFileOK(1)", "false"},
        {"return debug.InDemoMode(1)", "nil"},
        {"return debug.GetNetPlayerCount()", "2"},
        {"return frontend.IsMatchmakingActive()", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.chunk), c.result) << c.chunk;

    // Made only after the loop, whose answers depend on there being no front end. SaveFileOK now
    // turns from "false" to "true".
    FrontEnd::Create(nullptr, nullptr);
    EXPECT_EQ(Run("return frontend.SaveFileOK()"), "true");
}

TEST_F(FrontEndScriptFunctions, ShowLoadingScreenTakesAnOptionalFlagThatDefaultsToTrue) {
    Run("app.ShowLoadingScreen()");
    Run("app.ShowLoadingScreen(nil)");
    Run("app.ShowLoadingScreen(false)");
    Run("app.ShowLoadingScreen(true, 1)");  // refused
    // Three entries for four calls: the refused one leaves no trace, and an explicit nil counts as
    // a missing flag, not as false.
    EXPECT_EQ(g_loadingScreens, (std::vector<int>{1, 1, 0}));
    Run("app.DoTogglePause()");
    Run("app.DoTogglePause(1)");
    EXPECT_EQ(g_pauseToggles, 1);
}

TEST_F(FrontEndScriptFunctions, QuittingToTheMenuNeedsASessionAndItsRulesForTheRulesQuit) {
    Run("app.QuitToMenu()");
    Run("app.DoQuitToMenu()");
    EXPECT_TRUE(g_quits.empty());  // no session
    QuitRecordingSession session;
    GameSession* previous = SetCurrentGameSession(&session);
    Run("app.DoQuitToMenu()");  // no rules
    Run("app.QuitToMenu()");    // no gateway: quit, then the quit mark
    session.SetRunsGame(true);
    Run("app.DoQuitToMenu()");
    Run("app.DoQuitToMenu(1)");  // refused
    // The session is a local object, so the current-session pointer must leave it before the test
    // returns.
    SetCurrentGameSession(previous);
    EXPECT_EQ(g_quits, (std::vector<std::string>{"session", "mark", "rules"}));
    EXPECT_FALSE(session.IsQuitting() || session.QuitRequested());  // the hooks took them
}

TEST_F(FrontEndScriptFunctions, QuitToMenuWithoutHooksQuitsAndMarksTheSession) {
    // Removes the fixture's recorders, so the same script call now has to act on the session
    // itself; TearDown still restores the earlier hooks.
    SetAppScriptHooks(AppScriptHooks());
    test::StubGameSession session;
    GameSession* previous = SetCurrentGameSession(&session);
    Run("app.QuitToMenu()");
    SetCurrentGameSession(previous);
    EXPECT_TRUE(session.IsQuitting());
    EXPECT_TRUE(session.QuitRequested());
}

TEST_F(FrontEndScriptFunctions, EnablePrerendersChangesTheLiveSwitch) {
    EXPECT_EQ(Run("return debug.PrerendersEnabled()"), "true");
    Run("debug.EnablePrerenders(false)");
    EXPECT_EQ(Run("return debug.PrerendersEnabled()"), "false");
    Run("debug.EnablePrerenders(true)");
    EXPECT_EQ(Run("return debug.PrerendersEnabled()"), "true");
}

// Records how long a frame would wait for the render thread.
class WaitingApp : public GameApp {
public:
    explicit WaitingApp(SceneGraph* scene) { m_scene = scene; }
    // The scene belongs to the test, so the pointer is cleared before the base class destructor
    // runs.
    ~WaitingApp() override { m_scene = nullptr; }
    using GameApp::BuildFrame;
    int32_t budget = -1;

protected:
    bool WaitForRenderThread(int32_t budgetMs) override {
        budget = budgetMs;
        return false;
    }
};

TEST_F(FrontEndScriptFunctions, LockingToTheFrameRateStopsDroppingLateFrames) {
    RenderSettings settings;
    SceneGraph scene(settings);
    WaitingApp app(&scene);
    ASSERT_TRUE(scene.DiscardsLateFrames());
    Run("app.LockSimToFramerate()");
    EXPECT_FALSE(scene.DiscardsLateFrames());
    app.BuildFrame();
    EXPECT_EQ(app.budget, INT32_MAX);      // waits for the render thread
    Run("app.UnlockSimFromFramerate(1)");  // refused
    EXPECT_FALSE(scene.DiscardsLateFrames());
    Run("app.UnlockSimFromFramerate()");
    EXPECT_TRUE(scene.DiscardsLateFrames());
    app.BuildFrame();
    // The budget still holds INT32_MAX from the locked frame, so this passes only if the second
    // BuildFrame asked again with a short wait.
    EXPECT_LE(app.budget, 30);  // a late frame is dropped
}

TEST_F(FrontEndScriptFunctions, TheLoadingScreenFunctionsDriveTheMonitor) {
    LoadingMonitor::Hooks hooks;
    // Without its thread the monitor changes state only through the calls made here, so the checks
    // do not depend on timing.
    hooks.startThread = false;
    LoadingMonitor* monitor = LoadingMonitor::Create(hooks);
    monitor->Activate();
    Run("app.StartMinimalLoadingScreen(false, 1)");  // refused
    EXPECT_EQ(monitor->RequestedState(), kLoadingNone);
    Run("app.StartMinimalLoadingScreen()");
    EXPECT_EQ(monitor->RequestedState(), kLoadingScreen);
    // Without a movie resource of that name nothing starts.
    Run("app.StartCustomLoadingScreen('UI/Flash/Loading/Custom')");
    EXPECT_EQ(monitor->RequestedState(), kLoadingScreen);
    // The fixture's TearDown removes the front end but not the monitor, so the test does it.
    LoadingMonitor::Destroy();

    // An empty name stores no texture.
    Run("app.SetLoadingTexture({'Resource', ''})");
    EXPECT_FALSE(AppLoadingTexture().IsValid());
}

TEST_F(FrontEndScriptFunctions, CreatingTheFrontEndRegistersItsNamespace) {
    // A second state is needed because the fixture's already has the namespace, and finding
    // CreateBoat there would prove nothing about Create.
    ScriptState state;
    ASSERT_TRUE(state.Create());
    ASSERT_TRUE(OpenGameLibraries(state.L()));
    FrontEnd::Create(state.L(), nullptr);
    lua_getglobal(state.L(), "frontend");
    lua_getfield(state.L(), -1, "CreateBoat");
    EXPECT_TRUE(lua_isfunction(state.L(), -1));
    // Must come before the next Create, which would otherwise return the existing front end
    // instead of trying to register again.
    FrontEnd::Destroy();

    // A global of that name that is no table is reported, not overwritten,
    // and no front end is made: the application's start-up ends.
    ScriptState other;
    ASSERT_TRUE(other.Create());
    lua_pushnumber(other.L(), 3);
    lua_setglobal(other.L(), "frontend");
    EXPECT_EQ(FrontEnd::Create(other.L(), nullptr), nullptr);
    EXPECT_EQ(FrontEnd::Get(), nullptr);
    lua_getglobal(other.L(), "frontend");
    EXPECT_EQ(lua_tonumber(other.L(), -1), 3.0);
}

}  // namespace
}  // namespace Yx
