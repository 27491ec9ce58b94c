// Screen text and sprites: measuring a 200-character paragraph with word
// break (face 0 at 16 pixels, a 300-pixel box), beside FreeType summing the
// same characters' advances from the font the atlas was baked from (glyph
// lookup and advance only, no line breaking: the least a measurer over a
// font library does); and batching 10,000 sprites over 16 textures on the
// validating device, with the device calls per batch.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/gfx/bitmap_font.h"
#include "platform/gfx/font_atlas.h"
#include "platform/gfx/sprite_batch.h"
#include "platform/gfx/validating_device.h"

namespace {

using namespace Yx;
using namespace Yx::gfx;

// Measures two separate costs of drawing text and sprites. The text pair runs over the same
// paragraph: one asks a BitmapFont made from the shared atlas to lay it out in a box, the other
// adds up FreeType advances for its characters. The sprite benchmark needs no font; it fills a
// batch on a validating device with no backend and reads the device's counters around it.
constexpr char kParagraph[] =
    "The convoy left the ridge at dawn, three walkers and a supply crawler, "
    "their beacons dimmed against the storm. Command wanted the relay online "
    "before nightfall; nobody believed it would hold for long.";
static_assert(sizeof kParagraph - 1 == 200, "a 200-character paragraph");
constexpr int32_t kBoxWidth = 300;
constexpr uint32_t kSprites = 10000;
constexpr uint32_t kTextures = 16;

// Reads the atlas file once, on the first call, as the initialiser of a static. A file that fails
// to open gives zero bytes to Read, and the outcome is not reported here; the caller checks the
// font it makes instead.
const FontAtlas& Atlas() {
    static FontAtlas atlas;
    static const bool read = [] {
        std::ifstream in(YX_FONT_ATLAS, std::ios::binary | std::ios::ate);
        // The file was opened at its end, so tellg gives the size; the seek below is then needed
        // before reading.
        std::vector<char> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return atlas.Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) == nullptr;
    }();
    (void)read;
    return atlas;
}

void BM_MeasureParagraphWordBreak(benchmark::State& state) {
    const auto font = BitmapFont::Create(Atlas(), 0, 16, false);
    if (font == nullptr) {
        state.SkipWithError("no glyph atlas");
        return;
    }
    int32_t height = 0;
    for (auto _ : state) {
        // Set afresh for each pass, because MeasureText is handed its address and may change it.
        Rect rect = {0, 0, kBoxWidth, 0};
        height = font->MeasureText(kParagraph, -1, &rect, kTextWordBreak);
        benchmark::DoNotOptimize(rect);
    }
    // Lines are 16 pixels high, so a height of 64 counts as 4.
    state.counters["lines"] = height / 16;
}
BENCHMARK(BM_MeasureParagraphWordBreak);

void BM_FreeTypeAdvancesOfParagraph(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, YX_DEJAVU_FONTS "/DejaVuSans.ttf", 0, &face) != 0) {
        state.SkipWithError("no FreeType face");
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, 14);  // the em of a 16-pixel line
    FT_Pos width = 0;
    for (auto _ : state) {
        width = 0;
        for (const char* p = kParagraph; *p != 0; ++p) {
            FT_Fixed advance = 0;
            // Unhinted advances come in 16.16 fixed-point pixels, so width is in 1/65536 pixel.
            // The cast keeps a char above 127 from turning into a huge character code.
            FT_Get_Advance(face, FT_Get_Char_Index(face, static_cast<unsigned char>(*p)), FT_LOAD_NO_HINTING, &advance);
            width += advance;
        }
        benchmark::DoNotOptimize(width);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeAdvancesOfParagraph);

// 10,000 sprites, sprite i on texture i % 16, grouped by texture: 16 draws.
void BM_BatchSprites(benchmark::State& state) {
    PresentParams params;
    params.windowed = true;
    params.backBufferWidth = 256;
    params.backBufferHeight = 144;
    std::unique_ptr<ValidatingDevice> device = CreateValidatingDevice(AdapterDescription(), nullptr, params);
    Texture* textures[kTextures] = {};
    for (Texture*& texture : textures)
        device->CreateTexture(16, 16, 1, 0, Format::kA8R8G8B8, Pool::kManaged, &texture);
    std::unique_ptr<SpriteBatch> batch = SpriteBatch::Create(*device, kSprites);
    device->BeginScene();
    // Sprites arrive with textures 0, 1, up to 15 and then 0 again, so neighbours never share one;
    // grouped by texture they form 16 runs of 625.
    const uint32_t flags = state.range(0) != 0 ? kSpriteAlphaBlend | kSpriteSortTexture : kSpriteAlphaBlend;
    uint64_t calls = 0;
    uint64_t draws = 0;
    for (auto _ : state) {
        // The scene stays open across batches, so one batch is the difference between two
        // readings; the last batch timed is the one reported.
        const DeviceCounters before = device->CurrentFrameCounters();
        batch->Begin(flags);
        // The offsets keep 16-pixel sprites inside the 256 x 144 target: at most 239 + 16 = 255
        // and 127 + 16 = 143.
        for (uint32_t i = 0; i < kSprites; ++i)
            batch->Draw(textures[i % kTextures], nullptr,
                        SpriteTransform::Translation(static_cast<float>(i % 240), static_cast<float>(i % 128)),
                        0xFFFFFFFF);
        batch->End();
        const DeviceCounters after = device->CurrentFrameCounters();
        calls = after.calls - before.calls;
        draws = after.draws - before.draws;
    }
    device->EndScene();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSprites);
    state.counters["calls per batch"] = static_cast<double>(calls);
    state.counters["draws per batch"] = static_cast<double>(draws);
    // The batch goes before the textures it was given and the device it was made on.
    batch.reset();
    for (Texture* texture : textures)
        texture->Release();
}
BENCHMARK(BM_BatchSprites)->ArgName("sorted")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
