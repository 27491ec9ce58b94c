// The sample scene on the validating device: the whole frame road (the
// scene graph, its render thread and render pool, the graphics manager
// with the project's packed shaders and glyph atlas, which the build makes). Each presented
// frame's device counters are kept in order, so that tests can hold them to
// a budget or compare runs.
#pragma once
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/gfx/validating_device.h"
#include "render/device/render_device_test_support.h"
#include "render_sample/sample_scene.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace Yx::test {

using EndToEndOptions = sample::SampleSceneOptions;

// The device, resource system, shaders and fonts, ready before the scene.
struct EndToEndDevice {
    explicit EndToEndDevice(const EndToEndOptions& options)
        : device(options.width, options.height, kDisplayDeviceOnly) {
        EXPECT_TRUE(Rs_Init());
        EXPECT_TRUE(sample::LoadPackedShaders(YX_TEST_SHADER_ROOT));
        EXPECT_TRUE(sample::LoadSampleFonts(YX_TEST_SHADER_ROOT));
    }
    ~EndToEndDevice() {
        Rs_ClearMountedFiles();
        Rs_Shutdown();
    }
    DeviceManager device;
};

class EndToEndScene : public EndToEndDevice, public sample::SampleScene {
public:
    explicit EndToEndScene(const EndToEndOptions& options = EndToEndOptions())
        : EndToEndDevice(options), SampleScene(options) {}
    ~EndToEndScene() override { Stop(); }

    // The counters of each presented frame, in order (call once drawn).
    std::vector<gfx::DeviceCounters> Frames() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_frames;
    }

protected:
    void OnFrameDrawn(const SceneFrame&, bool presented) override {
        if (!presented)
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        m_frames.push_back(device.device->FrameCounters());
    }

private:
    std::mutex m_lock;
    std::vector<gfx::DeviceCounters> m_frames;
};

}  // namespace Yx::test
