// A playback renderer for tests that writes every call it gets, in order,
// as a line of text ("triangles 0 0 4 0 2", "texture 1 init 64x32"), and its
// textures, numbered by creation, do the same.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/flash/kit_image.h"
#include "platform/flash/playback_renderer.h"

namespace Yx::test {

// Declared ahead because each class needs the other: a texture logs through its renderer, and the
// renderer makes the textures. The texture methods that use the renderer are defined below it,
// where its type is complete.
class RecordingPlayback;

class RecordingPlaybackTexture final : public flashkit::PlaybackTexture {
public:
    // The texture keeps a reference, so the renderer must outlive any texture that may still log
    // an update or a release.
    RecordingPlaybackTexture(RecordingPlayback& renderer, int number) : m_renderer(renderer), m_number(number) {}

    // These three succeed without leaving a line in the log.
    bool InitEmpty(uint32_t, uint32_t) override { return true; }
    bool InitFromImage(const flashkit::Image&) override { return true; }
    bool Update(const flashkit::Image&, const flashkit::TextureRect*, uint32_t) override { return true; }
    flashkit::Renderer* GetRenderer() const override;
    bool InitFromDevice(uintptr_t, uint32_t width, uint32_t height, uintptr_t engineTexture) override;
    bool UpdateRegion(const flashkit::TextureRect& rect, const uint8_t* rows, size_t pitch) override;
    void ReleaseDevice() override;
    uintptr_t EngineTexture() const override { return m_engine; }
    int Number() const { return m_number; }

private:
    RecordingPlayback& m_renderer;
    int m_number;
    // 0 until InitFromDevice stores the handle it is given, and 0 again after ReleaseDevice.
    uintptr_t m_engine = 0;
};

class RecordingPlayback final : public flashkit::PlaybackRenderer {
public:
    // Grows until a test clears it; clearing it does not restart the texture numbers.
    std::vector<std::string> log;

    // The attribute counts the implicit this as argument 1, so the format is 2 and the values
    // start at 3.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // vsnprintf cuts a longer line to 159 characters and still terminates it.
        char line[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        log.emplace_back(line);
    }
    // The lines that start with prefix, in order.
    std::vector<std::string> Lines(const std::string& prefix) const {
        std::vector<std::string> lines;
        // A line shorter than the prefix compares unequal, and an empty prefix matches every line.
        // The match is on characters, not words: "texture 1" also finds the lines of texture 10.
        for (const std::string& line : log)
            if (line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line);
        return lines;
    }

