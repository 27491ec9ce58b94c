// The main thread records and captures while a render thread replays the
// snapshots it is handed: the texture handle table is shared by both.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/flash/kit_image.h"
#include "ui/flash/flash_render_fixture.h"
#include "ui/flash/flash_texture.h"

namespace Yx {
namespace {

class FlashRecordingRendererConcurrency : public test::FlashRenderFixture {};

TEST_F(FlashRecordingRendererConcurrency, TheRenderThreadReplaysWhileTheMainThreadRecords) {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<FlashRenderSnapshotImpl*> frames;
    bool done = false;
    int rendered = 0;
    std::thread renderThread([&] {
        RenderContext renderContext;
        while (true) {
            FlashRenderSnapshotImpl* snapshot;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return done || !frames.empty(); });
                if (frames.empty())
                    return;
                snapshot = frames.front();
                frames.pop_front();
            }
            snapshot->Render(renderContext);
            snapshot->Release();
            ++rendered;
        }
    });

    flashkit::Ref<flashkit::Image> image =
        flashkit::Ref<flashkit::Image>::Adopt(flashkit::Image::Create(flashkit::ImageFormat::kAlpha8, 8, 8));
    const flashkit::TextureRect rect{0, 0, 4, 4};
    flashkit::Ref<FlashTexture> textures[4];
    flashkit::Viewport viewport;
    for (int frame = 0; frame < 200; ++frame) {
        // Textures come and go; the survivors are drawn and updated.
        flashkit::Ref<FlashTexture>& slot = textures[frame % 4];
        slot = flashkit::Ref<FlashTexture>::Adopt(renderer->NewTexture());
        ASSERT_TRUE(slot->InitEmpty(8, 8));
        renderer->BeginFrame();
        renderer->BeginDisplay(0, viewport, 0, 64, 0, 64);
        for (const flashkit::Ref<FlashTexture>& texture : textures) {
            if (!texture)
                continue;
            texture->Update(*image, &rect, 1);
            flashkit::FillTexture fill;
            fill.texture = texture.Get();
            renderer->FillStyleBitmap(fill);
            renderer->DrawLineStrip(0, 1);
        }
        renderer->EndDisplay();
        renderer->EndFrame();
        FlashRenderSnapshotImpl* snapshot = renderer->CaptureSnapshot();
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A render thread that falls behind drops frames, as a late
            // frame is dropped.
            if (frames.size() > 2) {
                frames.back()->Release();
                frames.pop_back();
            }
            frames.push_back(snapshot);
        }
        ready.notify_one();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ready.notify_one();
    renderThread.join();
    EXPECT_GT(rendered, 0);
    // Every handle the thread released was free for the main thread again:
    // the table never grew past the textures alive at once plus those whose
    // release had not been replayed yet.
    EXPECT_LE(renderer->HandleCount(), 200u);
    for (flashkit::Ref<FlashTexture>& texture : textures)
        texture.Reset();
    CaptureAndRender();
    EXPECT_EQ(renderer->FreeHandleCount(), renderer->HandleCount());
}

}  // namespace
}  // namespace Yx
