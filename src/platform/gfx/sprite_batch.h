// The sprite batcher: screen-space textured, coloured quads (text glyphs,
// icons) collected between Begin and End and drawn with as few device calls
// as the textures allow.
//
// End writes the sprites into a dynamic vertex buffer (the first write after
// the buffer is made, or when the rest of it is too small, locks with
// discard; the others lock the part after the last one without overwrite)
// over a 16-bit index buffer of quads, and draws each run of one texture
// with one indexed draw. With kSpriteSortTexture the sprites are first
// grouped by texture in the order each texture was first drawn (stable:
// sprites of one texture keep their order); without it they draw in
// submission order. Positions are pixels of the back buffer with pixel
// centres at whole coordinates: a quad from x to x + w covers pixels x to
// x + w - 1 and maps texel centres to pixel centres.
//
// The batcher sets its own states and programs (SpriteStates() lists
// them) and restores nothing: a caller that caches device state forgets
// what the list names after End.
//
// Ownership: made by Create, owned by the caller, destroyed on the device's
// owner thread before the device. Textures given to Draw must live until
// End. Threading: every call on the device's owner thread; the caller
// serialises users (the font lock).
#pragma once
#include <cstdint>
#include <memory>

#include "core/array.h"
#include "core/hash_table.h"
#include "platform/gfx/gfx_resource.h"
#include "platform/gfx/gfx_states.h"
#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

class Device;

// Begin flags.
inline constexpr uint32_t kSpriteAlphaBlend = 0x10;   // blend by source alpha; without it sprites are opaque
inline constexpr uint32_t kSpriteSortTexture = 0x20;  // group sprites by texture

// Where a sprite's source rectangle goes: the source pixel (u, v), counted
// from the rectangle's top-left corner, lands at
// (xx * u + yx * v + x, xy * u + yy * v + y) on the screen.
struct SpriteTransform {
    float xx = 1.0f;
    float xy = 0.0f;
    float yx = 0.0f;
    float yy = 1.0f;
    float x = 0.0f;
    float y = 0.0f;

    static SpriteTransform Translation(float x, float y) { return {1.0f, 0.0f, 0.0f, 1.0f, x, y}; }
    static SpriteTransform ScaleTranslation(float sx, float sy, float x, float y) { return {sx, 0.0f, 0.0f, sy, x, y}; }
};

// An axis-aligned screen rectangle in pixels and the texture rectangle it
// shows, in texture coordinates (0 to 1 across the texture).
struct SpriteQuad {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 1.0f;
    float v1 = 1.0f;
};

struct SpriteRenderState {
    RenderState state;
    uint32_t value;
};

struct SpriteSamplerState {
    SamplerState state;
    uint32_t value;
};

// What End leaves set on the device: these render states (the blend switch
// as Begin's flags asked), these states of sampler 0, and the bindings
// below.
struct SpriteStateList {
    const SpriteRenderState* renderStates;
    uint32_t renderStateCount;
    const SpriteSamplerState* samplerStates;  // of sampler 0
    uint32_t samplerStateCount;
    // Also set: the vertex declaration, stream 0, the index buffer, the
    // vertex and pixel shaders, vertex float register 0 (the back buffer's
    // width and height) and the texture of sampler 0.
};

class SpriteBatch {
public:
    // Sprites one draw can take: 16-bit indices reach 65536 vertices.
    static constexpr uint32_t kMaxSpritesPerDraw = 16384;
    static constexpr uint32_t kDefaultCapacity = 256;

    // Makes the batcher's programs, declaration and buffers on device (room
    // for capacity sprites, growing up to kMaxSpritesPerDraw as batches
    // need). Null when the device refuses them (logged).
    static std::unique_ptr<SpriteBatch> Create(Device& device, uint32_t capacity = kDefaultCapacity);
    ~SpriteBatch();
    SpriteBatch(const SpriteBatch&) = delete;
    SpriteBatch& operator=(const SpriteBatch&) = delete;
    // Counted under kMEMTAG_Graphics.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    Device& GetDevice() const { return m_device; }
    static SpriteStateList SpriteStates();

