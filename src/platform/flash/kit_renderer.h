// What the kit draws through: the renderer and texture interfaces the
// program implements, the fixed-size records they take, and the render
// configuration the loader is given.
//
// The records are plain words with no pointers: a recording renderer may
// copy them word for word into a command stream. Colours are 32-bit words
// 0xAARRGGBB. Coordinates are stage units (the movie's stage size, 1280 x
// 720 by default) unless a record says otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/flash/kit_memory.h"
#include "platform/flash/kit_ref.h"

namespace Yx::flashkit {

class Image;
class Renderer;
class Texture;

// Where a view draws on the back buffer (pixels): 13 words.
struct Viewport {
    int32_t bufferWidth = 0;
    int32_t bufferHeight = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    // The scissor rectangle, used when flags hold kViewportScissor.
    int32_t scissorLeft = 0;
    int32_t scissorTop = 0;
    int32_t scissorWidth = 0;
    int32_t scissorHeight = 0;
    uint32_t flags = 0;
    uint32_t spare[2] = {};
};
inline constexpr uint32_t kViewportScissor = 1;
static_assert(sizeof(Viewport) == 13 * 4);

// A 2 x 3 transform, rows first: x' = m[0] x + m[1] y + m[2], y' = m[3] x +
// m[4] y + m[5].
struct Matrix {
    float m[6] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
};
static_assert(sizeof(Matrix) == 6 * 4);

// Colour multiplied, then added, per channel (red, green, blue, alpha; the
// added terms in [0, 255]).
struct ColorTransform {
    float multiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float add[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(ColorTransform) == 8 * 4);

// One bitmap of a draw-bitmaps call: the rectangle it covers, the texture
// rectangle it shows (texture coordinates in [0, 1]) and a colour; 36
// bytes.
struct BitmapDesc {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
    uint32_t color = 0;
};
static_assert(sizeof(BitmapDesc) == 36);

// Four words the renderer reports; the kit reads the last one and refuses
// images with a larger side.
struct RenderCaps {
    uint32_t capabilities = 0;
    uint32_t vertexFormats = 0;
    uint32_t blendModes = 0;
    uint32_t maxTextureSize = 0;
};
static_assert(sizeof(RenderCaps) == 4 * 4);

// Vertex formats and their sizes in bytes.
enum VertexFormat : uint32_t {
    kVertexNone = 0,        // 0
    kVertexXY16i = 1,       // 4: x, y as 16-bit integers
    kVertexXY32fCuvC = 2,   // 28: x, y floats, two colour words, u, v floats, a spare word
    kVertexXY32f = 3,       // 8: x, y floats
    kVertexXY32fColor = 4,  // 12: x, y floats, a colour word
};
inline constexpr uint32_t kVertexFormatCount = 5;
constexpr uint32_t VertexSize(uint32_t format) {
    constexpr uint32_t kSizes[kVertexFormatCount] = {0, 4, 28, 8, 12};
    return format < kVertexFormatCount ? kSizes[format] : 0;
}

// Index formats: 16-bit indices except format 2.
enum IndexFormat : uint32_t {
    kIndexNone = 0,
    kIndex16 = 1,
    kIndex32 = 2,
};
constexpr uint32_t IndexSize(uint32_t format) { return format == kIndex32 ? 4 : 2; }

// The fills of a Gouraud-shaded shape: vertex colours only (0), with one
// texture (1, 2) or two (3, 4).
enum GouraudFill : uint32_t {
    kGouraudColor = 0,
    kGouraudTexture = 1,
    kGouraudTextureWithColor = 2,
    kGouraudTwoTextures = 3,
    kGouraudTwoTexturesWithColor = 4,
};

enum BitmapWrap : uint8_t { kWrapRepeat = 0, kWrapClamp = 1 };
enum BitmapSample : uint8_t { kSamplePoint = 0, kSampleLinear = 1 };

// A texture fill: the matrix maps stage coordinates to texture coordinates
// in [0, 1].
struct FillTexture {
    Texture* texture = nullptr;
    Matrix matrix;
    uint8_t wrap = kWrapClamp;
    uint8_t sample = kSampleLinear;
};

// The renderer's cache of one shape's data: the kit passes the same
// provider with a shape's vertex, index or bitmap data while the data is
// unchanged, and calls renderer->ReleaseCachedData(provider) when it changes
// or the shape goes. The renderer owns what block points at.
struct CacheProvider {
    void* block = nullptr;
    Renderer* renderer = nullptr;
};

// A rectangle of a texture and of the image it is updated from (pixels).
struct TextureRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

// Told when a texture changes; the kit registers none yet.
class TextureChangeHandler {
public:
    virtual ~TextureChangeHandler() = default;
    virtual void OnTextureChanged(Texture& texture) = 0;
};

// A texture the renderer makes (Renderer::CreateTexture) and the kit fills.
class Texture : public RefCounted {
public:
    // An 8-bit texture the kit fills itself through Update (glyph caches).
    virtual bool InitEmpty(uint32_t width, uint32_t height) = 0;
    // A copy of image (32-bit RGBA or 8-bit alpha).
    virtual bool InitFromImage(const Image& image) = 0;
    virtual bool InitFromFile(const char* path);
    // Copies the rectangles of image into the same rectangles of the texture.
    virtual bool Update(const Image& image, const TextureRect* rects, uint32_t count) = 0;
    virtual Renderer* GetRenderer() const = 0;
    virtual bool IsValid() const { return true; }
    // One word the kit keeps with the texture.
    virtual uintptr_t GetUserData() const { return m_userData; }
    virtual void SetUserData(uintptr_t data) { m_userData = data; }
    virtual void AddChangeHandler(TextureChangeHandler* handler);
    virtual void RemoveChangeHandler(TextureChangeHandler* handler);

private:
    uintptr_t m_userData = 0;
};

// The renderer a movie displays into (reference counted: the render
// configuration, definitions and cache providers hold it). Called on the
// thread that displays, under the program's lock.
class Renderer : public RefCounted {
public:
    virtual void GetCaps(RenderCaps& caps) = 0;
    // A texture with one reference for the caller, or null.
    virtual Texture* CreateTexture() = 0;

    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    // The visible rectangle is the part of the stage shown in the viewport.
    virtual void BeginDisplay(uint32_t backgroundColor, const Viewport& viewport, float x0, float x1, float y0,
                              float y1) = 0;
    virtual void EndDisplay() = 0;

