// The sample dialog and loading screen drawn through the whole Flash path on
// the GL backend (headless; skipped where the machine has no GL): the movie
// description of data/UI, its view displayed into the recording renderer,
// the snapshot handed to the scene graph in a frame without a world, the
// render thread drawing the frame's interface (the replay on the kit's
// renderer over the device), the presented back buffer read back there. Checked by probes that need no reference (the panel's
// colour, the background where nothing is drawn, ink inside the title's
// box and none outside the panel) and against reference pictures. The
// fields' "*CODE" texts show the sample's English lines, as in the game. A
// missing reference is written only when YX_WRITE_REFERENCE_PICTURES is
// set, to be looked at by a person before it is committed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/flash/gfx_playback_renderer.h"
#include "platform/flash/glyph_cache.h"
#include "platform/flash/kit_fonts.h"
#include "platform/flash/kit_opener_double.h"
#include "platform/flash/loader.h"
#include "platform/flash/movie_view.h"
#include "platform/gfx/gl_test_support.h"
#include "platform/gfx/text_test_support.h"
#include "render/device/font_manager.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/scene/scene_frame.h"
#include "render/scene/scene_graph.h"
#include "ui/flash/flash_memory.h"
#include "ui/flash/flash_recording_renderer.h"
#include "ui/flash/flash_render_snapshot.h"

