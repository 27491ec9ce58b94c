/*
 * Follows device set-up from pure decisions to a live manager. The first tests feed described
 * adapters, flags and saved settings to free functions and compare the parameters, modes and sizes
 * that come out, with no device made. The later ones go through GraphicsManager::Create, which
 * uses the same planning, and must call Destroy before the next manager is made. The factory, the
 * settings slot and the message box handler are shared by the whole process, so a test that
 * replaces one keeps the previous value and puts it back at its end.
 */
#include "render/device/graphics_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"
#include "support/test_support.h"

namespace Yx {
namespace {

gfx::DisplayMode Mode(uint32_t width, uint32_t height, uint32_t refresh = 60) {
    return {width, height, refresh, gfx::Format::kX8R8G8B8};
}

// A default description already lists modes, so they are cleared first; an empty list therefore
// gives an adapter with no modes at all. The current mode is set on its own and need not be among
// the listed ones.
gfx::AdapterDescription DescriptionWithModes(std::initializer_list<gfx::DisplayMode> modes,
                                              gfx::DisplayMode current = Mode(1280, 720)) {
    gfx::AdapterDescription description;
    description.modes.Clear();
    for (const gfx::DisplayMode& mode : modes)
        description.modes.PushBack(mode);
    description.currentMode = current;
    return description;
}

// Vertical sync needs both flags: kDisplayVSync with kDisplayFullscreen gives kOne, while
// kDisplayVSync alone leaves a windowed device presenting at once.
TEST(ApplyGraphicsFlags, WindowedIntervalAndDeviceTypeFollowTheFlags) {
    struct Case {
        uint32_t flags;
        bool windowed;
        gfx::PresentInterval interval;
        DeviceType type;
        // Also the expected state of the pure-device bit: in these cases both behaviour bits are
        // set for the hardware device and both are absent for the reference device.
        bool multithreaded;
    };
    const Case cases[] = {
        {kDisplayVSync | kDisplayFullscreen, false, gfx::PresentInterval::kOne, DeviceType::kHal, true},
        {kDisplayVSync, true, gfx::PresentInterval::kImmediate, DeviceType::kHal, true},
        {kDisplayFullscreen, false, gfx::PresentInterval::kImmediate, DeviceType::kHal, true},
        {kDisplayReferenceDevice, true, gfx::PresentInterval::kImmediate, DeviceType::kReference, false},
    };
    for (const Case& c : cases) {
        DeviceParams params;
        ApplyGraphicsFlags(params, c.flags);
        EXPECT_EQ(params.present.windowed, c.windowed) << c.flags;
        EXPECT_EQ(params.present.interval, c.interval) << c.flags;
        EXPECT_EQ(params.type, c.type) << c.flags;
        EXPECT_EQ((params.behaviour & gfx::kCreateMultithreaded) != 0, c.multithreaded) << c.flags;
        EXPECT_EQ((params.behaviour & gfx::kCreatePureDevice) != 0, c.multithreaded) << c.flags;
    }
}

// The plan from flags and saved settings: no saved settings snaps the
// desktop size, with a full-screen refresh of 60; saved windowed settings
// beat the full-screen flag and clear it; a saved "no vsync" clears the
// flag but a saved "vsync" never sets it; hostile sizes and rates are
// clamped, also when the adapter lists no modes (a full-screen size then to
// the desktop's).
TEST(PlanDevice, ParametersFromFlagsAndSavedSettings) {
    const gfx::Adapter adapter;  // 640x480, 1280x720, 1920x1080 at 60 Hz
    const gfx::Adapter noModes(DescriptionWithModes({}));
    // 1900x1000 matches no listed mode, which tells the two paths apart: 1920x1080 in a result
    // means the size was snapped to a mode, 1900x1000 means it was clamped to the desktop.
    const DesktopInfo desktop{1900, 1000, 60, 0, 0};
    struct Case {
        const char* name;
        const gfx::Adapter* adapter;
        uint32_t flags;
        bool hasSaved;
        // Reaches PlanDevice only when hasSaved is true; otherwise the plan gets a null pointer
        // and these values are ignored.
        WindowSettings saved;
        int32_t width, height;
        bool windowed;
        uint32_t refresh;  // of the current set
        uint32_t flagsAfter;
    };
    // Saved sizes are snapped too: 800x600 is 160 and 120 away from 640x480 but 480 and 120 away
    // from 1280x720, so it becomes 640x480. As for the refresh, the windowed cases that start
    // without the full-screen flag expect 0, while the one that starts with it keeps its saved 75.
    const Case cases[] = {
        {"no saved settings",
         &adapter,
         kDisplayFullscreen | kDisplayVSync,
         false,
         {},
         1920,
         1080,
         false,
         60,
         kDisplayFullscreen | kDisplayVSync},
        {"saved windowed beats full-screen",
         &adapter,
         kDisplayFullscreen | kDisplayVSync,
         true,
         {800, 600, 75, true, true},
         640,
         480,
         true,
         75,
         kDisplayVSync},
        {"saved no-vsync clears the flag",
         &adapter,
         kDisplayFullscreen | kDisplayVSync,
         true,
         {1280, 720, 60, false, false},
         1280,
         720,
         false,
         60,
         kDisplayFullscreen},
        {"saved vsync never sets it",
         &adapter,
         kDisplayFullscreen,
         true,
         {1280, 720, 60, false, true},
         1280,
         720,
         false,
         60,
         kDisplayFullscreen},
        {"absurd refresh becomes 60",
         &adapter,
         kDisplayFullscreen,
         true,
         {1920, 1080, 5000, false, true},
         1920,
         1080,
         false,
         60,
         kDisplayFullscreen},
        {"0x0 without modes",
         &noModes,
         kDisplayFullscreen,
         true,
         {0, 0, 60, false, true},
         640,
         480,
         false,
         60,
         kDisplayFullscreen},
        {"huge full-screen without modes",
         &noModes,
         kDisplayFullscreen,
         true,
         {100000, 100000, 60, false, true},
         1900,
         1000,
         false,
         60,
         kDisplayFullscreen},
        {"huge windowed without modes", &noModes, 0, true, {100000, 100000, -1, true, true}, 1900, 1000, true, 0, 0},
        {"negative size windowed", &noModes, 0, true, {-5, -5, 60, true, true}, 640, 480, true, 0, 0},
    };
    for (const Case& c : cases) {
        // The requested 1280x720 is the same for every case, yet the case without saved settings
        // expects 1920x1080: there the desktop's size is used, not the request.
        const DevicePlan plan =
            PlanDevice(*c.adapter, c.flags, 1280, 720, c.hasSaved ? &c.saved : nullptr, desktop);
        EXPECT_EQ(plan.width, c.width) << c.name;
        EXPECT_EQ(plan.height, c.height) << c.name;
        EXPECT_EQ(plan.windowedResult, c.windowed) << c.name;
        EXPECT_EQ(plan.current.present.refreshRate, c.refresh) << c.name;
        EXPECT_EQ(plan.flags, c.flagsAfter) << c.name;
        EXPECT_EQ(plan.current.present.backBufferWidth, uint32_t(c.width)) << c.name;
        // Both parameter sets are filled in whichever one is current, so the full-screen set is
        // never windowed and the windowed set always is, even when the plan chose the other.
        EXPECT_FALSE(plan.fullScreen.present.windowed) << c.name;
        EXPECT_TRUE(plan.windowed.present.windowed) << c.name;
        EXPECT_EQ(plan.windowed.present.backBufferCount, 1u) << c.name;
        EXPECT_EQ(plan.windowed.present.interval, gfx::PresentInterval::kImmediate) << c.name;
        // Only the difference of the edges is compared, which leaves the window's position free.
        EXPECT_EQ(plan.windowed.rect.right - plan.windowed.rect.left, c.width) << c.name;
    }
}

// Small modes are skipped, repeats listed once; the chosen mode is the
// request at the desktop frequency, else the current display mode.
TEST(BuildDisplayModeList, UsableModesOnceWithChosenAndCurrent) {
    // Indices 0 and 1 are too small and index 3 repeats the mode just before it, so these three
    // drop out. Index 6 is 640x480 again but follows a different mode and keeps its entry, which
    // gives 8 - 3 = 5 entries. A repeat is dropped only when it directly follows its like.
    const gfx::Adapter adapter(DescriptionWithModes(
        {Mode(320, 200), Mode(512, 384), Mode(640, 480), Mode(640, 480), Mode(800, 600, 60), Mode(800, 600, 75),
         Mode(640, 480), Mode(1280, 720)},
        Mode(1280, 720)));
    DisplayModeList list = BuildDisplayModeList(adapter, 0, 800, 600, 75);
    ASSERT_EQ(list.entries.size(), 5u);
    EXPECT_STREQ(list.entries[0].name.CStr(), "640x480 60 Hz");
    // modeIndex counts in the adapter's own list, skipped modes included, whereas chosen and
    // current count in the entries.
    EXPECT_EQ(list.entries[0].modeIndex, 2u);
    EXPECT_STREQ(list.entries[2].name.CStr(), "800x600 75 Hz");
    EXPECT_EQ(list.chosen, 2);
    EXPECT_EQ(list.current, 4);
    // No mode is 1024x768, so the choice falls back to the current display mode's entry.
    list = BuildDisplayModeList(adapter, 0, 1024, 768, 60);
    EXPECT_EQ(list.chosen, list.current);

    const DisplayModeList none = BuildDisplayModeList(gfx::Adapter(DescriptionWithModes({})), 0, 800, 600, 60);
    EXPECT_TRUE(none.entries.empty());
    // With no entries there is nothing to fall back to, so chosen must be tested for -1 before it
    // is used as an index.
    EXPECT_EQ(none.chosen, -1);
}

TEST(SnapToAdapterMode, NearestInBothSidesAndTheLaterOnTies) {
    const gfx::Adapter adapter(DescriptionWithModes({Mode(800, 600), Mode(1000, 600), Mode(1200, 600)}));
    struct Case {
        int32_t width, height, snappedWidth, snappedHeight;
    };
    // 900 lies 100 from both 800 and 1000, and the later mode wins. 1100x700 is 100 off in width
    // from both 1000 and 1200 and 100 off in height from either, so the later one wins again. 0x0
    // simply goes to the smallest.
    for (const Case& c : {Case{900, 600, 1000, 600}, Case{1100, 700, 1200, 600}, Case{0, 0, 800, 600}}) {
        int32_t width = c.width;
        int32_t height = c.height;
        SnapToAdapterMode(adapter, 0, width, height);
        EXPECT_EQ(width, c.snappedWidth) << c.width;
        EXPECT_EQ(height, c.snappedHeight) << c.width;
    }
    int32_t width = 333;
    int32_t height = 222;
    // Without modes there is nothing to snap to and the size passed in stays as it was.
    SnapToAdapterMode(gfx::Adapter(DescriptionWithModes({})), 0, width, height);
    EXPECT_EQ(width, 333);
}

TEST(CheckAdapterCapabilities, EveryRequirementCounts) {
    // The unchanged default adapter has to pass first; otherwise the failures below would not show
    // that the single change caused them.
    EXPECT_TRUE(CheckAdapterCapabilities(gfx::Adapter()));
    using Change = void (*)(gfx::AdapterDescription&);
    const Change changes[] = {
        [](gfx::AdapterDescription& d) { d.caps.vertexShaderMajor = 2; },
        [](gfx::AdapterDescription& d) { d.caps.pixelShaderMajor = 2; },
        [](gfx::AdapterDescription& d) { d.caps.independentWriteMasks = false; },
        [](gfx::AdapterDescription& d) { d.caps.twoSidedStencil = false; },
        [](gfx::AdapterDescription& d) {
            // Clears one support bit of one format and leaves its other uses in place, so being a
            // render target is a requirement by itself.
            d.formatSupport[uint32_t(gfx::Format::kA8R8G8B8)] &= ~gfx::kSupportRenderTarget;
        },
    };
    for (Change change : changes) {
        // A fresh description each time, so that exactly one requirement is broken per check.
        gfx::AdapterDescription description;
        change(description);
        EXPECT_FALSE(CheckAdapterCapabilities(gfx::Adapter(description)));
    }
}

// The start-up gate: an adapter below the minimum shows one box and stops;
// a capable adapter, or none, passes without a box.
TEST(CheckAdapterCapabilities, ABelowMinimumAdapterShowsTheBox) {
    // The handler below captures nothing and can reach the list only because it is static. A
    // static list outlives the test, hence the clearing before use when the test is repeated in
    // one process.
    static std::vector<std::string> boxes;
    boxes.clear();
    const Trace::MessageBoxHandler previous =
        Trace::SetMessageBoxHandler([](int, const char*, const char* caption, uint32_t) {
            boxes.push_back(caption);
            return 1;
        });
    // Static for the same reason, and because the factory hands out its address.
    static gfx::Adapter weak = [] {
        gfx::AdapterDescription description;
        description.caps.pixelShaderMajor = 2;
        return gfx::Adapter(description);
    }();
    DeviceFactory factory = ValidatingDeviceFactory();
    EXPECT_TRUE(GraphicsManager::CheckShaderModel3(factory));
    EXPECT_TRUE(GraphicsManager::CheckShaderModel3(DeviceFactory()));
    EXPECT_TRUE(boxes.empty());
    // Only the adapter query is replaced; the rest stays the validating factory's.
    factory.adapter = [] { return static_cast<const gfx::Adapter*>(&weak); };
    EXPECT_FALSE(GraphicsManager::CheckShaderModel3(factory));
    // Comparing the whole list also proves that the box was shown once, not just that it appeared.
    EXPECT_EQ(boxes, std::vector<std::string>{"Video Card Below Minimum Requirements"});
    Trace::SetMessageBoxHandler(previous);
}

// The application's path: the chosen factory makes the device from the
// plan; the manager keeps the parameter sets, the adapter's modes, the back
// buffer as a target and the adapter's description, and destroys the device.
TEST(GraphicsManagerCreation, TheFactoryMakesTheDeviceFromThePlan) {
    DeviceFactory factory;
    ASSERT_TRUE(DeviceFactoryByName("validating", factory));
    // Fails only if the lookup succeeds and yields a factory really named "direct"; an unknown
    // name or a differently named factory passes. The order matters, since the name is read only
    // after a successful lookup.
    EXPECT_FALSE(DeviceFactoryByName("direct", factory) && std::strcmp(factory.name, "direct") == 0);
    const DeviceFactory previousFactory = SetDeviceFactory(ValidatingDeviceFactory());
    // Windowed on purpose, against the full-screen flag given to Create, so the checks below show
    // that the saved settings won.
    static WindowSettings saved{1280, 720, 60, true, true};
    const WindowSettingsSlot previousSlot = SetWindowSettingsSlot({[](void*, WindowSettings& settings) {
                                                                      settings = saved;
                                                                      return true;
                                                                  },
                                                                  nullptr, nullptr});
    // Passed by reference: Create writes the planned size back, so 100x100 returns as the saved
    // 1280x720.
    int32_t width = 100;
    int32_t height = 100;
    GraphicsManager* manager = GraphicsManager::Create(width, height, kDisplayFullscreen | kDisplayVSync, nullptr);
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->OwnsDevice());
    ASSERT_NE(manager->Device(), nullptr);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    EXPECT_TRUE(manager->WindowedResult());
    EXPECT_FALSE(manager->IsFullscreen());
    EXPECT_TRUE(manager->CurrentParams().present.windowed);
    EXPECT_FALSE(manager->FullScreenParams().present.windowed);
    // The three modes of the default adapter, 640x480, 1280x720 and 1920x1080, so index 1 is the
    // middle one.
    EXPECT_EQ(manager->DisplayModeEntries().size(), 3u);
    EXPECT_EQ(manager->VideoModeCount(), 3);
    EXPECT_STREQ(manager->VideoModeAt(1)->name.CStr(), "1280x720 60 Hz");
    ASSERT_NE(manager->BackBufferTarget(), nullptr);
    EXPECT_EQ(manager->BackBufferTarget()->width, 1280u);
    EXPECT_STRNE(manager->AdapterDescription().CStr(), "N/A");
    GraphicsManager::Destroy();
    SetWindowSettingsSlot(previousSlot);
    SetDeviceFactory(previousFactory);