    virtual void SetMatrix(const Matrix& matrix) = 0;
    virtual void SetUserMatrix(const Matrix& matrix) = 0;
    virtual void SetColorTransform(const ColorTransform& transform) = 0;
    virtual void PushBlendMode(uint32_t mode) = 0;
    virtual void PopBlendMode() = 0;

    // count vertices of format (VertexFormat), indices of format
    // (IndexFormat); cache is null unless the configuration asks for cached
    // shapes.
    virtual void SetVertexData(const void* vertices, uint32_t count, uint32_t format, CacheProvider* cache) = 0;
    virtual void SetIndexData(const void* indices, uint32_t count, uint32_t format, CacheProvider* cache) = 0;
    // Frees what the renderer keeps for cache and empties it.
    virtual void ReleaseCachedData(CacheProvider* cache) = 0;

    virtual void DrawIndexedTriList(int32_t baseVertex, int32_t minVertex, int32_t vertexCount, int32_t startIndex,
                                    int32_t triangleCount) = 0;
    virtual void DrawLineStrip(int32_t baseVertex, int32_t lineCount) = 0;

    virtual void LineStyleDisable() = 0;
    virtual void LineStyleColor(uint32_t color) = 0;
    virtual void FillStyleDisable() = 0;
    virtual void FillStyleColor(uint32_t color) = 0;
    virtual void FillStyleBitmap(const FillTexture& fill) = 0;
    // kind: a GouraudFill; the textures are null where the kind needs none.
    virtual void FillStyleGouraud(uint32_t kind, const FillTexture* texture0, const FillTexture* texture1) = 0;

    // count bitmaps from bitmaps[startIndex], through matrix, from texture.
    virtual void DrawBitmaps(const BitmapDesc* bitmaps, uint32_t count, uint32_t startIndex, const Matrix& matrix,
                             Texture* texture, CacheProvider* cache) = 0;

    virtual void BeginMask(uint32_t mode) = 0;
    virtual void EndMask() = 0;
    virtual void DisableMask() = 0;
};

// The configuration flag that asks for cache providers with shape data.
inline constexpr uint32_t kRenderCacheShapes = 0x10;

// The renderer and the flags the loader gives the definitions it makes.
class RenderConfig final : public RefCounted, public KitObject {
public:
    // Holds a reference to renderer (which may be null: nothing is drawn).
    RenderConfig(Renderer* renderer, uint32_t flags);
    ~RenderConfig() override;

    Renderer* GetRenderer() const { return m_renderer; }
    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }

private:
    Renderer* m_renderer;
    uint32_t m_flags;
};

}  // namespace Yx::flashkit
