// The interface's frame drawn by the kit's playback renderer: ten movies'
// displays of 50 rectangles each and 400 glyphs from an 8-bit glyph
// texture, at 640 x 360.
//
// - BM_PlaybackOnGl: on the GL backend (EGL without a display, or the
//   window's GL under Xvfb), the validating device in front, each frame
//   read back so that the rasteriser finishes.
// - BM_SdlGeometry: the same quads through SDL2's renderer on its OpenGL
//   driver with SDL_RenderGeometry (a hidden window: it needs a display,
//   else it is skipped), read back the same way. The ratio of the two is the
//   figure of interest.
// - BM_PlaybackCalls: the device calls of one frame on the validating device
//   alone, as counters: a deterministic budget (one draw per shape and per
//   text, no state sent twice).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/flash/gfx_playback_renderer.h"
#include "platform/flash/kit_memory.h"
#include "platform/gfx/gl_device.h"
#include "platform/gfx/validating_device.h"

namespace {

using namespace Yx;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint32_t kMovies = 10;
constexpr uint32_t kWidgets = 50;
constexpr uint32_t kGlyphs = 400;

// Coordinates are in the 1280 x 720 stage that DrawFrame hands to BeginDisplay, not in pixels.
// Widgets sit ten to a row, and each movie is shifted 4 units right and down from the one before.
// The last widget of the last movie starts at (1116, 556) and ends at (1216, 666), so no quad is
// clipped by the stage's edge.
struct Scene {
    float quads[kMovies][kWidgets][8];
    uint32_t colours[kWidgets];
    std::vector<flashkit::BitmapDesc> glyphs;
    Scene() {
        for (uint32_t m = 0; m < kMovies; ++m)
            for (uint32_t w = 0; w < kWidgets; ++w) {
                const float x = float((w % 10) * 120 + m * 4);
                const float y = float((w / 10) * 130 + m * 4);
                // Corners run top left, top right, bottom left, bottom right. kQuad depends on
                // that order: its two triangles share the diagonal from corner 1 to corner 2.
                const float q[8] = {x, y, x + 100, y, x, y + 110, x + 100, y + 110};
                std::memcpy(quads[m][w], q, sizeof q);
            }
        // ARGB with alpha 0x80, so every rectangle has to be blended. Red rises and green falls by
        // 5 a widget, which keeps both within a byte: widget 49 gets red 245 and green 10, or
        // 0x80F50A40.
        for (uint32_t w = 0; w < kWidgets; ++w)
            colours[w] = 0x80000000u | (w * 5) << 16 | (255 - w * 5) << 8 | 0x40;
        // Eight rows of 50 glyphs. Each takes one of 16 cells across the page, 16 of its 256
        // texels wide and the full 32 high, and covers 16 x 24 stage units, which is 8 x 12 pixels
        // on the target.
        for (uint32_t g = 0; g < kGlyphs; ++g) {
            const float x = float((g % 50) * 24 + 20);
            const float y = float((g / 50) * 40 + 300);
            const float u = float(g % 16) / 16.0f;
            glyphs.push_back({x, y, x + 16, y + 24, u, 0.0f, u + 1.0f / 16.0f, 1.0f, 0xFFFFFFFF});
        }
    }
};

constexpr uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};
// SDL_RenderGeometry takes int indices, hence the second copy of kQuad.
constexpr int kQuadInts[6] = {0, 1, 2, 2, 1, 3};

// Issues one whole frame of the scene: 10 x 50 rectangle draws and one glyph batch, 501 in all. It
// opens no device scene itself; the callers put BeginScene and EndScene around it.
void DrawFrame(flashkit::GfxPlaybackRenderer& r, const Scene& scene, flashkit::Texture* glyphs) {
    flashkit::Viewport viewport;
    viewport.bufferWidth = viewport.width = int32_t(kWidth);
    viewport.bufferHeight = viewport.height = int32_t(kHeight);
    r.BeginFrame();
    for (uint32_t m = 0; m < kMovies; ++m) {
        // The 1280 x 720 stage lands on a 640 x 360 viewport, a scale of one half. BM_SdlGeometry
        // applies the same factor to its vertices by hand.
        r.BeginDisplay(0, viewport, 0.0f, 1280.0f, 0.0f, 720.0f);
        for (uint32_t w = 0; w < kWidgets; ++w) {
            r.FillStyleColor(scene.colours[w]);
            // Style, vertices and indices are set again for each shape although the indices never
            // change, so the renderer has repeated state to filter out.
            r.SetVertexData(scene.quads[m][w], 4, flashkit::kVertexXY32f, nullptr);
            r.SetIndexData(kQuad, 6, flashkit::kIndex16, nullptr);
            r.DrawIndexedTriList(0, 0, 4, 0, 2);
        }
        // All 400 glyphs go in a single call within the first movie's display, so text adds one
        // draw to the frame and not one per movie.
        if (m == 0)
            r.DrawBitmaps(scene.glyphs.data(), kGlyphs, 0, flashkit::Matrix(), glyphs, nullptr);
        r.EndDisplay();
    }
    r.EndFrame();
}

