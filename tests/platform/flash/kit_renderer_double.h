// A renderer for the Flash kit that records every call as one line of text,
// numbers its textures and cache blocks, and keeps cache providers the way a
// caching renderer does (one block per provider until it is released).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/flash/kit_image.h"
#include "platform/flash/kit_renderer.h"

namespace Yx::test {

// Declared ahead because the texture keeps a reference to the renderer. Update and GetRenderer
// need the complete renderer type, so their bodies stand after both classes, inline because this
// is a header.
class RecordingKitRenderer;

class RecordingKitTexture final : public flashkit::Texture {
public:
    RecordingKitTexture(RecordingKitRenderer& renderer, int id) : m_renderer(renderer), m_id(id) {}

    bool InitEmpty(uint32_t width, uint32_t height) override {
        m_width = width;
        m_height = height;
        return true;
    }
    bool InitFromImage(const flashkit::Image& image) override;
    bool Update(const flashkit::Image&, const flashkit::TextureRect*, uint32_t count) override;
    flashkit::Renderer* GetRenderer() const override;

    int Id() const { return m_id; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    // The first pixel of the image it was made from (RGBA bytes), or 0.
    uint32_t FirstPixel() const { return m_firstPixel; }

private:
    // A plain reference that keeps nothing alive: the renderer has to outlive any texture still in
    // use, as Update writes to its lines.
    RecordingKitRenderer& m_renderer;
    int m_id;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_updates = 0;
    uint32_t m_firstPixel = 0;
};

class RecordingKitRenderer final : public flashkit::Renderer {
public:
    std::vector<std::string> lines;
    uint32_t maxTextureSize = 2048;
    // Textures the next CreateTexture calls refuse (answer null).
    int refuseTextures = 0;
    // Counts the textures made and numbers the newest one. The first is #1, which leaves 0 free to
    // mean no texture in the recorded lines.
    int texturesMade = 0;

    void GetCaps(flashkit::RenderCaps& caps) override {
        caps = flashkit::RenderCaps();
        caps.maxTextureSize = maxTextureSize;
    }
    flashkit::Texture* CreateTexture() override {
        // A refused call uses up one refusal and no number: with refuseTextures at 1, the first
        // call answers null and the second makes texture #1.
        if (refuseTextures > 0) {
            --refuseTextures;
            return nullptr;
        }
        return new RecordingKitTexture(*this, ++texturesMade);
    }
    void BeginFrame() override { Line("BeginFrame"); }
    void EndFrame() override { Line("EndFrame"); }
    // The visible corners are recorded as x0,y0 x1,y1, though the arguments come as x0, x1, y0,
    // y1.
    void BeginDisplay(uint32_t color, const flashkit::Viewport& v, float x0, float x1, float y0, float y1) override {
        Line("BeginDisplay %08x %dx%d %d,%d %dx%d visible %g,%g %g,%g", color, v.bufferWidth, v.bufferHeight, v.left,
             v.top, v.width, v.height, x0, y0, x1, y1);
    }
    void EndDisplay() override { Line("EndDisplay"); }
    void SetMatrix(const flashkit::Matrix& m) override {
        Line("Matrix %g %g %g %g %g %g", m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5]);
    }
    void SetUserMatrix(const flashkit::Matrix&) override { Line("UserMatrix"); }
    void SetColorTransform(const flashkit::ColorTransform&) override { Line("ColorTransform"); }
    void PushBlendMode(uint32_t mode) override { Line("PushBlend %u", mode); }
    void PopBlendMode() override { Line("PopBlend"); }
    void SetVertexData(const void* vertices, uint32_t count, uint32_t format, flashkit::CacheProvider* cache) override {
        std::string points;
        // Coordinates are written out for this format alone, read as two floats a vertex; other
        // formats record just their number and count. A rectangle 200 wide at 100,10 starts
        // "Vertices 3 x4 100,10 300,10".
        if (format == flashkit::kVertexXY32f) {
            const auto* xy = static_cast<const float*>(vertices);
            for (uint32_t i = 0; i < count; ++i)
                points += Format(" %g,%g", xy[2 * i], xy[2 * i + 1]);
        }
        // Cache changes the provider as well as giving the line its ending, so it is called once
        // per recorded line. A second call would report "kept" for a block just made.
        Line("Vertices %u x%u%s%s", format, count, points.c_str(), Cache(cache).c_str());
    }
    void SetIndexData(const void* indices, uint32_t count, uint32_t format, flashkit::CacheProvider* cache) override {
        std::string list;
        if (format == flashkit::kIndex16) {
            const auto* index = static_cast<const uint16_t*>(indices);
            for (uint32_t i = 0; i < count; ++i)
                list += Format(" %u", index[i]);
        }
        Line("Indices %u x%u%s%s", format, count, list.c_str(), Cache(cache).c_str());
    }
    void ReleaseCachedData(flashkit::CacheProvider* cache) override {
        // The block must be one that Cache made, since it is read and deleted as an int, and cache
        // itself must not be null. A provider that never got a block is recorded as #0 and leaves
        // the live count alone.
        auto* block = static_cast<int*>(cache->block);
        Line("ReleaseCache #%d", block != nullptr ? *block : 0);
        m_liveBlocks -= block != nullptr;
        // The provider is emptied once its block is freed. If it still pointed there, the next
        // Cache call would read freed memory instead of handing out a new block.
        delete block;
        *cache = flashkit::CacheProvider();
    }
    void DrawIndexedTriList(int32_t base, int32_t minVertex, int32_t vertices, int32_t start, int32_t tris) override {
        Line("DrawTriangles %d %d %d %d %d", base, minVertex, vertices, start, tris);
    }
    void DrawLineStrip(int32_t base, int32_t count) override { Line("DrawLines %d %d", base, count); }
    void LineStyleDisable() override { Line("LinesOff"); }
    void LineStyleColor(uint32_t color) override { Line("LineColor %08x", color); }
    void FillStyleDisable() override { Line("FillOff"); }
    void FillStyleColor(uint32_t color) override { Line("FillColor %08x", color); }
    void FillStyleBitmap(const flashkit::FillTexture& fill) override {
        Line("FillBitmap #%d %g %g %g %g %g %g", TextureId(fill.texture), fill.matrix.m[0], fill.matrix.m[1],
             fill.matrix.m[2], fill.matrix.m[3], fill.matrix.m[4], fill.matrix.m[5]);
    }
    void FillStyleGouraud(uint32_t kind, const flashkit::FillTexture*, const flashkit::FillTexture*) override {
        Line("FillGouraud %u", kind);
    }
    // Every bitmap drawn, in order.
    std::vector<flashkit::BitmapDesc> bitmaps;
    void DrawBitmaps(const flashkit::BitmapDesc* drawn, uint32_t count, uint32_t start, const flashkit::Matrix&,
                     flashkit::Texture* texture, flashkit::CacheProvider*) override {
        // Copies the drawn part, so a test can read it after the caller's array has gone. With
        // count 5 and start 5, elements 5 to 9 are added.
        bitmaps.insert(bitmaps.end(), drawn + start, drawn + start + count);
        Line("DrawBitmaps %u from %u #%d", count, start, TextureId(texture));
    }
    void BeginMask(uint32_t mode) override { Line("MaskStart %u", mode); }
    void EndMask() override { Line("MaskEnd"); }
    void DisableMask() override { Line("MaskOff"); }

