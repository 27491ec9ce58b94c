/*
 * Tests the manager's sizes, display flags, frame counters, message pump, fonts and debug text. A
 * small wrapper creates the process's single manager and destroys it at the end of its scope, so
 * wrappers must follow one another and never overlap. Most expected values are worked out from the
 * back buffer's size: render target sides, the widescreen choice and font heights in pixels. State
 * that outlives a manager, such as the window event sink, is put back by the test that changed it.
 */
#include "render/device/graphics_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/window/app_window.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A manager made for the test and destroyed with it.
class Manager {
public:
    Manager(int32_t width, int32_t height, uint32_t flags = kDisplayVSync | kDisplayFullscreen,
            AppWindow* window = nullptr) {
        // Create writes the size it settled on into these by-value parameters, so the caller's
        // numbers stay as they were and the result is kept in the chosen fields.
        manager = GraphicsManager::Create(width, height, flags, window);
        chosenWidth = width;
        chosenHeight = height;
    }
    ~Manager() { GraphicsManager::Destroy(); }
    GraphicsManager* operator->() { return manager; }

    GraphicsManager* manager;
    int32_t chosenWidth;
    int32_t chosenHeight;
};

// A window that never reaches the window system.
std::unique_ptr<AppWindow> ConsoleWindow() {
    AppWindowDesc desc;
    desc.headless = true;
    return std::unique_ptr<AppWindow>(AppWindow::Create(desc));
}

TEST(GraphicsManager, SizesComeFromTheWindowOrTheWishWithinBounds) {
    // The static size getters can be called with no manager and answer 0, both before the first
    // one and after the last.
    EXPECT_EQ(GraphicsManager::GetBackBufferWidth(), 0);
    std::unique_ptr<AppWindow> window = ConsoleWindow();
    {
        // With a window, its client area wins and the wished 800 by 600 is ignored.
        Manager m(800, 600, kDisplayVSync, window.get());
        ASSERT_NE(m.manager, nullptr);
        EXPECT_EQ(GraphicsManager::Get(), m.manager);
        EXPECT_EQ(m.chosenWidth, window->ClientWidth());
        EXPECT_EQ(m.chosenHeight, window->ClientHeight());
        EXPECT_EQ(GraphicsManager::GetBackBufferWidth(), window->ClientWidth());
        EXPECT_EQ(m->ClientHeight(), window->ClientHeight());
        // One manager per process.
        test::TraceCapture trace;
        int32_t w = 640;
        int32_t h = 480;
        EXPECT_EQ(GraphicsManager::Create(w, h, 0, nullptr), nullptr);
    }
    EXPECT_EQ(GraphicsManager::Get(), nullptr);
    EXPECT_EQ(GraphicsManager::GetBackBufferHeight(), 0);

    struct Case {
        int32_t width, height, chosenWidth, chosenHeight;
    };
    // Without a window the wish is clamped to 1..65535: 0 and -5 become 1, and 70000 becomes
    // 65535, the largest value that fits the 16-bit size.
    for (const Case& c : {Case{1920, 1080, 1920, 1080}, Case{0, -5, 1, 1}, Case{70000, 65535, 65535, 65535}}) {
        Manager m(c.width, c.height);
        EXPECT_EQ(m.chosenWidth, c.chosenWidth);
        EXPECT_EQ(m.chosenHeight, c.chosenHeight);
        EXPECT_EQ(m->BackBufferWidth(), uint16_t(c.chosenWidth));
        EXPECT_EQ(m->BackBufferHeight(), uint16_t(c.chosenHeight));
    }
}

TEST(GraphicsManager, WidescreenSupersamplingAndRenderTargets) {
    struct Case {
        int32_t width, height;
        uint32_t flags;
        bool widescreen;
        int factor;
    };
    // 1400 by 1000 is a ratio of 1.4 and counts as widescreen, while 1399 by 1000 just misses;
    // 1024 by 768 is about 1.33.
    const Case cases[] = {
        {1280, 720, kDisplayVSync, true, 1},
        {1024, 768, 0, false, 1},
        {1400, 1000, kDisplaySsaa4x, true, 4},
        {1399, 1000, kDisplaySsaa2x, false, 2},
        // 2x wins when both are set.
        {800, 600, kDisplaySsaa2x | kDisplaySsaa4x, false, 2},
    };
    for (const Case& c : cases) {
        Manager m(c.width, c.height, c.flags);
        EXPECT_EQ(m->IsWidescreen(), c.widescreen) << c.width << "x" << c.height;
        EXPECT_EQ(m->SupersamplingFactor(), c.factor);
        // 2x doubles the width, 4x both sides.
        EXPECT_EQ(m->RenderTargetWidth(), c.width * (c.factor >= 2 ? 2 : 1));
        // For example, 1400 by 1000 at 4x renders at 2800 by 2000, and 1399 by 1000 at 2x at 2798
        // by 1000.
        EXPECT_EQ(m->RenderTargetHeight(), c.height * (c.factor == 4 ? 2 : 1));
    }
    Manager m(1280, 720);
    // Resize must work out the widescreen answer again, not only store the new size.
    m->Resize(1024, 768);
    EXPECT_EQ(m->BackBufferWidth(), 1024);
    EXPECT_FALSE(m->IsWidescreen());
    m->SetVSync(false);
    // The wrapper's default flags are vertical sync and full-screen, so clearing the first leaves
    // just the second.
    EXPECT_EQ(m->DisplayFlags(), kDisplayFullscreen);
    EXPECT_TRUE(m->IsFullscreen());
}