// The kit, a device (GL or none), the renderer and a glyph texture.
struct PlaybackRig {
    // Startup comes first because the renderer and texture are kit objects. If the device cannot
    // be made, the constructor returns early with renderer and texture empty, so a caller must
    // test them before drawing.
    explicit PlaybackRig(bool gl) {
        flashkit::Startup(&allocator, &debug);
        gfx::PresentParams params;
        params.backBufferWidth = kWidth;
        params.backBufferHeight = kHeight;
        params.windowed = true;
        device = gl ? gfx::CreateCheckedGlDevice(params, gfx::GlProvider::kAuto)
                    : gfx::CreateValidatingDevice(gfx::AdapterDescription(), nullptr, params);
        if (device == nullptr)
            return;
        renderer = flashkit::Ref<flashkit::GfxPlaybackRenderer>::Adopt(flashkit::GfxPlaybackRenderer::Create(*device));
        device->CreateTexture(256, 32, 1, 0, gfx::Format::kA8, gfx::Pool::kManaged, &page, "glyphs");
        texture = flashkit::Ref<flashkit::GfxPlaybackTexture>::Adopt(renderer->CreateTexture());
        // The kit texture is laid over the device page, whose pointer travels as an integer. The
        // rig keeps its own reference in page and releases it in the destructor.
        texture->InitFromDevice(reinterpret_cast<uintptr_t>(page), 256, 32, 0);
        // One byte per texel for kA8, so the pitch passed below is 256. The value 0xC0 is also the
        // alpha of the SDL texture, which gives both paths the same coverage to blend.
        std::vector<uint8_t> rows(256 * 32, 0xC0);
        texture->UpdateRegion({0, 0, 256, 32}, rows.data(), 256);
    }
    // The order matters: texture and renderer go before the device they were made on, and all of
    // them before Shutdown. Left to the members' own destructors, they would be released only
    // after the kit had been shut down. After a failed start the references are empty and page is
    // null, and Shutdown still pairs with Startup.
    ~PlaybackRig() {
        texture.Reset();
        renderer.Reset();
        if (page != nullptr)
            page->Release();
        device.reset();
        flashkit::Shutdown();
    }
    flashkit::HeapAllocator allocator;
    // Built from allocator, so it must stay declared after it.
    flashkit::ForwardingDebugAllocator debug{allocator};
    std::unique_ptr<gfx::ValidatingDevice> device;
    flashkit::Ref<flashkit::GfxPlaybackRenderer> renderer;
    gfx::Texture* page = nullptr;
    flashkit::Ref<flashkit::GfxPlaybackTexture> texture;
};

void BM_PlaybackOnGl(benchmark::State& state) {
    PlaybackRig rig(true);
    if (rig.device == nullptr || !rig.renderer) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    const Scene scene;
    gfx::Surface* backBuffer = nullptr;
    rig.device->GetBackBuffer(&backBuffer);
    gfx::RgbaImage image;
    for (auto _ : state) {
        rig.device->BeginScene();
        rig.device->Clear(gfx::kClearTarget, 0xFF000000, 1.0f, 0);
        DrawFrame(*rig.renderer, scene, rig.texture.Get());
        rig.device->EndScene();
        // Inside the timed loop on purpose: without the read back, the loop could measure only the
        // queuing of commands.
        rig.device->ReadBack(backBuffer, &image);
    }
    backBuffer->Release();
    state.counters["draws"] = double(rig.renderer->Counts().draws) / double(state.iterations());
}

