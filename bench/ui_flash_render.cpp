// What the Flash interface's frame costs on the main thread and on the
// render thread: ten movies of 50 widgets (half rectangles, half images)
// displayed into the recording renderer and captured as a snapshot, beside
// the same displays into the kit's null renderer (the recording's own cost
// is the difference); and the replay of such a snapshot into the kit's null
// playback renderer, which draws nothing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/flash/kit_file.h"
#include "platform/flash/kit_memory.h"
#include "platform/flash/loader.h"
#include "platform/flash/movie_def.h"
#include "platform/flash/movie_view.h"
#include "platform/flash/playback_renderer.h"
#include "render/device/graphics_manager.h"
#include "ui/flash/flash_memory.h"
#include "ui/flash/flash_recording_renderer.h"
#include "ui/flash/flash_render_snapshot.h"

namespace Yx {
namespace {

using namespace flashkit;

constexpr int kMovies = 10;
constexpr int kWidgets = 50;

// A movie of kWidgets widgets over five images.
std::string MovieText(int movie) {
    std::string text = "FlashMovieDescription { Images = [";
    for (int i = 0; i < 5; ++i)
        text += "{ Name = \"I" + std::to_string(i) + "\"; Width = 32; Height = 32; Color = 0xFF" +
                std::to_string(movie) + "0" + std::to_string(i) + "0; },";
    text += "]; Widgets = [";
    for (int i = 0; i < kWidgets; ++i) {
        const std::string place = "X = " + std::to_string(20 * (i % 10)) + "; Y = " + std::to_string(20 * (i / 10)) +
                                  "; Width = 16; Height = 16;";
        if (i % 2 == 0)
            text += "{ Name = \"W" + std::to_string(i) + "\"; Kind = \"rectangle\"; " + place + " },";
        else
            text += "{ Name = \"W" + std::to_string(i) + "\"; Kind = \"image\"; Image = \"I" + std::to_string(i % 5) +
                    "\"; " + place + " },";
    }
    return text + "]; }";
}

class MovieOpener final : public FileOpener {
public:
    flashkit::File* OpenFile(const char* name) override {
        const int movie = name[0] - '0';
        m_texts[movie] = MovieText(movie);
        return new MemoryFile(m_texts[movie].data(), m_texts[movie].size());
    }

private:
    std::string m_texts[kMovies];
};

// The movies loaded twice: over the recording renderer and over the kit's
// null renderer, a view each.
struct Screens {
    Ref<FlashRecordingRenderer> recording;
    Ref<NullPlaybackRenderer> null;
    std::vector<Ref<MovieView>> recorded;
    std::vector<Ref<MovieView>> direct;

    Screens() {
        Startup(&TheFlashKitAllocators().main, &TheFlashKitAllocators().debug);
        int32_t width = 1280, height = 720;
        GraphicsManager::Create(width, height, 0, nullptr);
        null = Ref<NullPlaybackRenderer>::Adopt(new NullPlaybackRenderer);
        recording = Ref<FlashRecordingRenderer>::Adopt(FlashRecordingRenderer::Create(null.Get()));
        Load(recording.Get(), recorded);
        Load(null.Get(), direct);
        // The image binds go with the first snapshot.
        Capture()->Release();
    }
    void Load(Renderer* renderer, std::vector<Ref<MovieView>>& views) {
        MovieOpener opener;
        Loader loader(opener);
        Ref<RenderConfig> config = Ref<RenderConfig>::Adopt(new RenderConfig(renderer, kRenderCacheShapes));
        loader.SetRenderConfig(config.Get());
        for (int movie = 0; movie < kMovies; ++movie) {
            Ref<MovieDef> def = Ref<MovieDef>::Adopt(loader.CreateMovie((std::to_string(movie) + ".gfx").c_str()));
            views.push_back(Ref<MovieView>::Adopt(def->CreateView()));
        }
    }
    void Display(Renderer& renderer, const std::vector<Ref<MovieView>>& views) {
        renderer.BeginFrame();
        for (const Ref<MovieView>& view : views)
            view->Display();
        renderer.EndFrame();
    }
    FlashRenderSnapshotImpl* Capture() {
        Display(*recording, recorded);
        return recording->CaptureSnapshot();
    }
};

Screens& TheScreens() {
    static Screens screens;
    return screens;
}

void BM_RecordAndCapture(benchmark::State& state) {
    Screens& screens = TheScreens();
    for (auto _ : state) {
        FlashRenderSnapshotImpl* snapshot = screens.Capture();
        benchmark::DoNotOptimize(snapshot);
        snapshot->Release();  // a frame never drawn: the next capture folds it
    }
    state.SetItemsProcessed(state.iterations() * kMovies * kWidgets);
}

void BM_DisplayIntoTheNullRenderer(benchmark::State& state) {
    Screens& screens = TheScreens();
    for (auto _ : state)
        screens.Display(*screens.null, screens.direct);
    state.SetItemsProcessed(state.iterations() * kMovies * kWidgets);
}

void BM_ReplayWithoutDrawing(benchmark::State& state) {
    Screens& screens = TheScreens();
    FlashRenderSnapshotImpl* snapshot = screens.Capture();
    for (auto _ : state)
        benchmark::DoNotOptimize(snapshot->Replay(true));
    state.SetItemsProcessed(state.iterations() * kMovies * kWidgets);
    state.counters["commands"] = double(snapshot->Commands().Count());
    snapshot->Release();
}

BENCHMARK(BM_RecordAndCapture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisplayIntoTheNullRenderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplayWithoutDrawing)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
