// What the recording renderer's tests share: a renderer over a recording
// playback renderer with a graphics manager to make engine textures, and
// the snapshot printed one command per line with its operands.
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>

#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "ui/flash/flash_memory.h"
#include "ui/flash/flash_recording_renderer.h"
#include "ui/flash/flash_render_commands.h"
#include "ui/flash/flash_render_snapshot.h"
#include "ui/flash/recording_playback.h"

namespace Yx::test {

// Per command code: its name and the form of each operand (u unsigned, i
// signed, x hexadecimal, f float).
struct FlashCommandForm {
    const char* name;
    const char* operands;
};
inline constexpr FlashCommandForm kFlashCommandForms[kFlashCommandLimit] = {
    {"?", ""},
    {"FrameStart", ""},
    {"FrameEnd", ""},
    {"DisplayStart", "xiiiiiiiiiiuuuffff"},
    {"DisplayEnd", ""},
    {"SetMatrix", "ffffff"},
    {"SetUserMatrix", "ffffff"},
    {"SetColorTransform", "ffffffff"},
    {"PushBlendMode", "u"},
    {"PopBlendMode", ""},
    {"LinesOff", ""},
    {"LineColor", "x"},
    {"FillOff", ""},
    {"FillColor", "x"},
    {"BitmapFill", "uffffffx"},
    {"GouraudFill", ""},
    {"GouraudFillOne", "uuffffffx"},
    {"GouraudFillTwo", "uuuffffffffffffx"},
    {"VertexData", "uuuu"},
    {"IndexData", "uuuu"},
    {"DrawLineStrip", "iiu"},
    {"DrawTriangles", "iiiiiu"},
    {"DrawBitmaps", "uuuuuffffff"},
    {"MaskStart", "u"},
    {"MaskEnd", ""},
    {"MaskOff", ""},
    {"BindTexture", "uu"},
    {"Unused27", "uuu"},
    {"UpdateTexture", "uxxu"},
    {"ReleaseTexture", "uux"},
    {"EndOfSnapshot", ""},
};

// One line per command: its name and operands.
inline std::string DescribeSnapshot(const FlashRenderSnapshotImpl& snapshot) {
    std::string text;
    uint32_t at = 0;
    for (uint8_t command : snapshot.Commands()) {
        const FlashCommandForm& form = kFlashCommandForms[command < kFlashCommandLimit ? command : 0];
        text += form.name;
        for (const char* kind = form.operands; *kind != 0; ++kind) {
            const uint32_t word = snapshot.Operands()[at++];
            char value[32];
            if (*kind == 'f')
                std::snprintf(value, sizeof value, " %g", double(std::bit_cast<float>(word)));
            else if (*kind == 'i')
                std::snprintf(value, sizeof value, " %d", int32_t(word));
            else if (*kind == 'x')
                std::snprintf(value, sizeof value, " 0x%x", word);
            else
                std::snprintf(value, sizeof value, " %u", word);
            text += value;
        }
        text += "\n";
    }
    return text;
}

// The command codes of a snapshot, in order.
inline std::vector<int> CommandCodes(const FlashRenderSnapshotImpl& snapshot) {
    return std::vector<int>(snapshot.Commands().begin(), snapshot.Commands().end());
}

class FlashRenderFixture : public testing::Test {
protected:
    void SetUp() override {
        // Images and their pixels come from the kit's allocator.
        flashkit::Startup(&TheFlashKitAllocators().main, &TheFlashKitAllocators().debug);
        int32_t width = 1280, height = 720;
        ASSERT_NE(GraphicsManager::Create(width, height, 0, nullptr), nullptr);
        playback = new RecordingPlayback;
        renderer = FlashRecordingRenderer::Create(playback);
        ASSERT_NE(renderer, nullptr);
    }
    void TearDown() override {
        if (renderer != nullptr) {
            renderer->Shutdown();
            renderer->Release();
        }
        playback->Release();
        GraphicsManager::Destroy();
        EXPECT_EQ(flashkit::Shutdown(), 0);
    }

    FlashRenderSnapshotImpl& Current() const { return *renderer->CurrentSnapshot(); }
    // Closes the current snapshot and renders it; answers whether it drew.
    bool CaptureAndRender() {
        FlashRenderSnapshotImpl* snapshot = renderer->CaptureSnapshot();
        const bool drew = snapshot->Render(context);
        snapshot->Release();
        return drew;
    }
    // Closes the current snapshot and drops it unrendered (a dropped frame).
    void CaptureAndDrop() { renderer->CaptureSnapshot()->Release(); }

    RecordingPlayback* playback = nullptr;
    FlashRecordingRenderer* renderer = nullptr;
    RenderContext context;
};

}  // namespace Yx::test