void BM_SdlGeometry(benchmark::State& state) {
    // Has to be set before SDL_CreateRenderer, which reads the hint when it picks a driver.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display for SDL");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, int(kWidth), int(kHeight), SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    // A failed window also leaves renderer null, so the one test below covers both failures.
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (renderer == nullptr) {
        if (window != nullptr)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        state.SkipWithError("SDL's OpenGL renderer could not be made");
        return;
    }
    SDL_Texture* glyphs = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 256, 32);
    // White texels with alpha 0xC0 stand in for the 8-bit page; the pitch is four bytes a texel.
    std::vector<uint32_t> texels(256 * 32, 0xC0FFFFFF);
    SDL_UpdateTexture(glyphs, nullptr, texels.data(), 256 * 4);
    // SDL takes the blend mode from the texture for textured geometry and from the renderer for
    // plain geometry, so both must be set.
    SDL_SetTextureBlendMode(glyphs, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    const Scene scene;
    // The same quads in pixels: stage units halved.
    std::vector<SDL_Vertex> shapes;
    std::vector<int> shapeIndices;
    for (uint32_t m = 0; m < kMovies; ++m)
        for (uint32_t w = 0; w < kWidgets; ++w) {
            const uint32_t c = scene.colours[w];
            // Unpacks ARGB into SDL's r, g, b, a order: widget 1's 0x8005FA40 becomes 5, 250, 64,
            // 128.
            const SDL_Color colour{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)};
            const int base = int(shapes.size());
            for (int k = 0; k < 4; ++k)
                shapes.push_back({{scene.quads[m][w][k * 2] * 0.5f, scene.quads[m][w][k * 2 + 1] * 0.5f}, colour, {0, 0}});
            for (uint16_t i : kQuad)
                shapeIndices.push_back(base + i);
        }
    std::vector<SDL_Vertex> text;
    std::vector<int> textIndices;
    for (const flashkit::BitmapDesc& g : scene.glyphs) {
        // The text goes out in one call, so each glyph's indices are offset by the vertices
        // already stored: glyph 2 uses 8 to 11.
        const int base = int(text.size());
        const SDL_Color white{255, 255, 255, 255};
        text.push_back({{g.x0 * 0.5f, g.y0 * 0.5f}, white, {g.u0, g.v0}});
        text.push_back({{g.x1 * 0.5f, g.y0 * 0.5f}, white, {g.u1, g.v0}});
        text.push_back({{g.x0 * 0.5f, g.y1 * 0.5f}, white, {g.u0, g.v1}});
        text.push_back({{g.x1 * 0.5f, g.y1 * 0.5f}, white, {g.u1, g.v1}});
        for (uint16_t i : kQuad)
            textIndices.push_back(base + i);
    }
    std::vector<uint32_t> pixels(kWidth * kHeight);
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        // One geometry call per widget, as the playback draws each shape.
        for (size_t q = 0; q < shapeIndices.size() / 6; ++q)
            SDL_RenderGeometry(renderer, nullptr, shapes.data() + q * 4, 4, kQuadInts, 6);
        SDL_RenderGeometry(renderer, glyphs, text.data(), int(text.size()), textIndices.data(), int(textIndices.size()));
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), int(kWidth * 4));
    }
    SDL_DestroyTexture(glyphs);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_PlaybackCalls(benchmark::State& state) {
    PlaybackRig rig(false);
    if (rig.device == nullptr || !rig.renderer) {
        state.SkipWithError("the validating device could not be made");
        return;
    }
    const Scene scene;
    rig.device->BeginScene();
    // This untraced frame sends the initial states, so the traced ones show the steady cost.
    DrawFrame(*rig.renderer, scene, rig.texture.Get());  // states known after the first frame's start
    for (auto _ : state) {
        // The trace covers DrawFrame alone; BeginScene and EndScene stay out of the counts.
        rig.device->StartTrace();
        DrawFrame(*rig.renderer, scene, rig.texture.Get());
        rig.device->StopTrace();
    }
    rig.device->EndScene();
    const gfx::CallTrace& trace = rig.device->GetTrace();
    const double frames = double(state.iterations());
    state.counters["draws_per_frame"] = trace.Count(gfx::CallBit(gfx::CallKind::kDrawIndexedPrimitive)) / frames;
    state.counters["render_states_per_frame"] = trace.Count(gfx::CallBit(gfx::CallKind::kSetRenderState)) / frames;
    state.counters["calls_per_frame"] = trace.Count() / frames;
    // The 501 draws DrawFrame asks for, to be read beside draws_per_frame.
    state.counters["recorded_draws"] = double(kMovies * kWidgets + 1);
}

// Wall time, so that waiting on the driver during the read back is counted.
BENCHMARK(BM_PlaybackOnGl)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlGeometry)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaybackCalls)->Iterations(20);

}  // namespace