    void GetCaps(flashkit::RenderCaps& caps) override { caps = flashkit::RenderCaps(); }
    flashkit::PlaybackTexture* CreateTexture() override {
        // Counted up before use, so the first texture is 1 and 0 stays free to mean none in
        // TextureNumber.
        ++m_textures;
        Add("texture %d made", m_textures);
        return new RecordingPlaybackTexture(*this, m_textures);
    }
    void BeginFrame() override { Add("frame"); }
    void EndFrame() override { Add("frame end"); }
    void BeginDisplay(uint32_t background, const flashkit::Viewport& viewport, float x0, float x1, float y0,
                      float y1) override {
        Add("display %08x %dx%d %g %g %g %g", background, viewport.width, viewport.height, x0, x1, y0, y1);
    }
    void EndDisplay() override { Add("display end"); }
    // Only elements 2 and 5 reach the log; matrices that differ elsewhere give the same line.
    void SetMatrix(const flashkit::Matrix& m) override { Add("matrix %g %g", m.m[2], m.m[5]); }
    void SetUserMatrix(const flashkit::Matrix& m) override { Add("user matrix %g %g", m.m[2], m.m[5]); }
    void SetColorTransform(const flashkit::ColorTransform& t) override { Add("colour %g", t.multiply[3]); }
    void PushBlendMode(uint32_t mode) override { Add("push %u", mode); }
    void PopBlendMode() override { Add("pop"); }
    // Replays hand over vertices and indices that lie in the recording's
    // bytes (and vertices of any format): the first word is copied out.
    void SetVertexData(const void* vertices, uint32_t count, uint32_t format, flashkit::CacheProvider*) override {
        // Stays 0 for null vertices, which then log like a first word of zero. A pointer that is
        // not null must have four readable bytes, whatever count says.
        float first = 0.0f;
        if (vertices != nullptr)
            std::memcpy(&first, vertices, sizeof first);
        // The format is written before the count, the reverse of the parameters: four vertices of
        // format 1 starting with 0.5 give "vertices 1 4 0.5".
        Add("vertices %u %u %g", format, count, double(first));
    }
    void SetIndexData(const void* indices, uint32_t count, uint32_t format, flashkit::CacheProvider*) override {
        // Read as 16 bits whatever the format says.
        uint16_t first = 0;
        if (indices != nullptr)
            std::memcpy(&first, indices, sizeof first);
        Add("indices %u %u %u", format, count, unsigned(first));
    }
    // Resets the caller's cache entry and logs nothing.
    void ReleaseCachedData(flashkit::CacheProvider* cache) override { *cache = flashkit::CacheProvider(); }
    void DrawIndexedTriList(int32_t base, int32_t minimum, int32_t count, int32_t start, int32_t triangles) override {
        Add("triangles %d %d %d %d %d", base, minimum, count, start, triangles);
    }
    void DrawLineStrip(int32_t base, int32_t lines) override { Add("lines %d %d", base, lines); }
    void LineStyleDisable() override { Add("lines off"); }
    void LineStyleColor(uint32_t color) override { Add("line colour %08x", color); }
    void FillStyleDisable() override { Add("fill off"); }
    void FillStyleColor(uint32_t color) override { Add("fill %08x", color); }
    void FillStyleBitmap(const flashkit::FillTexture& fill) override {
        Add("bitmap fill %d %u %u", TextureNumber(fill.texture), fill.wrap, fill.sample);
    }
    void FillStyleGouraud(uint32_t kind, const flashkit::FillTexture* a, const flashkit::FillTexture* b) override {
        // -1 marks a fill that was not passed, while 0 marks a fill that has no texture.
        Add("gouraud %u %d %d", kind, a != nullptr ? TextureNumber(a->texture) : -1,
            b != nullptr ? TextureNumber(b->texture) : -1);
    }
    void DrawBitmaps(const flashkit::BitmapDesc* bitmaps, uint32_t count, uint32_t start, const flashkit::Matrix&,
                     flashkit::Texture* texture, flashkit::CacheProvider*) override {
        // The entry at start is read even when count is 0, so it must exist. The matrix is left
        // out of the line.
        Add("bitmaps %u from %u x0 %g texture %d", count, start, double(bitmaps[start].x0), TextureNumber(texture));
    }
    void BeginMask(uint32_t mode) override { Add("mask %u", mode); }
    void EndMask() override { Add("mask end"); }
    void DisableMask() override { Add("mask off"); }

    // 0 for none.
    static int TextureNumber(const flashkit::Texture* texture) {
        // The cast is unchecked: a texture that is not null must be a RecordingPlaybackTexture.
        return texture != nullptr ? static_cast<const RecordingPlaybackTexture*>(texture)->Number() : 0;
    }

private:
    int m_textures = 0;
};

inline flashkit::Renderer* RecordingPlaybackTexture::GetRenderer() const { return &m_renderer; }

inline bool RecordingPlaybackTexture::InitFromDevice(uintptr_t, uint32_t width, uint32_t height,
                                                     uintptr_t engineTexture) {
    m_engine = engineTexture;
    m_renderer.Add("texture %d init %ux%u", m_number, width, height);
    return true;
}

inline bool RecordingPlaybackTexture::UpdateRegion(const flashkit::TextureRect& rect, const uint8_t* rows,
                                                   size_t pitch) {
    // Reads the first byte of rows, so rows must not be null; the cast prints that byte as a
    // number.
    m_renderer.Add("texture %d update %u,%u %ux%u pitch %zu first %u", m_number, rect.x, rect.y, rect.width,
                   rect.height, pitch, unsigned(rows[0]));
    return true;
}

inline void RecordingPlaybackTexture::ReleaseDevice() {
    // Only the handle is dropped: the object and its number remain, and a later InitFromDevice can
    // fill it again.
    m_engine = 0;
    m_renderer.Add("texture %d emptied", m_number);
}

}  // namespace Yx::test