namespace Yx {
namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;

std::string DataFile(const std::string& path) {
    std::ifstream in(std::string(YX_UI_TEST_DIR) + "/../../data/UI/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample's English lines by "*CODE", as the game's translator gives
// them to the fields.
class EnglishLines final : public flashkit::Translator {
public:
    EnglishLines() {
        const std::string table = DataFile("../StringTable/enUS/Vantor.STbl");
        const std::regex line(R"re(([A-Z]{4}[0-9]{3}TEXT) = \{ Text = "([^"]*)")re");
        for (std::sregex_iterator it(table.begin(), table.end(), line), end; it != end; ++it) {
            std::string text = (*it)[2].str();
            for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at))
                text.replace(at, 2, "\n");
            const std::string code = "*" + (*it)[1].str();
            m_lines[std::u16string(code.begin(), code.end())] = text;
        }
    }
    bool Translate(std::u16string_view key, flashkit::TranslationResult& result) override {
        const auto found = m_lines.find(std::u16string(key));
        return found != m_lines.end() && result.SetUtf8(found->second);
    }

private:
    std::map<std::u16string, std::string> m_lines;
};

// The GL device with the graphics manager and its font atlas, the kit with
// the recording renderer over the device's playback renderer, the sample
// fonts and a glyph cache.
class FlashPictures {
public:
    FlashPictures() {
        device = gfx::test::MakeGlDevice(kWidth, kHeight);
        if (device == nullptr)
            return;
        int32_t width = int32_t(kWidth), height = int32_t(kHeight);
        GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, device.get());
        EXPECT_TRUE(GraphicsManager::Get()->CreateFontManager(gfx::test::ReadBakedAtlas()));
        flashkit::Startup(&TheFlashKitAllocators().main, &TheFlashKitAllocators().debug);
        playback = flashkit::Ref<flashkit::GfxPlaybackRenderer>::Adopt(flashkit::GfxPlaybackRenderer::Create(*device));
        EXPECT_TRUE(playback);
        recording = FlashRecordingRenderer::Create(playback.Get());
        config = flashkit::Ref<flashkit::RenderConfig>::Adopt(
            new flashkit::RenderConfig(recording, flashkit::kRenderCacheShapes));
        glyphs = flashkit::Ref<flashkit::GlyphCache>::Adopt(
            flashkit::GlyphCache::Create(*GraphicsManager::Get()->Fonts()->Atlas(), *recording));
        EXPECT_TRUE(glyphs);
        loader = new flashkit::Loader(opener);
        loader->SetRenderConfig(config.Get());
        fontMap = new flashkit::FontMap;
        fontLib = new flashkit::FontLib;
        loader->SetFontMap(fontMap);
        loader->SetFontLib(fontLib);
        loader->SetGlyphCache(glyphs.Get());
        loader->SetTranslator(&lines);
        opener.Add("Fonts.gfx", DataFile("Fonts/EnglishFonts.gfx"));
        // The key icons the dialog's buttons import, under the game's name.
        opener.Add("Data/UI/PC_Keys/Opt/PC_Keys.gfx", DataFile("Movies/PC_Keys.gfx"));
        fonts = flashkit::Ref<flashkit::MovieDef>::Adopt(loader->CreateMovie("Fonts.gfx"));
        EXPECT_TRUE(fonts);
        fontLib->AddFontsFrom(fonts.Get());
        fontMap->Add("$Menu", "Trade Gothic LT Std Extended", flashkit::kFontNormal, 1.0f);
        scene = std::make_unique<SceneGraph>(RenderSettings());
        scene->SetFrameDrawnObserver(&FlashPictures::FrameDrawn, this);
        EXPECT_TRUE(scene->StartRenderThread());
    }
    ~FlashPictures() {
        if (device == nullptr)
            return;
        scene->StopRenderThread();
        scene.reset();
        shown.clear();
        view.Reset();
        delete loader;
        fonts.Reset();
        delete fontLib;
        delete fontMap;
        glyphs.Reset();
        config.Reset();
        recording->Shutdown();
        recording->Release();
        playback.Reset();
        EXPECT_EQ(device->TotalCounters().Errors(), 0u);
        GraphicsManager::Destroy();
        gfx::test::DestroyExpectingNoLeaks(device);
        EXPECT_EQ(flashkit::Shutdown(), 0);
    }

    // The movie's view, shown over the whole back buffer, alone or over
    // the views shown before it.
    bool Show(const char* movie, bool over = false) {
        opener.Add(movie, DataFile(std::string("Movies/") + movie));
        flashkit::Ref<flashkit::MovieDef> def = flashkit::Ref<flashkit::MovieDef>::Adopt(loader->CreateMovie(movie));
        view = flashkit::Ref<flashkit::MovieView>::Adopt(def ? def->CreateView() : nullptr);
        if (!over)
            shown.clear();
        if (!view)
            return false;
        flashkit::Viewport viewport;
        viewport.bufferWidth = viewport.width = int32_t(kWidth);
        viewport.bufferHeight = viewport.height = int32_t(kHeight);
        view->SetViewport(viewport);
        shown.push_back(view);
        return true;
    }
    // Displays the view into a snapshot, hands it to the scene graph in a
    // frame that draws no world and waits for the render thread to present
    // it; the picture is read back there, after the frame.
    gfx::RgbaImage Draw() {
        recording->BeginFrame();
        for (const flashkit::Ref<flashkit::MovieView>& each : shown)
            each->Display();
        recording->EndFrame();
        std::unique_lock<std::mutex> lock(m_lock);
        const uint32_t before = m_presented;
        lock.unlock();
        scene->BeginFrame();
        scene->BuildFrame(nullptr);
        scene->CurrentFrame().SetFlashSnapshot(recording->CaptureSnapshot());
        scene->SubmitFrame();
        lock.lock();
        EXPECT_TRUE(m_drawn.wait_for(lock, std::chrono::seconds(60), [&] { return m_presented > before; }));
        return std::move(m_picture);
    }

    std::unique_ptr<gfx::ValidatingDevice> device;
    flashkit::Ref<flashkit::GfxPlaybackRenderer> playback;
    FlashRecordingRenderer* recording = nullptr;
    flashkit::Ref<flashkit::RenderConfig> config;
    flashkit::Ref<flashkit::GlyphCache> glyphs;
    test::MemoryKitOpener opener;
    EnglishLines lines;
    flashkit::FontMap* fontMap = nullptr;
    flashkit::FontLib* fontLib = nullptr;
    flashkit::Loader* loader = nullptr;
    flashkit::Ref<flashkit::MovieDef> fonts;
    flashkit::Ref<flashkit::MovieView> view;
    std::vector<flashkit::Ref<flashkit::MovieView>> shown;
    std::unique_ptr<SceneGraph> scene;

private:
    // Render thread, after each frame: the presented back buffer.
    static void FrameDrawn(const SceneFrame& frame, bool presented, void* context) {
        auto& self = *static_cast<FlashPictures*>(context);
        if (!presented)
            return;
        EXPECT_NE(frame.stages & SceneFrame::kStage_DrawInterface, 0u);
        gfx::RgbaImage image;
        gfx::test::Ref<gfx::Surface> backBuffer;
        EXPECT_EQ(self.device->GetBackBuffer(backBuffer.Out()), gfx::Result::kOk);
        EXPECT_EQ(self.device->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
        std::lock_guard<std::mutex> lock(self.m_lock);
        self.m_picture = std::move(image);
        ++self.m_presented;
        self.m_drawn.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_drawn;
    uint32_t m_presented = 0;
    gfx::RgbaImage m_picture;
};

// Pixels of a rectangle (back-buffer pixels, right and bottom exclusive)
// whose red channel is above level.
uint32_t Ink(const gfx::RgbaImage& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t level) {
    uint32_t count = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            count += image.Pixel(x, y).r > level;
    return count;
}

// Pixels of a rectangle whose red channel is below level.
uint32_t Dark(const gfx::RgbaImage& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t level) {
    const uint32_t pixels = (x1 - x0) * (y1 - y0);
    return pixels - Ink(image, x0, y0, x1, y1, uint8_t(level - 1));
}

void CompareWithReference(const gfx::RgbaImage& image, const char* name) {
    EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath(std::string("flash_") + name + ".png").c_str(), image));
    const std::string reference = std::string(YX_UI_TEST_DIR) + "/flash/pictures/" + name + ".png";
    if (!std::filesystem::exists(reference) && std::getenv("YX_WRITE_REFERENCE_PICTURES") != nullptr) {
        std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
        EXPECT_TRUE(gfx::WritePng(reference.c_str(), image));
        ADD_FAILURE() << "wrote " << reference << ": look at it before committing it";
        return;
    }
    gfx::RgbaImage expected;
    ASSERT_TRUE(gfx::ReadPng(reference.c_str(), expected)) << reference;
    EXPECT_LE(gfx::test::DifferingShare(image, expected, 8), 0.005);
}

TEST(FlashPictures, TheAlertBoxShowsItsPanelTitleAndBody) {
    FlashPictures kit;
    YX_GL_DEVICE_OR_SKIP(kit.device);
    ASSERT_TRUE(kit.Show("AlertBox.gfx"));
    flashkit::Value text;
    ASSERT_TRUE(text.SetStringUtf8("Leave the mission?"));
    ASSERT_TRUE(kit.view->SetVariable("g_sTitle", text));
    ASSERT_TRUE(text.SetStringUtf8("Your progress since the last checkpoint is lost when you leave."));
    ASSERT_TRUE(kit.view->SetVariable("g_sBody", text));
    const gfx::RgbaImage image = kit.Draw();
    ASSERT_EQ(image.Width(), kWidth);
    // The panel (stage 340, 210 to 940, 510: pixels 170, 105 to 470, 255),
    // opaque 0xFF202830, left of the body.
    EXPECT_TRUE(gfx::test::Near(image.Pixel(176, 200), {32, 40, 48, 255}, 3));
    EXPECT_TRUE(gfx::test::Near(image.Pixel(20, 20), {0, 0, 0, 255}, 0));
    // The title's box (stage 360, 226 to 920, 266): light ink; none outside
    // the panel.
    EXPECT_GT(Ink(image, 180, 113, 460, 133, 128), 40u);
    EXPECT_EQ(Ink(image, 0, 0, kWidth, 104, 0) + Ink(image, 0, 256, kWidth, kHeight, 0) +
                  Ink(image, 0, 104, 169, 256, 0) + Ink(image, 471, 104, kWidth, 256, 0),
              0u);
    // The body wraps onto a second line (rows 142 to 217).
    EXPECT_GT(Ink(image, 186, 142, 454, 154, 128), 20u);
    EXPECT_GT(Ink(image, 186, 154, 454, 166, 128), 20u);
    // The buttons: the imported key-cap image (stage 440, 456 to 540, 488
    // and 660, 456 to 760, 488), each with its key's name in dark ink.
    for (const uint32_t x : {221u, 331u}) {
        EXPECT_TRUE(gfx::test::Near(image.Pixel(x, 229), {216, 220, 224, 255}, 3)) << x;
        EXPECT_GT(Dark(image, x, 230, x + 48, 243, 128), 10u) << x;
    }
    CompareWithReference(image, "alert_box");
    // The next frame sends no glyphs again and draws the same picture.
    const gfx::RgbaImage again = kit.Draw();
    EXPECT_EQ(gfx::test::DifferingShare(image, again, 0), 0.0);
}

TEST(FlashPictures, TheLoadingScreenShowsItsBandAndTitle) {
    FlashPictures kit;
    YX_GL_DEVICE_OR_SKIP(kit.device);
    ASSERT_TRUE(kit.Show("Loading.gfx"));
    const gfx::RgbaImage image = kit.Draw();
    ASSERT_EQ(image.Width(), kWidth);
    EXPECT_TRUE(gfx::test::Near(image.Pixel(20, 20), {0, 0, 0, 255}, 0));
    // The band (stage y 600 to 680: rows 300 to 340), 0xC0101820 over black.
    EXPECT_TRUE(gfx::test::Near(image.Pixel(20, 320), {12, 18, 24, 255}, 3));
    // "Loading", right-aligned in stage 760, 616 to 1240, 664.
    EXPECT_GT(Ink(image, 440, 308, 620, 332, 128), 40u);
    EXPECT_EQ(Ink(image, 0, 308, 430, 332, 40), 0u);
    CompareWithReference(image, "loading");
}

// The mission HUD with half its health, an objective and the reticle, and
// the pause menu's panel and title; checked by probes at the widgets'
// places (the back buffer is half the stage).
TEST(FlashPictures, TheMissionHudAndThePauseMenuDrawTheirWidgets) {
    FlashPictures kit;
    YX_GL_DEVICE_OR_SKIP(kit.device);
    ASSERT_TRUE(kit.Show("HUD.gfx"));
    flashkit::Value text;
    ASSERT_TRUE(text.SetStringUtf8("Hold the line"));
    ASSERT_TRUE(kit.view->SetVariable("g_MissionObjective", text));
    ASSERT_TRUE(kit.view->SetVariable("g_CurrentHealth", flashkit::Value::Number(225.0)));
    ASSERT_TRUE(kit.view->SetVariable("g_MaxHealth", flashkit::Value::Number(450.0)));
    ASSERT_TRUE(kit.view->SetVariable("g_bShowReticle", flashkit::Value::Bool(true)));
    const gfx::RgbaImage hud = kit.Draw();
    ASSERT_EQ(hud.Width(), kWidth);
    // The health bar (stage 40 to 340, 620 to 640) at half the mech's
    // health is green to its middle, then the dark back shows.
    EXPECT_TRUE(gfx::test::Near(hud.Pixel(40, 315), {64, 192, 64, 255}, 3));
    EXPECT_TRUE(gfx::test::Near(hud.Pixel(150, 315), {24, 30, 36, 255}, 3));
    // The objective's box (stage 340 to 940, 8 to 40) and the health
    // number (stage 40, 648) have ink; the reticle is white.
    EXPECT_GT(Ink(hud, 170, 4, 470, 20, 128), 30u);
    EXPECT_GT(Ink(hud, 20, 324, 80, 340, 128), 5u);
    EXPECT_TRUE(gfx::test::Near(hud.Pixel(320, 180), {255, 255, 255, 255}, 3));

    ASSERT_TRUE(kit.Show("PauseMenu.gfx"));
    const gfx::RgbaImage menu = kit.Draw();
    // The panel (stage 380 to 900, 180 to 540), opaque 0xFF202830, with
    // the title's ink near its top and nothing outside it.
    EXPECT_TRUE(gfx::test::Near(menu.Pixel(214, 260), {32, 40, 48, 255}, 3));
    EXPECT_TRUE(gfx::test::Near(menu.Pixel(20, 20), {0, 0, 0, 255}, 0));
    EXPECT_GT(Ink(menu, 220, 100, 420, 120, 128), 20u);
    EXPECT_EQ(Ink(menu, 0, 0, kWidth, 89, 0) + Ink(menu, 0, 271, kWidth, kHeight, 0), 0u);
}

// The mech bay on a weapon slot: its item panel with the selected slot's
// number, and the slot markers repeated over the node arrays (a filled
// marker green, an empty or missing position's red ring over it).
TEST(FlashPictures, TheMechBayDrawsItsMarkersOverTheNodeArrays) {
    FlashPictures kit;
    YX_GL_DEVICE_OR_SKIP(kit.device);
    ASSERT_TRUE(kit.Show("MechBay.gfx"));
    const flashkit::Value xs[] = {flashkit::Value::Number(200), flashkit::Value::Number(400),
                                  flashkit::Value::Number(600)};
    const flashkit::Value ys[] = {flashkit::Value::Number(200), flashkit::Value::Number(300),
                                  flashkit::Value::Number(400)};
    const flashkit::Value status[] = {flashkit::Value::Number(0), flashkit::Value::Number(1),
                                      flashkit::Value::Number(2)};
    ASSERT_TRUE(kit.view->SetVariableArray("g_aNodeXs", 0, xs, 3));
    ASSERT_TRUE(kit.view->SetVariableArray("g_aNodeYs", 0, ys, 3));
    ASSERT_TRUE(kit.view->SetVariableArray("g_aNodeStatus", 0, status, 3));
    ASSERT_TRUE(kit.view->SetVariable("g_iSlot", flashkit::Value::Number(3)));
    flashkit::Value slotName;
    ASSERT_TRUE(slotName.SetStringUtf8("*MBAY004TEXT"));
    ASSERT_TRUE(kit.view->SetVariable("g_sSlotName", slotName));
    const gfx::RgbaImage image = kit.Draw();
    ASSERT_EQ(image.Width(), kWidth);
    // A filled marker (stage 194 to 206): green through.
    EXPECT_TRUE(gfx::test::Near(image.Pixel(100, 100), {64, 224, 96, 255}, 3));
    // Empty and missing positions: red inside, green at the rim.
    EXPECT_TRUE(gfx::test::Near(image.Pixel(200, 150), {224, 64, 64, 255}, 3));
    EXPECT_TRUE(gfx::test::Near(image.Pixel(197, 150), {64, 224, 96, 255}, 3));
    EXPECT_TRUE(gfx::test::Near(image.Pixel(300, 200), {224, 64, 64, 255}, 3));
    // Nothing between the markers.
    EXPECT_TRUE(gfx::test::Near(image.Pixel(150, 250), {0, 0, 0, 255}, 0));
    // The panel behind the selected slot's name (stage 32, 32 to 424, 252),
    // 0xF0101820 over black, and the name's ink in its box.
    EXPECT_TRUE(gfx::test::Near(image.Pixel(90, 58), {15, 23, 30, 255}, 3));
    EXPECT_GT(Ink(image, 20, 20, 80, 36, 128), 5u);
}

// The HUD's drawn parts follow what the HUD writes: the needle, a
// teammate and a marker on the compass strip (one stage unit a degree from
// x 460, straight ahead at 180), a square for each loaded weapon slot, with
// its ammunition and reload, and for each emplacement and headquarters still
// standing; an empty slot, a freed marker and a destroyed headquarters draw
// nothing.
TEST(FlashPictures, TheMissionHudDrawsItsNeedleMarkersAndSlots) {
    FlashPictures kit;
    YX_GL_DEVICE_OR_SKIP(kit.device);
    ASSERT_TRUE(kit.Show("HUD.gfx"));
    auto numbers = [&](const char* name, std::initializer_list<double> values) {
        std::vector<flashkit::Value> list;
        for (const double v : values)
            list.push_back(flashkit::Value::Number(v));
        ASSERT_TRUE(kit.view->SetVariableArray(name, 0, list.data(), uint32_t(list.size()))) << name;
    };
    ASSERT_TRUE(kit.view->SetVariable("g_TargetAngle", flashkit::Value::Number(180.0)));
    numbers("g_PeerAngleArray", {0.0, 90.0});
    numbers("g_EventTypeArray", {0.0, 2.0});
    numbers("g_EventAngleArray", {100.0, 270.0});
    numbers("g_LBIcons", {1.0, 0.0, 2.0});
    numbers("g_LBAmmo", {24.0, -1.0, -1.0});
    numbers("g_LBReload", {100.0, 100.0, 50.0});
    numbers("g_RTIcons", {3.0});
    numbers("g_ItemTypeArray", {1.0, 0.0, 0.0, 3.0});
    numbers("g_HQHealthArray", {100.0, 0.0, 50.0});
    const gfx::RgbaImage hud = kit.Draw();
    ASSERT_EQ(hud.Width(), kWidth);
    const gfx::Rgba8 black{0, 0, 0, 255};
    const struct {
        const char* what;
        uint32_t x, y;
        gfx::Rgba8 colour;
    } probes[] = {
        {"the needle ahead (stage 638-642, 58-80)", 320, 34, {240, 224, 160, 255}},
        {"the teammate at 90 (stage 545-555, 80-90)", 275, 42, {96, 160, 255, 255}},
        {"the marker at 270 (stage 725-735, 44-54)", 365, 24, {224, 64, 64, 255}},
        {"no freed marker at 100 (stage 555-565, 44-54)", 280, 24, black},
        {"the first left-shoulder slot (stage 40-72, 564-596)", 28, 290, {176, 184, 192, 255}},
        {"no second left-shoulder slot", 48, 290, black},
        {"the third left-shoulder slot", 68, 290, {176, 184, 192, 255}},
        {"the first right-trigger slot (stage 1208-1240, 520-552)", 612, 268, {176, 184, 192, 255}},
        {"the first emplacement (stage 566-594, 652-680)", 290, 333, {224, 192, 96, 255}},
        {"no second emplacement", 309, 333, black},
        {"the fourth emplacement (stage 680-708)", 347, 333, {224, 192, 96, 255}},
        {"the first headquarters (stage 1216-1240, 64-76)", 614, 35, {64, 192, 64, 255}},
        {"no destroyed headquarters (stage 1184-1208)", 598, 35, black},
        {"the third headquarters (stage 1152-1176)", 582, 35, {64, 192, 64, 255}},
    };
    for (const auto& probe : probes)
        EXPECT_TRUE(gfx::test::Near(hud.Pixel(probe.x, probe.y), probe.colour, 3)) << probe.what;
    // The first left-shoulder slot's ammunition is written on it (stage 40
    // to 72, 570 to 590); the third's, without a count, is not.
    EXPECT_GT(Dark(hud, 20, 285, 36, 295, 100), 5u);
    EXPECT_EQ(Dark(hud, 60, 285, 76, 295, 100), 0u);
    // The reload strips along the slots' bottom edges (stage 592 to 596):
    // full on the first slot, half on the third (stage 120 to 136).
    const gfx::Rgba8 reload{64, 144, 224, 255};
    EXPECT_TRUE(gfx::test::Near(hud.Pixel(34, 297), reload, 3));
    EXPECT_TRUE(gfx::test::Near(hud.Pixel(62, 297), reload, 3));
    EXPECT_TRUE(gfx::test::Near(hud.Pixel(74, 297), {176, 184, 192, 255}, 3));
    EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("flash_hud_parts.png").c_str(), hud));
}

