// The display and option script functions against a headless graphics
// manager, a scene graph and an options record standing for the session
// manager's profile.
#include "app/display_bindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/debug_console.h"
#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "profile/data/game_options.h"
#include "render/device/graphics_manager.h"
#include "render/scene/scene_graph.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The options source installed in SetUp is a lambda without captures, so it reaches the fixture's
// record through this pointer, which is set before the source is installed.
GameOptions* g_options = nullptr;

class DisplayBindingsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(state.Create());
        ASSERT_TRUE(OpenGameLibraries(state.L()));
        g_options = &options;
        // The source is global. The one it replaces is kept and put back in TearDown, before the
        // options record it leads to is destroyed with the fixture.
        m_previous = SetSessionOptionsSource([] { return g_options; });
    }
    void TearDown() override {
        SetSessionOptionsSource(m_previous);
        GraphicsManager::Destroy();
    }
    void MakeDevice(int32_t width, int32_t height, uint32_t flags = 0) {
        // Lets a test make several devices in turn, as the aspect ratio test does for every
        // resolution. A failing ASSERT below leaves only this helper, not the calling test.
        GraphicsManager::Destroy();
        ASSERT_NE(GraphicsManager::Create(width, height, flags, nullptr), nullptr);
    }
    // The chunk's results as text, joined by ",": nil, booleans and numbers.
    std::string Run(const char* chunk) {
        lua_State* L = state.L();
        // The results are counted from this height, so no result at all gives "" while a returned
        // nil gives "nil". The cases rely on that difference to tell a refused call from an empty
        // value. Dropping back to it at the end keeps one chunk's results out of the next.
        const int base = lua_gettop(L);
        EXPECT_EQ(luaL_loadstring(L, chunk), 0) << chunk;
        EXPECT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << chunk << ": " << lua_tostring(L, -1);
        std::string out;
        for (int i = base + 1; i <= lua_gettop(L); ++i) {
            if (!out.empty())
                out += ",";
            if (lua_isboolean(L, i))
                out += lua_toboolean(L, i) ? "true" : "false";
            else if (lua_isnil(L, i))
                out += "nil";
            else
                out += lua_tostring(L, i);
        }
        lua_settop(L, base);
        return out;
    }

    ScriptState state;
    GameOptions options;
    SceneGraph scene{RenderSettings()};

private:
    SessionOptionsSource m_previous = nullptr;
};