TEST(GraphicsManager, FramesArePresentedAndCountedAndTogglesTakenOnce) {
    Manager m(1280, 720);
    for (int i = 0; i < 3; ++i) {
        m->BeginFrameStep();
        ASSERT_TRUE(m->BeginFrame());
        m->EndFrame();
        m->SwapBuffers();
    }
    // Activation asks for a repaint; the device's user serves it at its next
    // present.
    m->PresentOnce();
    EXPECT_EQ(m->PresentCount(), 3u);
    EXPECT_TRUE(m->RepaintRequested());
    // This present serves the repaint with no frame begun or ended, so the present count rises to
    // 4 while the frame count stays at 3.
    m->SwapBuffers();
    EXPECT_FALSE(m->RepaintRequested());
    EXPECT_EQ(m->FrameCount(), 3u);
    EXPECT_EQ(m->PresentCount(), 4u);
    EXPECT_FALSE(m->IsDeviceLost());

    bool fullscreen = true;
    EXPECT_FALSE(m->TakeFullscreenToggle(fullscreen));
    m->RequestFullscreenToggle(false);
    // Taking a request writes the wanted state to the argument and clears the request, so the next
    // take answers false.
    ASSERT_TRUE(m->TakeFullscreenToggle(fullscreen));
    EXPECT_FALSE(fullscreen);
    EXPECT_FALSE(m->TakeFullscreenToggle(fullscreen));

    ASSERT_EQ(m->VideoModeCount(), 1);
    EXPECT_EQ(m->VideoModeAt(0)->width, 1280);
    // One mode means index 0 is the only valid one; index 1 gives null here and is refused as a
    // pending mode.
    EXPECT_EQ(m->VideoModeAt(1), nullptr);
    EXPECT_FALSE(m->SetPendingVideoMode(1));
    EXPECT_TRUE(m->SetPendingVideoMode(0));
}

struct SinkLog {
    std::vector<WindowEventKind> kinds;
    static bool Handle(void* context, const WindowEvent& event) {
        SinkLog* log = static_cast<SinkLog*>(context);
        log->kinds.push_back(event.kind);
        // Returning false for a close request tells the pump to stop, which the test below uses to
        // leave an event queued.
        return event.kind != WindowEventKind::kCloseRequest;
    }
};

TEST(GraphicsManager, PumpHandsEventsToTheSinkOnTheMainThreadOnly) {
    std::unique_ptr<AppWindow> window = ConsoleWindow();
    Manager m(1280, 720, 0, window.get());
    SinkLog log;
    // The sink is static and holds a pointer to the local log, so the previous sink has to be
    // restored before the test returns.
    WindowEventSink previous = GraphicsManager::SetWindowEventSink({&SinkLog::Handle, &log});
    auto post = [&](WindowEventKind kind) {
        WindowEvent event;
        event.kind = kind;
        window->PostEvent(event);
    };
    post(WindowEventKind::kFocusLost);
    post(WindowEventKind::kCloseRequest);
    post(WindowEventKind::kFocusGained);

    // A pump from another thread must leave all three events queued; joining first makes it fine
    // to read the log here.
    std::thread other([&] { m->PumpMessages(PumpForm::kStandAsideInWindowFrame); });
    other.join();
    EXPECT_TRUE(log.kinds.empty());
    m->SetPumpEnabled(false);
    m->PumpMessages(PumpForm::kStandAsideWhenDisabled);
    // Both conditions now hold, and each form has been stopped by its own one.
    m->SetInWindowFrame(true);
    m->PumpMessages(PumpForm::kStandAsideInWindowFrame);
    EXPECT_TRUE(log.kinds.empty());

    // Each form stands aside only for its own condition; a close ends the
    // pump and leaves what follows queued.
    m->SetPumpEnabled(true);
    // The window-frame condition is still set, but this form looks only at the enabled flag, so it
    // runs until the close request.
    m->PumpMessages(PumpForm::kStandAsideWhenDisabled);
    EXPECT_EQ(log.kinds, (std::vector<WindowEventKind>{WindowEventKind::kFocusLost, WindowEventKind::kCloseRequest}));
    // The conditions are swapped: pumping is disabled, yet the other form ignores that and
    // delivers the focus event left behind.
    m->SetPumpEnabled(false);
    m->SetInWindowFrame(false);
    m->PumpMessages(PumpForm::kStandAsideInWindowFrame);
    EXPECT_EQ(log.kinds.back(), WindowEventKind::kFocusGained);
    EXPECT_EQ(GraphicsManager::SetWindowEventSink(previous).context, &log);
}