    // Blocks of cache providers not released yet.
    int LiveBlocks() const { return m_liveBlocks; }

    ~RecordingKitRenderer() override = default;

private:
    template <class... Args>
    static std::string Format(const char* format, Args... args) {
        // A line holds at most 511 characters; snprintf cuts what goes beyond.
        char text[512];
        std::snprintf(text, sizeof(text), format, args...);
        return text;
    }
    template <class... Args>
    void Line(const char* format, Args... args) {
        lines.push_back(Format(format, args...));
    }
    static int TextureId(const flashkit::Texture* texture) {
        // The cast answers null both for a null texture and for one of another class, so either is
        // recorded as 0.
        const auto* recorded = dynamic_cast<const RecordingKitTexture*>(texture);
        return recorded != nullptr ? recorded->Id() : 0;
    }
    // " cache #n new" for a provider given its first block, " cache #n kept"
    // for one that holds a block of this renderer already.
    std::string Cache(flashkit::CacheProvider* cache) {
        if (cache == nullptr)
            return "";
        if (cache->block == nullptr) {
            // The number lives on the heap until ReleaseCachedData deletes it. Numbers are not
            // reused, so a provider that is released and then set again shows a higher one.
            cache->block = new int(++m_blocks);
            cache->renderer = this;
            ++m_liveBlocks;
            return Format(" cache #%d new", m_blocks);
        }
        return Format(" cache #%d kept", *static_cast<int*>(cache->block));
    }

    int m_blocks = 0;
    int m_liveBlocks = 0;
};

inline bool RecordingKitTexture::Update(const flashkit::Image&, const flashkit::TextureRect*, uint32_t count) {
    m_updates += count;
    // Goes into the same list as the draws, so a test can check that an update came before them.
    // "Update #1 7" means seven rectangles for texture #1.
    m_renderer.lines.push_back("Update #" + std::to_string(m_id) + " " + std::to_string(count));
    return true;
}

inline bool RecordingKitTexture::InitFromImage(const flashkit::Image& image) {
    m_width = image.Width();
    m_height = image.Height();
    // Needs at least one pixel of four bytes: 11 22 33 80 pack to 0x11223380. Without pixels the
    // value stays as it was, 0 for a new texture.
    if (const uint8_t* pixels = image.Pixels())
        m_firstPixel = uint32_t(pixels[0]) << 24 | uint32_t(pixels[1]) << 16 | uint32_t(pixels[2]) << 8 | pixels[3];
    return true;
}

inline flashkit::Renderer* RecordingKitTexture::GetRenderer() const { return &m_renderer; }

}  // namespace Yx::test
