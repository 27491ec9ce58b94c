// Textures without a device (headless runs): what the graphics manager
// makes in memory and refuses, its release queues, the kit texture emptied
// before a texture's device objects go, and the listeners told around a
// device reset.
#include "render/device/texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/flash/kit_memory.h"
#include "platform/flash/playback_renderer.h"
#include "render/device/graphics_manager.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A manager whose device is lost when the test says so.
class LosableGraphics final : public GraphicsManager {
public:
    LosableGraphics() : GraphicsManager(640, 480, 0, nullptr) {}
    void Lose() { MarkLost(); }
    bool resetWorks = true;

protected:
    bool DeviceReset(int32_t, int32_t) override { return resetWorks; }
};

struct RecordingListener final : DeviceResetListener {
    RecordingListener(std::vector<std::string>& log, const char* name) : log(log), name(name) {}
    void OnDeviceLost() override { log.push_back(name + std::string(" lost")); }
    void OnDeviceReset() override { log.push_back(name + std::string(" reset")); }
    std::vector<std::string>& log;
    const char* name;
};

TEST(GraphicsManager, MakesTheFormatsAndTargetsTheInterfaceAsksFor) {
    LosableGraphics graphics;
    const struct {
        uint32_t format, width, height, flags;
        uint32_t tag;
        size_t pitch;
    } made[] = {
        {kTEXFMT_8888, 30, 20, 0, kMEMTAG_Texture, 120},
        {kTEXFMT_A8, 30, 20, kTextureStateBit0, kMEMTAG_Texture, 30},
        {kTEXFMT_8888, 1280, 720, kTextureRenderTarget, kMEMTAG_RenderTarget, 5120},
        {kTEXFMT_A8, 16384, 1, 0, kMEMTAG_Texture, 16384},
    };
    for (const auto& c : made) {
        Texture* texture = graphics.CreateTexture(c.format, c.width, c.height, 1, c.flags);
        ASSERT_NE(texture, nullptr) << c.format << " " << c.width;
        EXPECT_EQ(Memory::BlockTag(texture), c.tag);
        EXPECT_EQ(texture->format, c.format);
        EXPECT_EQ(texture->flags, c.flags);
        EXPECT_EQ(texture->width, c.width);
        EXPECT_EQ(texture->height, c.height);
        ASSERT_NE(texture->internal, nullptr);
        EXPECT_EQ(texture->internal->Pitch(), c.pitch);
        uint8_t* bits = nullptr;
        size_t pitch = 0;
        ASSERT_TRUE(texture->Lock(bits, pitch));
        EXPECT_EQ(bits[pitch * (c.height - 1) + c.pitch - 1], 0);  // cleared, and all of it there
        texture->Unlock();
        graphics.ReleaseTexture(&texture);
        EXPECT_EQ(texture, nullptr);
    }
    test::TraceCapture trace;
    // No side, too wide, no depth surface and no block format in memory.
    const uint32_t refused[][3] = {
        {kTEXFMT_8888, 0, 4}, {kTEXFMT_8888, 16385, 4}, {kTEXFMT_D24S8, 4, 4}, {kTEXFMT_DXT1, 4, 4}};
    for (const auto& r : refused)
        EXPECT_EQ(graphics.CreateTexture(r[0], r[1], r[2], 1, 0), nullptr) << r[0] << " " << r[1];
    EXPECT_EQ(trace.ErrorCount(), 4);
    // Released textures outlive one frame step and go at the second.
    EXPECT_EQ(graphics.PendingTextureReleases(), 4u);
    graphics.BeginFrameStep();
    EXPECT_EQ(graphics.PendingTextureReleases(), 4u);
    graphics.BeginFrameStep();
    EXPECT_EQ(graphics.PendingTextureReleases(), 0u);
    graphics.ReleaseTexture(nullptr);
}

// Freeing the device objects empties the kit texture that shows them.
TEST(GraphicsManager, ReleaseEmptiesTheLinkedKitTexture) {
    flashkit::HeapAllocator heap;
    flashkit::Startup(&heap, nullptr);
    {
        flashkit::Ref<flashkit::NullPlaybackRenderer> playback =
            flashkit::Ref<flashkit::NullPlaybackRenderer>::Adopt(new flashkit::NullPlaybackRenderer);
        flashkit::Ref<flashkit::NullPlaybackTexture> shown =
            flashkit::Ref<flashkit::NullPlaybackTexture>::Adopt(playback->CreateTexture());
        LosableGraphics graphics;
        Texture* texture = graphics.CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
        shown->InitFromDevice(reinterpret_cast<uintptr_t>(texture->internal), 4, 4,
                              reinterpret_cast<uintptr_t>(texture));
        texture->kitTexture = shown.Get();
        texture->Release();
        EXPECT_TRUE(shown->Released());
        EXPECT_EQ(shown->DeviceTexture(), 0u);
        EXPECT_EQ(texture->kitTexture, nullptr);
        EXPECT_EQ(texture->internal, nullptr);
        uint8_t* bits;
        size_t pitch;
        EXPECT_FALSE(texture->Lock(bits, pitch));
        graphics.ReleaseTexture(&texture);
    }
    EXPECT_EQ(flashkit::Shutdown(), 0);
}

// Listeners hear of a loss before the reset and of the reset after, in
// registration order; a failed reset tells them nothing more.
TEST(GraphicsManager, TellsResetListenersInOrder) {
    std::vector<std::string> log;
    RecordingListener first(log, "first"), second(log, "second");
    AddDeviceResetListener(&first);
    AddDeviceResetListener(&second);
    AddDeviceResetListener(&first);  // once
    LosableGraphics graphics;
    graphics.Lose();
    graphics.BeginFrameStep();
    EXPECT_FALSE(graphics.IsDeviceLost());
    EXPECT_EQ(log, (std::vector<std::string>{"first lost", "second lost", "first reset", "second reset"}));
    log.clear();
    RemoveDeviceResetListener(&first);
    graphics.resetWorks = false;
    graphics.Lose();
    graphics.HandleLostDevice();
    EXPECT_TRUE(graphics.IsDeviceLost());
    EXPECT_EQ(log, std::vector<std::string>{"second lost"});
    RemoveDeviceResetListener(&second);
}

}  // namespace
}  // namespace Yx