// Sizes for 720 lines scale with the back buffer in single precision,
// truncated, and stay within 1..512 pixels whatever a script asks.
TEST(Font, SizesScaleToTheBackBufferWithinBounds) {
    struct Case {
        int32_t backHeight, size, pixels;
    };
    // 18 * 1080 / 720 is 27, and 18 * 768 / 720 is 19.2, cut to 19. The largest int doubled no
    // longer fits an int32_t, yet has to end at 512 like the other oversized request.
    for (const Case& c : {Case{1080, 18, 27}, Case{768, 18, 19}, Case{720, 0, 1}, Case{720, -40, 1},
                          Case{1080, 100000, 512}, Case{1440, 2147483647, 512}}) {
        Manager m(1280, c.backHeight);
        Font* font = m->CreateFont("arial", c.size);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->Height(), c.pixels) << c.size << " on " << c.backHeight;
    }
}

TEST(Font, FixedCellsMeasureAndWrapWithoutAnAtlas) {
    Manager m(1280, 1440);
    Font* font = m->CreateFont("Fonts\\Console.ttf", 20);
    ASSERT_NE(font, nullptr);
    // Sized for 720 lines, drawn on 1440.
    EXPECT_EQ(font->Height(), 40);
    // Without a glyph atlas: cells six tenths of the height wide.
    ASSERT_EQ(font->Flags(), 0u);
    // Six tenths of the 40-pixel height.
    const int32_t cell = 24;
    EXPECT_EQ(font->MeasureWidth("abc"), 3 * cell);
    // The widest line counts, here abcd, and line breaks add no width.
    EXPECT_EQ(font->MeasureWidth("ab\nabcd\n"), 4 * cell);
    // Characters, not bytes.
    EXPECT_EQ(font->MeasureWidth("\xC3\xA9t\xC3\xA9"), 3 * cell);

    struct Case {
        const char* text;
        int32_t boxCells;
        int32_t lines;
    };
    // A box of 0 turns wrapping off. The space at a break is dropped, so three words fit 11 cells
    // as two lines. A trailing line break opens an empty third line. Twelve letters in 5 cells
    // split 5, 5 and 2, and a short word before them takes a line of its own.
    const Case cases[] = {
        {"", 10, 0},
        {"hello", 0, 1},
        {"hello world", 11, 1},
        {"hello world", 10, 2},
        {"hello world again", 11, 2},
        {"a\nb\n", 10, 3},
        // A word longer than the box is broken.
        {"abcdefghijkl", 5, 3},
        {"ab abcdefghijkl", 5, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(font->MeasureHeight(c.text, c.boxCells * cell), c.lines * font->Height()) << '"' << c.text << '"';
    // A box narrower than a cell still holds one character per line.
    EXPECT_EQ(font->MeasureHeight("abc", 1), 3 * font->Height());

    test::TraceCapture trace;
    EXPECT_EQ(m->CreateFont("", 20), nullptr);
    // The refused empty name added nothing; only the first font is counted.
    EXPECT_EQ(m->FontCount(), 1);
    m->ReleaseFont(font);
    EXPECT_EQ(m->FontCount(), 0);
}

TEST(DebugText, PrintDrawsLinesDownTheScreenForTheFrame) {
    // With neither a font nor a manager, Print draws nothing but still moves y down by the fixed
    // line height.
    DebugText loose{nullptr, 0xFFFFFFFF, 0.0f, 0.0f};
    loose.Print("no manager");
    EXPECT_EQ(loose.y, float(kDebugTextLineHeight));

    Manager m(1280, 720);
    Font* font = m->CreateFont("Console", 16);
    ASSERT_TRUE(m->BeginFrame());
    DebugText text{font, 0xFF00FF00, 10.0f, 20.0f};
    text.Print("fps %d", 60);
    text.Print("%s", "second");
    std::vector<DebugTextLine> lines = m->DebugTextLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_STREQ(lines[0].text.CStr(), "fps 60");
    EXPECT_EQ(lines[0].font, font);
    EXPECT_EQ(lines[0].colour, 0xFF00FF00u);
    EXPECT_EQ(lines[0].y, 20.0f);
    // With a font, the step is the font's own height: 16 pixels on 720 lines, so the second line
    // is at 36.
    EXPECT_EQ(lines[1].y, 20.0f + float(font->Height()));
    EXPECT_EQ(lines[1].x, 10.0f);
    // Beginning a frame drops the lines of the one before, so text has to be printed anew every
    // frame; lines is a copy and keeps its entries.
    ASSERT_TRUE(m->BeginFrame());
    EXPECT_TRUE(m->DebugTextLines().empty());
}

}  // namespace
}  // namespace Yx
