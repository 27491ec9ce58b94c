/*
 * Collects quads in memory between Begin and End and hands them to the device only in End. Draw
 * and DrawQuad store four finished corner vertices per sprite with the index of its texture in a
 * per-batch list; DrawFilled goes through DrawQuad with a white texel. End makes or grows the
 * buffers if it must, works out a drawing order, sets the states once and passes slices of that
 * order to DrawChunk. DrawChunk and MakeVertexBuffer share m_cursor and m_discardNext, which say
 * where the next write goes and how it locks. After OnLostDevice, OnResetDevice must run before
 * End can draw again.
 */
#include "platform/gfx/sprite_batch.h"

#include <cstring>
#include <iterator>

#include "core/memory.h"
#include "core/trace.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/sprite_programs.h"

namespace Yx::gfx {
namespace {

constexpr uint32_t kSpriteVertexBytes = 20;
constexpr uint32_t kSpriteCorners = 4;
constexpr uint32_t kSpriteIndices = 6;
constexpr uint32_t kSpriteBytes = kSpriteVertexBytes * kSpriteCorners;
// The triangles 0-1-2 and 2-1-3 share the diagonal from top-right to bottom-left and wind the same
// way.
constexpr uint16_t kQuadPattern[kSpriteIndices] = {0, 1, 2, 2, 1, 3};

// SetStates applies this table and SpriteStates hands out the same one, so a row added here is
// both set and reported. Culling is off because a transform that mirrors a sprite reverses its
// winding.
constexpr SpriteRenderState kSpriteRenderStates[] = {
    {RenderState::kAlphaBlendEnable, 1},  // as Begin's flags ask
    {RenderState::kSrcBlend, static_cast<uint32_t>(Blend::kSrcAlpha)},
    {RenderState::kDestBlend, static_cast<uint32_t>(Blend::kInvSrcAlpha)},
    {RenderState::kBlendOp, static_cast<uint32_t>(BlendOp::kAdd)},
    {RenderState::kAlphaTestEnable, 0},
    {RenderState::kZEnable, 0},
    {RenderState::kZWriteEnable, 0},
    {RenderState::kStencilEnable, 0},
    {RenderState::kCullMode, static_cast<uint32_t>(Cull::kNone)},
    {RenderState::kFillMode, static_cast<uint32_t>(FillMode::kSolid)},
    {RenderState::kColourWriteEnable, 0xF},
    {RenderState::kClipPlaneEnable, 0},
};

constexpr SpriteSamplerState kSpriteSamplerStates[] = {
    {SamplerState::kAddressU, static_cast<uint32_t>(TextureAddress::kClamp)},
    {SamplerState::kAddressV, static_cast<uint32_t>(TextureAddress::kClamp)},
    {SamplerState::kMagFilter, static_cast<uint32_t>(TextureFilter::kLinear)},
    {SamplerState::kMinFilter, static_cast<uint32_t>(TextureFilter::kLinear)},
    {SamplerState::kMipFilter, static_cast<uint32_t>(TextureFilter::kLinear)},
};

template <typename T>
void ReleaseObject(T*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// Rounds up to a power of two, then caps: 300 gives 512, while 20000 reaches 32768 and is cut to
// 16384. The result is at least 1, which End relies on when it steps through the sprites by
// m_capacity.
uint32_t NextCapacity(uint32_t wanted) {
    uint32_t capacity = 1;
    while (capacity < wanted)
        capacity <<= 1;
    return capacity < SpriteBatch::kMaxSpritesPerDraw ? capacity : SpriteBatch::kMaxSpritesPerDraw;
}

}  // namespace

void* SpriteBatch::operator new(size_t size) { return Memory::Alloc(size, alignof(SpriteBatch), kMEMTAG_Graphics); }

void SpriteBatch::operator delete(void* block) { Memory::Free(block); }

SpriteBatch::SpriteBatch(Device& device)
    : m_device(device),
      m_sprites(kMEMTAG_Graphics),
      m_textures(kMEMTAG_Graphics),
      m_textureIndex(kMEMTAG_Graphics),
      m_order(kMEMTAG_Graphics),
      m_runStarts(kMEMTAG_Graphics) {}

// Also runs on a half-made batcher when Create fails, so some of these may still be null;
// ReleaseObject skips those.
SpriteBatch::~SpriteBatch() {
    ReleaseObject(m_declaration);
    ReleaseObject(m_vertexShader);
    ReleaseObject(m_imageShader);
    ReleaseObject(m_alphaShader);
    ReleaseObject(m_vertices);
    ReleaseObject(m_indices);
    ReleaseObject(m_white);
}

std::unique_ptr<SpriteBatch> SpriteBatch::Create(Device& device, uint32_t capacity) {
    std::unique_ptr<SpriteBatch> batch(new SpriteBatch(device));
    capacity = NextCapacity(capacity == 0 ? 1 : capacity);
    if (!batch->MakePrograms() || !batch->MakeBuffers(capacity) || !batch->ReadBackBufferSize()) {
        Trace::Printf(TT_Render, TL_Error, "gfx: the sprite batcher's device objects could not be made");
        return nullptr;
    }
    return batch;
}

SpriteStateList SpriteBatch::SpriteStates() {
    return {kSpriteRenderStates, static_cast<uint32_t>(std::size(kSpriteRenderStates)), kSpriteSamplerStates,
            static_cast<uint32_t>(std::size(kSpriteSamplerStates))};
}

bool SpriteBatch::MakePrograms() {
    // The offsets follow Vertex: two floats of position at 0, the colour at 8, two floats of
    // texture coordinates at 12. The assertion below checks only the total size, so reordering
    // Vertex's fields needs a matching change here.
    const VertexElement elements[] = {
        {0, 0, DeclType::kFloat2, DeclUsage::kPosition, 0},
        {0, 8, DeclType::kColour, DeclUsage::kColour, 0},
        {0, 12, DeclType::kFloat2, DeclUsage::kTexCoord, 0},
    };
    static_assert(sizeof(Vertex) == kSpriteVertexBytes, "the declaration describes Vertex");
    const uint32_t strides[] = {kSpriteVertexBytes};
    if (!Succeeded(m_device.CreateVertexDeclaration(elements, 3, strides, 1, &m_declaration, "sprite layout")))
        return false;
    Array<uint8_t> blob(kMEMTAG_Shader);
    if (!WriteSpriteProgram(SpriteProgram::kVertex, blob) ||
        !Succeeded(m_device.CreateVertexShader(blob.Data(), blob.Count(), &m_vertexShader, "sprite vs")))
        return false;
    if (!WriteSpriteProgram(SpriteProgram::kImagePixel, blob) ||
        !Succeeded(m_device.CreatePixelShader(blob.Data(), blob.Count(), &m_imageShader, "sprite image ps")))
        return false;
    return WriteSpriteProgram(SpriteProgram::kAlphaPixel, blob) &&
           Succeeded(m_device.CreatePixelShader(blob.Data(), blob.Count(), &m_alphaShader, "sprite alpha ps"));
}

// The vertex buffer is released up front and made last. A failure in an index buffer step
// therefore leaves m_vertices null, which makes the next End that has sprites to draw try again.
bool SpriteBatch::MakeBuffers(uint32_t capacity) {
    ReleaseObject(m_indices);
    ReleaseObject(m_vertices);
    m_capacity = capacity;
    // Indices live in the managed pool: they survive resets.
    const uint32_t indexBytes = capacity * kSpriteIndices * sizeof(uint16_t);
    if (!Succeeded(m_device.CreateIndexBuffer(indexBytes, kUsageWriteOnly, Format::kIndex16, Pool::kManaged, &m_indices,
                                              "sprite indices")))
        return false;
    void* data = nullptr;
    if (!Succeeded(m_indices->Lock(0, 0, 0, &data)))
        return false;
    auto* index = static_cast<uint16_t*>(data);
    // Sprite 1 gets the indices 4, 5, 6, 6, 5, 7. At the largest capacity the last sprite starts
    // at 16383 * 4 = 65532, so its highest index is 65535, the most a uint16_t holds.
    for (uint32_t sprite = 0; sprite < capacity; ++sprite)
        for (uint16_t corner : kQuadPattern)
            *index++ = static_cast<uint16_t>(sprite * kSpriteCorners + corner);
    m_indices->Unlock();
    return Succeeded(MakeVertexBuffer());
}

Result SpriteBatch::MakeVertexBuffer() {
    ReleaseObject(m_vertices);
    // A new buffer holds nothing to preserve, so writing starts at its beginning and the first
    // lock discards.
    m_cursor = 0;
    m_discardNext = true;
    return m_device.CreateVertexBuffer(m_capacity * kSpriteBytes, kUsageDynamic | kUsageWriteOnly, Pool::kDefault,
                                       &m_vertices, "sprite vertices");
}

bool SpriteBatch::ReadBackBufferSize() {
    Surface* backBuffer = nullptr;
    if (!Succeeded(m_device.GetBackBuffer(&backBuffer)))
        return false;
    // The description is copied out before the reference is given back.
    const SurfaceDesc desc = backBuffer->GetDesc();
    backBuffer->Release();
    m_targetSize[0] = static_cast<float>(desc.width);
    m_targetSize[1] = static_cast<float>(desc.height);
    return true;
}

// The index buffer and the white texel are in the managed pool and stay. Sprites already collected
// stay too, until End drops them.
void SpriteBatch::OnLostDevice() {
    ReleaseObject(m_vertices);
    m_lost = true;
}

// m_capacity still holds the size from before the loss, so the buffer comes back with the same
// room. If making it fails, m_lost is already false and a later End can try again through
// MakeBuffers.
Result SpriteBatch::OnResetDevice() {
    m_lost = false;
    const Result result = MakeVertexBuffer();
    if (Succeeded(result) && !ReadBackBufferSize())
        return Result::kInvalidCall;
    return result;
}

Result SpriteBatch::Begin(uint32_t flags) {
    YX_ASSERT_MSG(!m_inBatch, "SpriteBatch::Begin inside a batch");
    // A nested Begin is refused without touching the open batch: its sprites and flags stay as
    // they were.
    if (m_inBatch)
        return Result::kInvalidCall;
    m_inBatch = true;
    m_flags = flags;
    return Result::kOk;
}

int32_t SpriteBatch::TextureIndex(Texture* texture) {
    // Consecutive sprites often share a texture, and this skips the hash lookup for them. The
    // emptiness test is needed because m_lastTexture keeps its value from the previous batch, when
    // the list has already been cleared.
    if (!m_textures.IsEmpty() && m_textures[m_lastTexture].texture == texture)
        return static_cast<int32_t>(m_lastTexture);
    uint32_t* known = m_textureIndex.Find(texture);
    if (known == nullptr) {
        const TextureDesc desc = texture->GetDesc();
        // Empty sizes are refused here because Draw divides by the width and height.
        if (desc.kind != ResourceKind::kTexture || desc.width == 0 || desc.height == 0)
            return -1;
        const uint32_t index = m_textures.Count();
        m_textures.PushBack({texture, desc.width, desc.height, desc.format == Format::kA8});
        m_textureIndex.Set(texture, index);
        known = m_textureIndex.Find(texture);
    }
    m_lastTexture = *known;
    return static_cast<int32_t>(m_lastTexture);
}

SpriteBatch::Sprite* SpriteBatch::AddSprite(Texture* texture) {
    YX_ASSERT_MSG(m_inBatch, "SpriteBatch: a sprite drawn outside a batch");
    if (!m_inBatch || texture == nullptr)
        return nullptr;
    // The texture is settled before the sprite is added, so a refused texture leaves no sprite
    // behind with unset corners.
    const int32_t index = TextureIndex(texture);
    if (index < 0 || m_sprites.PushBack(Sprite()) < 0)
        return nullptr;
    Sprite& sprite = m_sprites.Back();
    sprite.texture = static_cast<uint32_t>(index);
    return &sprite;
}

Result SpriteBatch::Draw(Texture* texture, const Rect* source, const SpriteTransform& transform, uint32_t argb) {
    Sprite* sprite = AddSprite(texture);
    if (sprite == nullptr)
        return Result::kInvalidCall;
    const TextureEntry& entry = m_textures[sprite->texture];
    const Rect whole = {0, 0, static_cast<int32_t>(entry.width), static_cast<int32_t>(entry.height)};
    const Rect& r = source != nullptr ? *source : whole;
    const float w = static_cast<float>(r.right - r.left);
    const float h = static_cast<float>(r.bottom - r.top);
    // For a 64 x 32 texture and the source rectangle (16, 8)-(32, 24), w and h are 16, u runs from
    // 0.25 to 0.5 and v from 0.25 to 0.75. Translated by (100, 50), the corners span (100, 50) to
    // (116, 66).
    const float du = 1.0f / static_cast<float>(entry.width);
    const float dv = 1.0f / static_cast<float>(entry.height);
    const float u0 = static_cast<float>(r.left) * du;
    const float v0 = static_cast<float>(r.top) * dv;
    const float u1 = static_cast<float>(r.right) * du;
    const float v1 = static_cast<float>(r.bottom) * dv;
    const SpriteTransform& t = transform;
    sprite->corners[0] = {t.x, t.y, argb, u0, v0};
    sprite->corners[1] = {t.xx * w + t.x, t.xy * w + t.y, argb, u1, v0};
    sprite->corners[2] = {t.yx * h + t.x, t.yy * h + t.y, argb, u0, v1};
    // The far corner is the origin plus both edge vectors, so rotated and skewed sprites remain
    // parallelograms.
    sprite->corners[3] = {t.xx * w + t.yx * h + t.x, t.xy * w + t.yy * h + t.y, argb, u1, v1};
    return Result::kOk;
}

Result SpriteBatch::DrawQuad(Texture* texture, const SpriteQuad& q, uint32_t argb) {
    Sprite* sprite = AddSprite(texture);
    if (sprite == nullptr)
        return Result::kInvalidCall;
    sprite->corners[0] = {q.left, q.top, argb, q.u0, q.v0};
    sprite->corners[1] = {q.right, q.top, argb, q.u1, q.v0};
    sprite->corners[2] = {q.left, q.bottom, argb, q.u0, q.v1};
    sprite->corners[3] = {q.right, q.bottom, argb, q.u1, q.v1};
    return Result::kOk;
}

Result SpriteBatch::DrawFilled(const SpriteQuad& quad, uint32_t argb) {
    if (m_white == nullptr && !MakeWhiteTexel()) {
        // MakeWhiteTexel can fail after the texture exists. Releasing it sets m_white back to
        // null, so the next call starts over instead of drawing with an unfilled texel.
        ReleaseObject(m_white);
        Trace::Printf(TT_Render, TL_Error, "gfx: the sprite batcher's white texel could not be made");
        return Result::kInvalidCall;
    }
    SpriteQuad filled = quad;
    filled.u0 = filled.v0 = 0.0f;
    filled.u1 = filled.v1 = 1.0f;
    return DrawQuad(m_white, filled, argb);
}

bool SpriteBatch::MakeWhiteTexel() {
    if (!Succeeded(m_device.CreateTexture(1, 1, 1, 0, Format::kA8R8G8B8, Pool::kManaged, &m_white, "sprite white")))
        return false;
    LockedRect locked;
    if (!Succeeded(m_white->LockRect(0, 0, &locked)))
        return false;
    constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
    std::memcpy(locked.bits, &kOpaqueWhite, sizeof kOpaqueWhite);
    return Succeeded(m_white->UnlockRect(0));
}

Result SpriteBatch::SetStates() {
    Device& d = m_device;
    Result result = d.SetVertexDeclaration(m_declaration);
    // Remembers the first failure. The later calls are still made, but their results no longer
    // change the answer.
    const auto keep = [&result](Result r) {
        if (Succeeded(result))
            result = r;
    };
    keep(d.SetVertexShader(m_vertexShader));
    // One register is four floats: width, height and two zeros.
    keep(d.SetVertexShaderConstantF(0, m_targetSize, 1));
    keep(d.SetStreamSource(0, m_vertices, 0, kSpriteVertexBytes));
    keep(d.SetIndices(m_indices));
    for (const SpriteRenderState& s : kSpriteRenderStates) {
        const bool blendSwitch = s.state == RenderState::kAlphaBlendEnable;
        // The blend switch follows the batch's flags; the value in its table row is not used here.
        keep(d.SetRenderState(s.state, blendSwitch ? ((m_flags & kSpriteAlphaBlend) ? 1u : 0u) : s.value));
    }
    for (const SpriteSamplerState& s : kSpriteSamplerStates)
        keep(d.SetSamplerState(0, s.state, s.value));
    return result;
}

// Copies count sprites, picked by order, into the vertex buffer and draws them run by run. count
// must not exceed m_capacity, since even a discarded buffer has no more room. pixelShader and
// boundTexture carry the current bindings from one chunk to the next, so a texture that spans two
// chunks is not bound twice.
Result SpriteBatch::DrawChunk(const uint32_t* order, uint32_t count, Shader*& pixelShader, uint32_t& boundTexture) {
    uint32_t flags = kLockNoOverwrite;
    // With a capacity of 256 and the cursor at 200, 50 sprites go in at byte 200 * 80 = 16000 and
    // move the cursor to 250. Another 10 would end at 260, so they discard and start at 0.
    if (m_discardNext || m_cursor + count > m_capacity) {
        flags = kLockDiscard;
        m_cursor = 0;
        m_discardNext = false;
    }
    void* data = nullptr;
    Result result = m_vertices->Lock(m_cursor * kSpriteBytes, count * kSpriteBytes, flags, &data);
    if (!Succeeded(result))
        return result;
    auto* to = static_cast<uint8_t*>(data);
    m_runStarts.ClearKeepStorage();
    for (uint32_t i = 0; i < count; ++i, to += kSpriteBytes) {
        const Sprite& sprite = m_sprites[order[i]];
        std::memcpy(to, sprite.corners, kSpriteBytes);
        // A run starts wherever the texture differs from the previous sprite's. Textures A, A, B
        // give the starts 0 and 2.
        if (i == 0 || sprite.texture != m_sprites[order[i - 1]].texture)
            m_runStarts.PushBack(i);
    }
    result = m_vertices->Unlock();
    // The closing entry lets the last run find its length like the others: with starts 0, 2 and 3,
    // the runs hold 2 sprites and 1.
    m_runStarts.PushBack(count);
    for (uint32_t run = 0; run + 1 < m_runStarts.Count() && Succeeded(result); ++run) {
        const uint32_t first = m_runStarts[run];
        const uint32_t sprites = m_runStarts[run + 1] - first;
        const uint32_t textureIndex = m_sprites[order[first]].texture;
        const TextureEntry& entry = m_textures[textureIndex];
        Shader* shader = entry.alphaOnly ? m_alphaShader : m_imageShader;
        if (shader != pixelShader) {
            pixelShader = shader;
            result = m_device.SetPixelShader(shader);
        }
        if (textureIndex != boundTexture && Succeeded(result)) {
            boundTexture = textureIndex;
            result = m_device.SetTexture(0, entry.texture);
        }
        // The index buffer is always read from its start, and the base vertex moves the quads to
        // their place. With the cursor at 200 and a run starting at 2, the base is 202 * 4 = 808.
        if (Succeeded(result))
            result = m_device.DrawIndexedPrimitive(PrimitiveType::kTriangleList,
                                                   static_cast<int32_t>((m_cursor + first) * kSpriteCorners), 0,
                                                   sprites * kSpriteCorners, 0, sprites * 2);
    }
    m_cursor += count;
    return result;
}

// The texture list and its hash table hold bare pointers that callers keep alive only until End,
// so they must not reach the next batch. The arrays keep their storage for reuse.
void SpriteBatch::EndBatch() {
    m_inBatch = false;
    m_sprites.ClearKeepStorage();
    m_textures.ClearKeepStorage();
    m_textureIndex.Clear();
}

Result SpriteBatch::End() {
    YX_ASSERT_MSG(m_inBatch, "SpriteBatch::End outside a batch");
    if (!m_inBatch)
        return Result::kInvalidCall;
    const uint32_t count = m_sprites.Count();
    if (count == 0) {
        EndBatch();
        return Result::kOk;
    }
    // Tested before the buffers, because m_vertices is null while the device is lost and the check
    // below would try to make it again. An empty batch has already ended with kOk, lost device or
    // not.
    if (m_lost) {
        EndBatch();
        return Result::kDeviceLost;
    }
    // Grown when the batch needs more room (or made again when an earlier
    // attempt failed); a batch that still does not fit draws in chunks.
    if ((count > m_capacity && m_capacity < kMaxSpritesPerDraw) || m_vertices == nullptr || m_indices == nullptr) {
        // When only a buffer is missing, the present capacity is used again; otherwise it grows to
        // fit count, up to the cap.
        const uint32_t capacity = count > m_capacity ? NextCapacity(count) : m_capacity;
        if (!MakeBuffers(capacity)) {
            Trace::Printf(TT_Render, TL_Error, "gfx: the sprite batcher's buffers for %u sprites could not be made",
                          capacity);
            EndBatch();
            return Result::kOutOfMemory;
        }
    }

    // The drawing order: submission order, or grouped by texture in the
    // order textures were first drawn (a stable counting sort).
    m_order.TryResize(count);
    if (m_flags & kSpriteSortTexture) {
        m_runStarts.ClearKeepStorage();
        m_runStarts.TryResize(m_textures.Count() + 1);
        for (const Sprite& sprite : m_sprites)
            ++m_runStarts[sprite.texture + 1];
        // Counts were stored one slot up, so the running sums turn slot t into the first position
        // of texture t. Sprites on textures 0, 1, 0, 1 give 0, 2, 2 and then 0, 2, 4.
        for (uint32_t i = 1; i < m_runStarts.Count(); ++i)
            m_runStarts[i] += m_runStarts[i - 1];
        // Each placement advances its texture's slot. Going through the sprites in submission
        // order keeps the sort stable: the example above yields the order 0, 2, 1, 3.
        for (uint32_t i = 0; i < count; ++i)
            m_order[m_runStarts[m_sprites[i].texture]++] = i;
    } else {
        for (uint32_t i = 0; i < count; ++i)
            m_order[i] = i;
    }

    Result result = SetStates();
    // Null and UINT32_MAX match no shader or texture index in use, so the first run binds both
    // whatever the device had before.
    Shader* pixelShader = nullptr;
    uint32_t boundTexture = UINT32_MAX;
    // 20000 sprites draw as chunks of 16384 and 3616. The second does not fit behind the first, so
    // DrawChunk discards for it.
    for (uint32_t first = 0; first < count && Succeeded(result); first += m_capacity) {
        const uint32_t chunk = count - first < m_capacity ? count - first : m_capacity;
        result = DrawChunk(m_order.Data() + first, chunk, pixelShader, boundTexture);
    }
    // The batch ends even when drawing failed: its sprites are dropped and the next Begin is
    // accepted.
    EndBatch();
    return result;
}

}  // namespace Yx::gfx