    // With kDisplayDeviceOnly the device alone is made.
    SetDeviceFactory(ValidatingDeviceFactory());
    // Set again because the first Create overwrote both.
    width = 640;
    height = 480;
    manager = GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->BackBufferTarget(), nullptr);
    EXPECT_STREQ(manager->AdapterDescription().CStr(), "N/A");
    GraphicsManager::Destroy();
    SetDeviceFactory(previousFactory);
}

// The frames' build clock and the fade-ins read it: it runs from the
// manager's making, unless a test pins it.
TEST(GraphicsManager, TheClockRunsUnlessPinned) {
    int32_t width = 64;
    int32_t height = 64;
    GraphicsManager* manager = GraphicsManager::Create(width, height, 0, nullptr);
    ASSERT_NE(manager, nullptr);
    const float start = manager->GetElapsedSeconds();
    EXPECT_GE(start, 0.0f);
    // A generous upper bound: it shows that the time counts from the manager's making and not from
    // some older start, without depending on the machine's speed.
    EXPECT_LT(start, 60.0f);
    bool advanced = false;
    // Polls until the clock moves, with a limit so that a stuck clock fails the test instead of
    // hanging it.
    for (uint32_t i = 0; i < 100000000u && !advanced; ++i)
        advanced = manager->GetElapsedSeconds() > start;
    EXPECT_TRUE(advanced);
    manager->SetElapsedSeconds(2.5f);
    EXPECT_EQ(manager->GetElapsedSeconds(), 2.5f);
    manager->SetElapsedSeconds(-1.0f);
    EXPECT_LT(manager->GetElapsedSeconds(), 60.0f);
    GraphicsManager::Destroy();
}

TEST(GraphicsManager, FrameStatisticsSampleOverMoreThanASecond) {
    int32_t width = 64;
    int32_t height = 64;
    GraphicsManager* manager = GraphicsManager::Create(width, height, 0, nullptr);
    ASSERT_NE(manager, nullptr);
    for (int i = 0; i < 10; ++i)
        manager->UpdateFrameStats();
    // Less than a second has passed, so no sample is complete and the rate is still zero.
    EXPECT_EQ(manager->FramesPerSecond(), 0.0f);
    // Pinning the time makes the sample's length exact. SwapBuffers then updates the statistics
    // itself as the eleventh frame and closes the sample: 10 frames / 2.0 s = 5 per second, where
    // counting all eleven would give 5.5, and 1000 / 5 = 200 ms per frame.
    manager->SetElapsedSeconds(2.0f);
    EXPECT_EQ(manager->SwapBuffers(), 11u);
    EXPECT_FLOAT_EQ(manager->FramesPerSecond(), 5.0f);
    EXPECT_FLOAT_EQ(manager->MillisecondsPerFrame(), 200.0f);
    GraphicsManager::Destroy();
}

}  // namespace
}  // namespace Yx
