// Screen text per frame: 1,000 labels with an icon each laid out and wrapped
// into a text queue (every piece measured with the baked fonts), alone and
// while a second thread draws queued text under the same font lock. The
// ratio of the two is the lock's cost to the main thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gfx/font_atlas.h"
#include "platform/gfx/gfx_device.h"
#include "render/device/font_manager.h"
#include "render/device/graphics_device.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/device/text_queue.h"
#include "render/device/texture.h"
#include "render_device_bench_support.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

constexpr int kLabels = 1000;
constexpr const char* kLabel = "Press /A/ to pick up the heavy cannon and its ammunition belt";

const gfx::FontAtlas& Atlas() {
    static gfx::FontAtlas atlas;
    static const bool read = [] {
        std::ifstream in(YX_FONT_ATLAS, std::ios::binary | std::ios::ate);
        std::vector<char> bytes(in ? size_t(in.tellg()) : 0);
        in.seekg(0);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        return atlas.Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) == nullptr;
    }();
    (void)read;
    return atlas;
}

// A 1280 x 720 manager on the validating device, the baked fonts and the
// icon "A" (a resident 32 x 32 texture record).
struct Scene {
    Scene() {
        Rs_Init();
        dataRoot = std::make_unique<bench::BuildDataRoot>();
        FontManager::SetAtlas(&Atlas());
        const DeviceFactory previous = SetDeviceFactory(ValidatingDeviceFactory());
        int32_t width = 1280;
        int32_t height = 720;
        manager = GraphicsManager::Create(width, height, 0, nullptr);
        SetDeviceFactory(previous);
        font = manager->CreateFont(18, "Label", 0, 0, false);
        context = manager->CreateRenderContext();
        icon = Texture::Create(kMEMTAG_Texture);
        icon->width = 32;
        icon->height = 32;
        uint32_t ref = kRsNullRef;
        Rs_InstanceMgr::Get()->BindRuntimeInstance(ref, &Texture::StaticRsDescriptor(), icon);
        SetTextIcon("A", TextureRef(ref));
    }
    ~Scene() {
        ClearTextIcons();
        manager->ReleaseFont(font);
        GraphicsManager::Destroy();
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        dataRoot.reset();
        // A runtime instance stays its binder's.
        Texture::Destroy(icon);
        FontManager::SetAtlas(nullptr);
    }

    void LayOut(TextQueue& queue) const {
        queue.Clear();
        for (int i = 0; i < kLabels; ++i) {
            const int32_t x = (i % 5) * 250;
            const int32_t y = (i / 5) % 36 * 20;
            queue.AddText(kLabel, kTextWrap, font, {x, y, x + 220, y + 100}, Color(), 1);
        }
    }

    std::unique_ptr<bench::BuildDataRoot> dataRoot;
    GraphicsManager* manager = nullptr;
    Font* font = nullptr;
    RenderContext* context = nullptr;
    Texture* icon = nullptr;
};

void BM_LayoutThousandLabels(benchmark::State& state) {
    Scene scene;
    TextQueue queue;
    for (auto _ : state) {
        scene.LayOut(queue);
        benchmark::DoNotOptimize(queue.Items(1).Count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLabels);
}
BENCHMARK(BM_LayoutThousandLabels)->Unit(benchmark::kMillisecond);

// The same while the device's owner draws 200 queued lines a frame.
void BM_LayoutThousandLabelsWhileDrawing(benchmark::State& state) {
    Scene scene;
    TextQueue drawnQueue;
    for (int i = 0; i < 200; ++i)
        drawnQueue.AddText("drawn while the main thread lays out", 0, scene.font, {0, i * 3, 0, i * 3}, Color(), 1);
    gfx::Device* device = scene.manager->Device();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> frames{0};
    device->DetachThread();
    std::thread render([&] {
        device->AttachThread();
        while (!stop.load()) {
            device->BeginScene();
            drawnQueue.DrawLayer(*scene.context, 1, Matrix44());
            device->EndScene();
            frames.fetch_add(1);
        }
        device->DetachThread();
    });
    TextQueue queue;
    for (auto _ : state) {
        scene.LayOut(queue);
        benchmark::DoNotOptimize(queue.Items(1).Count());
    }
    stop.store(true);
    render.join();
    device->AttachThread();
    state.counters["draw_frames"] = double(frames.load());
    state.SetItemsProcessed(int64_t(state.iterations()) * kLabels);
}
BENCHMARK(BM_LayoutThousandLabelsWhileDrawing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace Yx