    // kSprite* bits. Batches do not nest.
    Result Begin(uint32_t flags);
    // The source rectangle of texture's level 0 (null: all of it) placed by
    // transform, its texels multiplied by argb (alpha, red, green, blue
    // from the high byte). An alpha-only texture (A8) gives argb's colour
    // with the texels as its alpha. kInvalidCall outside a batch, without
    // a texture, or when the batch cannot grow.
    Result Draw(Texture* texture, const Rect* source, const SpriteTransform& transform, uint32_t argb);
    Result DrawQuad(Texture* texture, const SpriteQuad& quad, uint32_t argb);
    // A rectangle filled with argb's colour (quad's texture rectangle is
    // ignored), drawn from a white texel the batcher makes at its first one
    // and keeps, so that it batches and blends with the sprites around it.
    // kInvalidCall as Draw, or when the texel cannot be made (logged).
    Result DrawFilled(const SpriteQuad& quad, uint32_t argb);
    // Draws what the batch holds and ends it. kDeviceLost between
    // OnLostDevice and OnResetDevice (the sprites are dropped).
    Result End();
    bool InBatch() const { return m_inBatch; }
    uint32_t PendingCount() const { return m_sprites.Count(); }

    // Around a device reset: releases the default-pool vertex buffer, then
    // makes it again and reads the back buffer's new size.
    void OnLostDevice();
    Result OnResetDevice();

private:
    struct Vertex {
        float x;
        float y;
        uint32_t colour;  // alpha, red, green, blue from the high byte
        float u;
        float v;
    };
    struct Sprite {
        Vertex corners[4];  // top-left, top-right, bottom-left, bottom-right
        uint32_t texture;   // index in the batch's texture list
    };

    struct TextureEntry {
        Texture* texture;
        uint32_t width;
        uint32_t height;
        bool alphaOnly;
    };

    explicit SpriteBatch(Device& device);
    bool MakePrograms();
    bool MakeBuffers(uint32_t capacity);
    bool MakeWhiteTexel();
    Result MakeVertexBuffer();
    bool ReadBackBufferSize();
    // The index of texture in the batch's texture list, added when new;
    // -1 when it cannot be described.
    int32_t TextureIndex(Texture* texture);
    // The next sprite of the batch, on texture (its corners to be filled),
    // or null: outside a batch, no texture, or no room.
    Sprite* AddSprite(Texture* texture);
    Result SetStates();
    Result DrawChunk(const uint32_t* order, uint32_t count, Shader*& pixelShader, uint32_t& boundTexture);
    void EndBatch();

    Device& m_device;
    VertexDeclaration* m_declaration = nullptr;
    Shader* m_vertexShader = nullptr;
    Shader* m_imageShader = nullptr;  // texels times the colour
    Shader* m_alphaShader = nullptr;  // the colour, the texels as alpha
    VertexBuffer* m_vertices = nullptr;
    IndexBuffer* m_indices = nullptr;
    Texture* m_white = nullptr;  // DrawFilled's 1 x 1 opaque white texel, managed
    uint32_t m_capacity = 0;     // sprites the buffers hold
    uint32_t m_cursor = 0;       // the first free sprite of the vertex buffer
    bool m_discardNext = true;
    bool m_lost = false;  // between OnLostDevice and OnResetDevice
    float m_targetSize[4] = {};

    bool m_inBatch = false;
    uint32_t m_flags = 0;
    Array<Sprite> m_sprites;
    Array<TextureEntry> m_textures;
    HashTable<const Texture*, uint32_t> m_textureIndex;
    uint32_t m_lastTexture = 0;  // index of the last texture drawn, when m_textures is not empty
    Array<uint32_t> m_order;
    Array<uint32_t> m_runStarts;
};

}  // namespace Yx::gfx
