// The screen fade, overlay and letterbox are written on the main thread and
// read by the render thread while it draws: run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "render/device/render_context.h"
#include "render/scene/render_residency_test_support.h"
#include "render/scene/render_target_set.h"
#include "render/scene/scene_frame.h"
#include "render/scene/scene_graph.h"

namespace Yx {
namespace {

class ScreenFadeConcurrencyTest : public test::ResidencyFixture {
protected:
    void SetUp() override {
        ResidencyFixture::SetUp();
        SceneFrame::InitArenaPool();
        scene = std::make_unique<SceneGraph>(RenderSettings());
    }
    void TearDown() override {
        scene.reset();
        SceneFrame::FreeArenaPool();
        ResidencyFixture::TearDown();
    }
    std::unique_ptr<SceneGraph> scene;
};

TEST_F(ScreenFadeConcurrencyTest, ConcurrencyMainThreadFadesWhileFramesRead) {
    // The process's set (a scene graph without a device makes none).
    ASSERT_EQ(RenderTargetSet::Get(), nullptr);
    RenderTargetSet* targets = RenderTargetSet::Create(*graphics, scene.get(), 0);
    ASSERT_NE(targets, nullptr);
    const TextureRef texture(LoadedTexture());
    std::atomic<bool> done{false};
    std::thread render([&] {
        SceneFrame frame(false);
        RenderContext context;
        uint32_t frames = 0;
        while (!done.load() || frames < 100) {
            const ScreenOverlayValues values = targets->ScreenValues();
            EXPECT_GE(values.fadeAmount, 0.0f);
            EXPECT_LE(values.letterboxAmount, 1.0f);
            frame.SetPostConstants(context, *targets);
            ++frames;
        }
    });
    for (int i = 0; i < 400; ++i) {
        if (i % 50 == 0) {
            scene->SetAlphaFadeout((i / 50) % 2 == 0);
            targets->SetOverlayTexture(texture, 0.6f);
            targets->SetLetterbox(i % 100 == 0);
        }
        targets->UpdateFade(scene.get(), 1.0f / 30.0f);
    }
    done.store(true);
    render.join();
    RenderTargetSet::Destroy();
}

}  // namespace
}  // namespace Yx
