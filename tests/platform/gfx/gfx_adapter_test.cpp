/*
 * Checks the adapter queries and the two steps that lead to a device: CheckPresentParams, which
 * validates and completes the presentation settings, and CreateDevice, which also judges the
 * adapter index and the creation flags. The adapters are plain descriptions that the tests edit,
 * so a missing capability or an empty mode list needs no real hardware. CheckPresentParams answers
 * null for valid settings, while CreateDevice answers a Result.
 */
#include "platform/gfx/gfx_adapter.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace Yx::gfx {
namespace {

// The start-up gate: A8R8G8B8 cube render targets on an X8R8G8B8 display.
bool PassesGate(const Adapter& adapter) {
    return adapter.CheckDeviceFormat(0, Format::kX8R8G8B8, kUsageRenderTarget, ResourceKind::kCubeTexture,
                                     Format::kA8R8G8B8);
}

TEST(Adapter, CheckDeviceFormatFollowsTheFormatTable) {
    EXPECT_TRUE(PassesGate(Adapter()));
    AdapterDescription weak;
    // The support table is indexed by format. Clearing this one bit for A8R8G8B8 is enough to fail
    // the gate, whatever else the format supports.
    weak.formatSupport[static_cast<uint32_t>(Format::kA8R8G8B8)] &= ~kSupportRenderTarget;
    EXPECT_FALSE(PassesGate(Adapter(weak)));
    const Adapter adapter;
    EXPECT_FALSE(adapter.CheckDeviceFormat(0, Format::kR5G6B5, 0, ResourceKind::kTexture, Format::kDXT1));
    EXPECT_FALSE(adapter.CheckDeviceFormat(0, Format::kX8R8G8B8, 0, ResourceKind::kVolumeTexture, Format::kDXT5));
    EXPECT_TRUE(
        adapter.CheckDeviceFormat(0, Format::kX8R8G8B8, kUsageDepthStencil, ResourceKind::kSurface, Format::kD24FS8));
    // A default Adapter holds one adapter, so index 1 is already out of range.
    EXPECT_FALSE(adapter.CheckDeviceFormat(1, Format::kX8R8G8B8, 0, ResourceKind::kTexture, Format::kL8));
}

TEST(Adapter, ModesAreListedPerFormatInOrder) {
    AdapterDescription description;
    // The default description comes with modes of its own, which would upset the counts below.
    description.modes.Clear();
    description.modes.PushBack({800, 600, 60, Format::kX8R8G8B8});
    description.modes.PushBack({800, 600, 60, Format::kR5G6B5});
    description.modes.PushBack({1024, 768, 75, Format::kX8R8G8B8});
    description.identifier = "second adapter";
    Adapter adapter;
    // The added adapter takes index 1, after the default one at index 0.
    adapter.AddAdapter(description);
    ASSERT_EQ(adapter.AdapterCount(), 2u);
    EXPECT_STREQ(adapter.Identifier(1), "second adapter");
    EXPECT_EQ(adapter.ModeCount(1, Format::kX8R8G8B8), 2u);
    DisplayMode mode;
    // The index counts only modes of the asked format. The R5G6B5 mode is skipped, so index 1 is
    // the third mode in the list, 1024 x 768, and index 2 is past the end.
    ASSERT_TRUE(adapter.EnumMode(1, Format::kX8R8G8B8, 1, &mode));
    EXPECT_EQ(mode.width, 1024u);
    EXPECT_EQ(mode.refreshRate, 75u);
    EXPECT_FALSE(adapter.EnumMode(1, Format::kX8R8G8B8, 2, &mode));
    ASSERT_TRUE(adapter.CurrentDisplayMode(0, &mode));
    EXPECT_EQ(mode.width, 1280u);
}

TEST(CheckPresentParams, RefusesWhatNoDeviceCanPresent) {
    AdapterDescription noModes;
    noModes.modes.Clear();
    struct Row {
        const char* name;
        // Held by reference, so the descriptions must outlive the rows.
        const AdapterDescription& adapter;
        PresentParams params;
        bool valid;
    };
    const AdapterDescription standard;
    PresentParams windowed;
    windowed.windowed = true;
    windowed.backBufferWidth = 300;
    windowed.backBufferHeight = 200;
    // The variants copy the valid windowed settings and change one field, so a refusal has a
    // single cause.
    PresentParams fourBuffers = windowed;
    fourBuffers.backBufferCount = 4;
    PresentParams refreshed = windowed;
    refreshed.refreshRate = 60;
    PresentParams odd = windowed;
    // 300 x 200 is fine for a window but is not in the standard adapter's mode list. With an empty
    // list there is nothing to match, and the same settings pass.
    odd.windowed = false;
    PresentParams sixteenBit = windowed;
    sixteenBit.backBufferFormat = Format::kR5G6B5;
    PresentParams huge = windowed;
    huge.backBufferWidth = 16385;
    const Row rows[] = {
        {"windowed, any size", standard, windowed, true},
        {"four back buffers", standard, fourBuffers, false},
        {"a windowed refresh rate", standard, refreshed, false},
        {"full-screen size outside the mode list", standard, odd, false},
        {"full-screen without a mode list", noModes, odd, true},
        {"a back buffer that is no display format", standard, sixteenBit, false},
        {"a side past 16384", standard, huge, false},
        {"full-screen at the current mode's size", standard, PresentParams(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PresentParams resolved;
        // Only the verdict is compared here, not the wording of the reason.
        EXPECT_EQ(CheckPresentParams(row.adapter, row.params, resolved) == nullptr, row.valid);
    }
    PresentParams resolved;
    // Default settings are full-screen and take their size from the adapter's current mode, which
    // the resolved copy reports as 1280 x 720.
    ASSERT_EQ(CheckPresentParams(standard, PresentParams(), resolved), nullptr);
    EXPECT_EQ(resolved.backBufferWidth, 1280u);
    EXPECT_EQ(resolved.backBufferHeight, 720u);
}

TEST(CreateDevice, NeedsOneVertexProcessingBehaviour) {
    const Adapter adapter;
    PresentParams params;
    params.windowed = true;
    params.backBufferWidth = 4;
    params.backBufferHeight = 4;
    std::unique_ptr<Device> device;
    {
        // Holds the trace of the expected failures. The block ends its life before the creation
        // that must succeed.
        Yx::test::TraceCapture quiet;
        // kCreateMultithreaded alone names no vertex processing and the next call names two;
        // exactly one is required. The third call has good flags but an adapter index out of
        // range.
        EXPECT_EQ(CreateDevice(adapter, 0, params, kCreateMultithreaded, &device), Result::kInvalidCall);
        EXPECT_EQ(CreateDevice(adapter, 0, params, kCreateHardwareVertexProcessing | kCreateSoftwareVertexProcessing,
                               &device),
                  Result::kInvalidCall);
        EXPECT_EQ(CreateDevice(adapter, 1, params, kCreateHardwareVertexProcessing, &device), Result::kInvalidCall);
        EXPECT_EQ(device, nullptr);
    }
    // An assertion, because the device is dereferenced next. The extra flags do not disturb the
    // single vertex processing choice.
    ASSERT_EQ(CreateDevice(adapter, 0, params,
                           kCreateHardwareVertexProcessing | kCreateMultithreaded | kCreateFpuPreserve, &device),
              Result::kOk);
    EXPECT_EQ(device->Present(), Result::kOk);
}

}  // namespace
}  // namespace Yx::gfx