TEST_F(DisplayBindingsTest, ArgumentRulesAndScales) {
    // The cases share one options record and run in order, so a value set by one is still there
    // for the next: high mips go on with 1 and off again with nil. Fractions are cut towards zero,
    // 3.9 to 3 and -2.7 to -2. A setter called with two arguments changes nothing, so the texture
    // resolution stays at 2.
    const struct {
        const char* chunk;
        const char* result;
    } cases[] = {
        {"app.SetDetailCullingScale(5) return app.GetHighMips()", "false"},
        {"app.SetShadowScale(-1, 2)", ""},  // exactly one or nothing
        {"app.SetHighMips(1) return app.GetHighMips()", "true"},
        {"return app.GetHighMips(1)", ""},  // no arguments: nothing back
        {"app.SetHighMips(nil) return app.GetHighMips()", "false"},
        {"app.SetAntiAliasing(3.9) return app.GetAntiAliasing()", "3"},
        {"app.SetAntiAliasing(-2.7) return app.GetAntiAliasing()", "-2"},
        {"app.SetTextureResolution(1, 1) return app.GetTextureResolution()", "2"},
        {"app.SetParticleQuality(0) return app.GetParticleQuality('ignored')", "0"},
        {"app.SetShadowQuality(4) return app.GetShadowQuality()", "4"},
        {"app.SetCurrentSSAO(false) return app.GetCurrentSSAO()", "false"},
        {"app.SetCurrentBloom(0) return app.GetCurrentBloom()", "true"},  // 0 is true in scripts
        {"return app.GetCurrentFXAA(1)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.chunk), c.result) << c.chunk;
    // Both values are out of range and are clamped: 5 becomes 2, and -1 becomes 0.
    Run("app.SetDetailCullingScale(5) app.SetShadowScale(-1)");
    EXPECT_EQ(scene.Options().DetailCullingScale(), 2.0f);
    EXPECT_EQ(scene.Options().ShadowScale(), 0.0f);
    // 0/0 is not a number and 1/0 is infinite. Neither is clamped like the values above; the
    // scales keep what they had.
    Run("app.SetShadowScale(0/0) app.SetDetailCullingScale(1/0)");  // refused
    EXPECT_EQ(scene.Options().DetailCullingScale(), 2.0f);
    EXPECT_EQ(scene.Options().ShadowScale(), 0.0f);
    // One toggle turns world rendering off and the debug mips on, while two toggles bring the 2D
    // drawing back to where it was.
    Run("app.ToggleWorldRendering() app.Toggle2D() app.Toggle2D() app.ToggleDebugHighMips()");
    EXPECT_EQ(scene.Options().worldRendering, 0);
    EXPECT_EQ(scene.Options().render2D, 1);
    EXPECT_EQ(scene.Options().debugHighMips, 1);
}

TEST_F(DisplayBindingsTest, GammaAndPerVisualTypeOptions) {
    Run("profile.SetGamma(0.75)");
    // One call writes both places: the profile's record, which keeps the choice, and the scene's
    // options, which the renderer works with.
    EXPECT_EQ(options.brightness, 0.75f);
    EXPECT_EQ(scene.Options().gamma, 0.75f);
    Run("profile.SetGamma(0/0) profile.SetGamma(1, 2)");  // not a number, two arguments: ignored
    EXPECT_EQ(scene.Options().gamma, 0.75f);

    // 14 is the highest type accepted. Without its second argument SetMeshLODForType leaves the
    // type's flag at 1.
    Run("game.SetCullingScaleForType(14, 0.5) game.SetMeshLODForType(1, false) game.SetMeshLODForType(2)");
    EXPECT_EQ(scene.Options().cullingScales[14], 0.5f);
    EXPECT_EQ(scene.Options().meshLODs[1], 0);
    EXPECT_EQ(scene.Options().meshLODs[2], 1);
    // Types outside 0..14 (kVT_Invalid among them) are refused with a log line.
    test::TraceCapture trace(true);
    // A copy from before the refused calls; comparing the whole arrays also finds a write that
    // landed in another type's slot.
    const RenderOptions before = scene.Options();
    // 1e10 does not fit into 32 bits, so it has to be refused too and must not turn into some
    // valid type on conversion. With 15 and -1 that makes the three errors.
    Run("game.SetCullingScaleForType(15, 3) game.SetCullingScaleForType(-1, 3) game.SetMeshLODForType(1e10, false)");
    EXPECT_EQ(trace.ErrorCount(), 3);
    EXPECT_EQ(std::memcmp(before.cullingScales, scene.Options().cullingScales, sizeof(before.cullingScales)), 0);
    EXPECT_EQ(std::memcmp(before.meshLODs, scene.Options().meshLODs, sizeof(before.meshLODs)), 0);
}

TEST_F(DisplayBindingsTest, WithoutSessionManagerSettersDoNothing) {
    // With no source the getters answer with defaults and the setters have nothing to write to, so
    // the fixture's record stays as it was made. TearDown still restores the source saved in
    // SetUp.
    SetSessionOptionsSource(nullptr);
    EXPECT_EQ(Run("app.SetShadowQuality(0) app.SetCurrentSSAO(false) return app.GetShadowQuality(), "
                  "app.GetCurrentSSAO(), app.GetCurrentVSync()"),
              "2,true,true");
    EXPECT_EQ(options.shadowQuality, 2);
    EXPECT_TRUE(options.ssao);
}

TEST_F(DisplayBindingsTest, AspectRatios) {
    // The narrow HUD is not the opposite of widescreen: 1680/1050 = 1.6 is both wide and narrow,
    // 1024/768 = 1.33 is neither. NarrowHUD answers with a number, IsWidescreen with a boolean.
    const struct {
        int32_t width;
        int32_t height;
        const char* narrow;
        const char* wide;
    } cases[] = {
        {1680, 1050, "1", "true"},  // 16:10
        {1280, 720, "0", "true"},
        {1024, 768, "0", "false"},
        {1280, 1024, "1", "false"},
    };
    for (const auto& c : cases) {
        MakeDevice(c.width, c.height);
        EXPECT_EQ(Run("return app.NarrowHUD()"), c.narrow) << c.width << "x" << c.height;
        EXPECT_EQ(Run("return app.IsWidescreen()"), c.wide) << c.width << "x" << c.height;
    }
    EXPECT_EQ(Run("return app.NarrowHUD(1)"), "");
}

TEST_F(DisplayBindingsTest, VideoModesAndTheDevice) {
    MakeDevice(1280, 720, kDisplayFullscreen);
    GraphicsManager* graphics = GraphicsManager::Get();
    EXPECT_EQ(Run("return app.NumVideoModes(), app.GetCurrentVideoMode(), app.GetVideoModeDefault()"), "1,0,0");
    EXPECT_EQ(Run("return app.GetVideoModes()"), "1280 x 720");
    // Zeroed so that the 1280, 720 and 60 checked below can only come from SetVideoMode(0).
    options.xres = options.yres = options.hz = 0;
    EXPECT_EQ(Run("app.SetVideoMode(4) return app.IsPendingVideoModeChange()"), "false");  // no such mode
    EXPECT_EQ(Run("app.SetVideoMode(0) return app.IsPendingVideoModeChange()"), "true");
    EXPECT_EQ(options.xres, 1280);
    EXPECT_EQ(options.yres, 720);
    EXPECT_EQ(options.hz, 60);
    EXPECT_EQ(graphics->BackBufferWidth(), 1280);  // the frame loop changes it later
    int taken = -1;
    // Taking the request also clears it, so the frame loop acts on a mode change once.
    EXPECT_TRUE(graphics->TakePendingVideoMode(taken));
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(Run("return app.IsPendingVideoModeChange()"), "false");

    // The current state asks for nothing; the other state asks for a toggle.
    bool fullscreen = false;
    Run("app.SetFullScreen(true)");
    EXPECT_FALSE(graphics->TakeFullscreenToggle(fullscreen));
    EXPECT_EQ(Run("return app.GetFullScreen(), app.GetWindowedMode()"), "true,0");
    Run("app.SetFullScreen(false)");
    EXPECT_TRUE(graphics->TakeFullscreenToggle(fullscreen));
    EXPECT_FALSE(fullscreen);

    // Unlike the video mode, VSync is not left pending: the profile's record and the device's
    // flags both change within the call.
    Run("app.SetCurrentVSync(true)");
    EXPECT_TRUE(options.vsync);
    EXPECT_TRUE((graphics->DisplayFlags() & kDisplayVSync) != 0);
    Run("app.SetCurrentVSync(false)");
    EXPECT_FALSE(options.vsync);
    EXPECT_FALSE((graphics->DisplayFlags() & kDisplayVSync) != 0);
}

TEST_F(DisplayBindingsTest, GammaPrintsOnTheConsoleAndFadesHeadBothWays) {
    // The gamma functions print on the current console, so one has to exist before they run; no
    // call here hands it to them.
    DebugConsole console(state.L());
    Run("app.IncreaseDisplayGamma() app.IncreaseDisplayGamma() app.IncreaseDisplayGamma()");
    const Array<ConsoleLine> lines = console.Lines();
    ASSERT_EQ(lines.Count(), 3u);
    // Each step is 0.1, as the decrease to 2.40 shows, so the three increases started from 2.20.
    EXPECT_STREQ(lines[2].text.CStr(), "Display Gamma: 2.50");
    Run("app.DecreaseDisplayGamma()");
    EXPECT_STREQ(console.Lines()[3].text.CStr(), "Display Gamma: 2.40");

    Run("app.FadeToBlack()");
    EXPECT_EQ(scene.Settings().fadeRate, 2.0f);
    // At a rate of 2 per second black is reached after half a second; the full second would give
    // 2, and the level stops at 1.
    scene.AdvanceFade(1.0f);
    EXPECT_EQ(scene.Settings().fadeLevel, 1.0f);
    Run("app.FadeToScene()");
    EXPECT_EQ(scene.Settings().fadeRate, -0.8f);
    scene.AdvanceFade(0.05f);  // fully black: waits first
    EXPECT_EQ(scene.Settings().fadeLevel, 1.0f);
    // This step fades for its whole length: 1 - 0.8 * 0.5 = 0.6. The comparison allows for
    // rounding.
    scene.AdvanceFade(0.5f);
    EXPECT_NEAR(scene.Settings().fadeLevel, 0.6f, 1e-6f);
    Run("app.FadeToScene()");  // not fully black: no wait
    EXPECT_EQ(scene.Settings().fadeDelay, 0.0f);
}

}  // namespace
}  // namespace Yx