// Each menu screen draws its panel and its title over the pause menu's
// place; the lobby's main menu is the pause menu over the lobby's status
// bar, and its loot screen the results over the mission's map.
TEST(FlashPictures, TheMenuScreensAndTheLobbysMainMenuAndLootDrawTheirPanels) {
    FlashPictures kit;
    YX_GL_DEVICE_OR_SKIP(kit.device);
    // Opaque, so that nothing of the world or the lobby's signs shows
    // through a menu's texts.
    const gfx::Rgba8 panel{32, 40, 48, 255};
    const struct {
        const char* movie;
        uint32_t panelX, panelY;
        // The title's box, in back-buffer pixels.
        uint32_t x0, y0, x1, y1;
    } screens[] = {
        {"Options.gfx", 125, 200, 130, 70, 400, 90},      {"Controls.gfx", 125, 200, 130, 70, 400, 90},
        {"HowToPlay.gfx", 125, 200, 130, 70, 400, 90},    {"Leaderboards.gfx", 125, 200, 130, 70, 400, 90},
        {"Challenges.gfx", 65, 250, 70, 70, 400, 90},     {"PauseMenu.gfx", 214, 260, 220, 100, 420, 120},
    };
    for (const auto& screen : screens) {
        ASSERT_TRUE(kit.Show(screen.movie)) << screen.movie;
        const gfx::RgbaImage image = kit.Draw();
        EXPECT_TRUE(gfx::test::Near(image.Pixel(screen.panelX, screen.panelY), panel, 3)) << screen.movie;
        EXPECT_TRUE(gfx::test::Near(image.Pixel(20, 20), {0, 0, 0, 255}, 0)) << screen.movie;
        EXPECT_GT(Ink(image, screen.x0, screen.y0, screen.x1, screen.y1, 128), 20u) << screen.movie;
    }
    // The credits: a black roll with its title's ink.
    ASSERT_TRUE(kit.Show("Credits.gfx"));
    const gfx::RgbaImage credits = kit.Draw();
    EXPECT_GT(Ink(credits, 170, 100, 470, 124, 128), 20u);

    // The lobby's main menu: the status bar along the bottom (stage 684 to
    // 720), the menu's panel and title above it.
    ASSERT_TRUE(kit.Show("LobbyHUD.gfx"));
    ASSERT_TRUE(kit.Show("PauseMenu.gfx", true));
    const gfx::RgbaImage menu = kit.Draw();
    EXPECT_TRUE(gfx::test::Near(menu.Pixel(20, 350), {18, 30, 42, 255}, 3));
    EXPECT_TRUE(gfx::test::Near(menu.Pixel(214, 260), panel, 3));
    EXPECT_GT(Ink(menu, 220, 100, 420, 120, 128), 20u);

    // The loot screen after a mission: the map shows round the results'
    // panel, whose title has ink.
    ASSERT_TRUE(kit.Show("LobbyHUD.gfx"));
    ASSERT_TRUE(kit.Show("PostMission.gfx", true));
    ASSERT_TRUE(kit.view->GotoLabel("loot"));
    const gfx::RgbaImage loot = kit.Draw();
    EXPECT_TRUE(gfx::test::Near(loot.Pixel(20, 20), {32, 48, 64, 255}, 3));
    EXPECT_TRUE(gfx::test::Near(loot.Pixel(85, 200), {32, 41, 50, 255}, 3));
    EXPECT_GT(Ink(loot, 90, 70, 400, 90, 128), 20u);
    EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("flash_lobby_main_menu.png").c_str(), menu));
    EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("flash_lobby_loot.png").c_str(), loot));
}

}  // namespace
}  // namespace Yx
