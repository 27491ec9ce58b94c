// The application base: display options, the message loop's one-event-per-
// iteration rule, close requests, key routing and typed text.
#include "app/yx_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <thread>
#include <string>
#include <vector>

#include "net/text_chat.h"
#include "platform/window/window_event.h"
#include "render/device/graphics_manager.h"

namespace Yx {
namespace {

Array<String> Tokens(std::initializer_list<const char*> words) {
    Array<String> tokens;
    for (const char* word : words)
        tokens.PushBack(String(word));
    return tokens;
}

TEST(ParseDisplayOptions, TokensApplyInOrder) {
    struct Case {
        std::initializer_list<const char*> words;
        uint32_t flags;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {
        {{}, kDisplayVSync | kDisplayFullscreen, 1280, 720},
        {{"-window", "-fullscreen"}, kDisplayVSync | kDisplayFullscreen, 1280, 720},
        {{"-fullscreen", "-WINDOW", "-NoVsync"}, 0, 1280, 720},
        {{"-novsync", "-syncframerate"}, kDisplayVSync | kDisplayFullscreen, 1280, 720},
        {{"-ssaa2x", "-ssaa4x"}, kDisplayVSync | kDisplayFullscreen | kDisplaySsaa2x | kDisplaySsaa4x, 1280, 720},
        {{"-width", "800", "-height", "600"}, kDisplayVSync | kDisplayFullscreen, 800, 600},
        // Sizes that are not positive numbers are ignored, and so is a
        // trailing option without its value.
        {{"-width", "abc", "-height", "-5", "-width"}, kDisplayVSync | kDisplayFullscreen, 1280, 720},
        // A quoted argument is one token: the words inside it are no options.
        {{"-cfg", "x = 1 -window -novsync"}, kDisplayVSync | kDisplayFullscreen, 1280, 720},
        {{"game.exe", "-unknown", "-window"}, kDisplayVSync, 1280, 720},
    };
    for (const Case& c : cases) {
        DisplayOptions options;
        ParseDisplayOptions(Tokens(c.words), options);
        const std::string label = c.words.size() > 0 ? *c.words.begin() : "(none)";
        EXPECT_EQ(options.displayFlags, c.flags) << label;
        EXPECT_EQ(options.width, c.width) << label;
        EXPECT_EQ(options.height, c.height) << label;
    }
}

// A window whose events the test queues; the desktop is 1920 x 1080.
class ScriptedWindow : public AppWindowPort {
public:
    bool Create(const char*, bool popup, int32_t& width, int32_t& height) override {
        created = true;
        width = 1920;
        height = 1080;
        return !refuse;
    }
    void Destroy() override { destroyed = true; }
    bool PollEvent(WindowEvent& event) override {
        if (events.empty())
            return false;
        event = events.front();
        events.pop_front();
        log->push_back("event");
        return true;
    }
    void ShowCursor(bool shown) override { cursorShown = shown; }
    void ClientSize(int32_t& width, int32_t& height) override {
        width = 1920;
        height = 1080;
    }

    std::deque<WindowEvent> events;
    std::vector<std::string>* log = nullptr;
    bool created = false;
    bool destroyed = false;
    bool refuse = false;
    bool cursorShown = true;
};

// Records frames and hook calls; closes itself after closeAfter frames.
class RecordingApp : public YxApp {
public:
    bool Init() override {
        log.push_back("init");
        return true;
    }
    void Shutdown() override { log.push_back("shutdown"); }
    void Update(float) override {
        log.push_back("frame");
        if (++frames == closeAfter)
            RequestClose();
        if (frames == window->injectAt && !window->injected.empty()) {
            for (const WindowEvent& e : window->injected)
                window->port.events.push_back(e);
        }
    }
    bool PrepareFrame(float) override { return true; }  // no idle sleep in tests
    bool OnWindowMessage(const WindowEvent& event) override {
        hooked.push_back(event.kind);
        return false;
    }

    struct Window {
        ScriptedWindow port;
        int injectAt = -1;
        std::vector<WindowEvent> injected;
    };

    std::vector<std::string> log;
    std::vector<WindowEventKind> hooked;
    Window* window = nullptr;
    int frames = 0;
    int closeAfter = 3;
};

WindowEvent Event(WindowEventKind kind, uint32_t key = 0, uint32_t modifiers = 0) {
    WindowEvent event;
    event.kind = kind;
    event.key = key;
    event.modifiers = modifiers;
    return event;
}

TEST(YxApp, BusyQueueRunsNoFrameUntilEmptyAndTheWindowIsDesktopSized) {
    RecordingApp app;
    RecordingApp::Window window;
    window.port.log = &app.log;
    for (int i = 0; i < 3; ++i)
        window.port.events.push_back(Event(WindowEventKind::kMouseWheel));
    app.window = &window;
    app.ParseCommandLine(Tokens({"-width", "800", "-height", "600"}));
    app.Run(window.port);
    const std::vector<std::string> expected = {"init",  "event", "event", "event",
                                               "frame", "frame", "frame", "shutdown"};
    EXPECT_EQ(app.log, expected);
    EXPECT_EQ(app.Width(), 1920);
    EXPECT_EQ(app.Height(), 1080);
    EXPECT_TRUE(window.port.destroyed);
    EXPECT_FALSE(window.port.cursorShown);
    EXPECT_FALSE(app.IsRunning());
}

TEST(YxApp, CloseRequestEndsTheLoopAfterTheFrameThatSawIt) {
    RecordingApp app;
    app.closeAfter = -1;
    RecordingApp::Window window;
    window.port.log = &app.log;
    window.injectAt = 2;
    window.injected = {Event(WindowEventKind::kCloseRequest)};
    app.window = &window;
    app.Run(window.port);
    const std::vector<std::string> expected = {"init", "frame", "frame", "event", "frame", "shutdown"};
    EXPECT_EQ(app.log, expected);
    EXPECT_TRUE(YxApp::IsQuitting());
}

int64_t g_closeClockMs = 0;
int64_t TestCloseClock() { return g_closeClockMs; }

// The loading screen's lock defers a close, never drops it: the quit comes
// when the lock goes, or once it has held the request for the bound, so
// that a load that never ends cannot keep a signal or the frame limit from
// ending the process.
TEST(YxApp, CloseLockDefersACloseUntilItLetsGoOrTheBoundPasses) {
    const YxApp::CloseClock previous = YxApp::SetCloseClock(&TestCloseClock);
    {
        RecordingApp app;
        g_closeClockMs = 1000;
        YxApp::SetCloseLock(true);
        app.HandleWindowEvent(Event(WindowEventKind::kCloseRequest));
        EXPECT_FALSE(app.QuitRequested());
        YxApp::SetCloseLock(false);
        EXPECT_TRUE(app.QuitRequested());
    }
    {
        RecordingApp app;
        YxApp::SetCloseLock(true);
        app.RequestClose();
        g_closeClockMs += YxApp::kHeldCloseMs - 1;
        app.RequestClose();  // asked again (the frame limit does): still the first request's time
        app.EndHeldClose();
        EXPECT_FALSE(app.QuitRequested());
        g_closeClockMs += 1;
        app.EndHeldClose();
        EXPECT_TRUE(app.QuitRequested());
        YxApp::SetCloseLock(false);
    }
    {
        // Without a request the lock's release asks for nothing.
        RecordingApp app;
        YxApp::SetCloseLock(true);
        YxApp::SetCloseLock(false);
        g_closeClockMs += 10 * YxApp::kHeldCloseMs;
        app.EndHeldClose();
        EXPECT_FALSE(app.QuitRequested());
    }
    YxApp::SetCloseClock(previous);
}

TEST(YxApp, KeysAreRoutedSwallowedOrClose) {
    struct Case {
        const char* label;
        WindowEvent event;
        bool hooked;
        bool quits;
    };
    const Case cases[] = {
        {"Alt+F4", Event(WindowEventKind::kKeyDown, kKeyCodeF4, kWindowModAlt), false, true},
        {"Alt+Space", Event(WindowEventKind::kKeyDown, 0x39, kWindowModAlt), false, false},
        {"F10", Event(WindowEventKind::kKeyDown, kKeyCodeF10), false, false},
        {"Alt alone", Event(WindowEventKind::kKeyDown, kKeyCodeLeftAlt, kWindowModAlt), false, false},
        {"Alt+Enter", Event(WindowEventKind::kKeyDown, kKeyCodeEnter, kWindowModAlt), true, false},
        {"A", Event(WindowEventKind::kKeyUp, 0x1E), true, false},
    };
    for (const Case& c : cases) {
        RecordingApp app;
        app.HandleWindowEvent(c.event);
        EXPECT_EQ(!app.hooked.empty(), c.hooked) << c.label;
        EXPECT_EQ(app.QuitRequested(), c.quits) << c.label;
    }
}

// Typed text and the editing keys reach an open chat entry as character
// codes; a closed entry takes nothing, and the keys still reach the hook.
TEST(YxApp, TypedTextReachesTheOpenChatEntry) {
    TextChat* chat = TextChat::Create();
    ASSERT_NE(chat, nullptr);
    RecordingApp app;
    auto text = [](const char* utf8) {
        WindowEvent event = Event(WindowEventKind::kText);
        std::strncpy(event.text, utf8, sizeof(event.text) - 1);
        return event;
    };
    app.HandleWindowEvent(text("no"));
    EXPECT_TRUE(chat->Entry().IsEmpty());
    chat->Open();
    app.HandleWindowEvent(text("h\xC3\xA9!"));
    app.HandleWindowEvent(Event(WindowEventKind::kKeyDown, kKeyCodeBackspace));
    app.HandleWindowEvent(text("\xF0\x9F\x99\x82"));
    EXPECT_EQ(chat->Entry(), WString(u"h\u00E9\U0001F642"));
    EXPECT_EQ(app.hooked.size(), 4u);
    app.HandleWindowEvent(Event(WindowEventKind::kKeyDown, kKeyCodeEscape));
    EXPECT_FALSE(chat->IsTyping());
    EXPECT_TRUE(chat->Entry().IsEmpty());
    TextChat::Free();
}

TEST(YxApp, FocusSetsActiveAndInactiveMouseMovesSkipTheHook) {
    RecordingApp app;
    app.HandleWindowEvent(Event(WindowEventKind::kFocusLost));
    EXPECT_FALSE(app.IsActive());
    app.HandleWindowEvent(Event(WindowEventKind::kMouseMove));
    app.HandleWindowEvent(Event(WindowEventKind::kMinimized));
    EXPECT_TRUE(app.IsMinimized());
    app.HandleWindowEvent(Event(WindowEventKind::kFocusGained));
    app.HandleWindowEvent(Event(WindowEventKind::kMouseMove));
    EXPECT_TRUE(app.IsActive());
    const std::vector<WindowEventKind> expected = {WindowEventKind::kFocusLost, WindowEventKind::kMinimized,
                                                   WindowEventKind::kFocusGained, WindowEventKind::kMouseMove};
    EXPECT_EQ(app.hooked, expected);
}

// While it runs, the application answers the graphics device's waits:
// active as its window, shutting down once a quit is asked or the loop is
// over, and a new client size reaches it. Afterwards the previous hooks are
// back.
TEST(YxApp, TheDeviceWaitsAskTheRunningApplication) {
    struct HookedApp : RecordingApp {
        bool Init() override {
            hooks = GraphicsManager::SetDisplayWaitHooks(DisplayWaitHooks{});
            GraphicsManager::SetDisplayWaitHooks(hooks);
            return RecordingApp::Init();
        }
        void Update(float frameTime) override {
            if (hooks.isShuttingDown != nullptr && frames == 0)
                shuttingDownWhileRunning = hooks.isShuttingDown(hooks.context);
            RecordingApp::Update(frameTime);
        }
        void OnClientSizeChanged() override { ++sizeChanges; }
        DisplayWaitHooks hooks;
        bool shuttingDownWhileRunning = true;
        int sizeChanges = 0;
    };
    HookedApp app;
    RecordingApp::Window window;
    window.port.log = &app.log;
    app.window = &window;
    app.Run(window.port);
    const DisplayWaitHooks hooks = app.hooks;
    ASSERT_NE(hooks.isActive, nullptr);
    ASSERT_NE(hooks.isShuttingDown, nullptr);
    ASSERT_NE(hooks.resized, nullptr);
    EXPECT_EQ(hooks.context, &app);
    EXPECT_FALSE(app.shuttingDownWhileRunning);
    EXPECT_TRUE(hooks.isShuttingDown(hooks.context));
    EXPECT_TRUE(hooks.isActive(hooks.context));
    app.HandleWindowEvent(Event(WindowEventKind::kFocusLost));
    EXPECT_FALSE(hooks.isActive(hooks.context));
    hooks.resized(hooks.context, 800, 600);
    EXPECT_EQ(app.ClientWidth(), 800);
    EXPECT_EQ(app.ClientHeight(), 600);
    EXPECT_EQ(app.sizeChanges, 1);
    const DisplayWaitHooks after = GraphicsManager::SetDisplayWaitHooks(DisplayWaitHooks{});
    EXPECT_EQ(after.isActive, nullptr);
    EXPECT_EQ(after.context, nullptr);
}

TEST(YxApp, RefusedWindowSkipsInitAndShutdown) {
    RecordingApp app;
    ScriptedWindow port;
    port.refuse = true;
    app.Run(port);
    EXPECT_TRUE(app.log.empty());
}

// Loader and worker threads poll the quit request while the main thread
// sets it.
TEST(YxAppConcurrency, OtherThreadsSeeTheQuitRequest) {
    RecordingApp app;
    std::atomic<bool> seen{false};
    std::thread poller([&] {
        while (!YxApp::IsQuitting()) {
            std::this_thread::yield();
        }
        seen = true;
    });
    app.RequestClose();
    poller.join();
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace Yx
