/*
 * Holds the device side of flash playback: the vertex layouts, shader programs and index and
 * vertex buffers, plus a cache that drops redundant state calls. Make builds the fixed objects and
 * ends in MakeDynamic, which sets up the buffers that are refilled while drawing. Vertex and index
 * uploads share Write, which appends behind a cursor, starts over when the buffer is full and
 * counts a generation whenever earlier offsets become stale. The state setters compare with the
 * last accepted value and call the device when it differs or is unknown. After anything else has
 * changed the device's state, Forget has to run before the cache is used again.
 */
#include "platform/flash/gfx_playback_device.h"

#include <cstring>

#include "core/array.h"
#include "platform/flash/gfx_playback_renderer.h"
#include "platform/gfx/gfx_device.h"

namespace Yx::flashkit {
namespace {

// Nulls the pointer as well, so dropping twice or dropping something never made does nothing.
template <typename T>
void Drop(T*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// The layouts' elements; the sizes are the kit's vertex sizes.
struct LayoutTable {
    // Fixed room for the largest layout; count says how many entries are real.
    gfx::VertexElement elements[4];
    uint32_t count;
    uint32_t stride;
};
// Indexed by PlaybackLayout, so the order must match that enum, kLayoutNames and the vertex
// programs. Offsets add up the sizes before them: in the second layout 8 + 4 + 4 + 8 gives the
// stride of 28.
constexpr LayoutTable kLayoutTable[kPlaybackLayoutCount] = {
    {{{0, 0, gfx::DeclType::kShort2, gfx::DeclUsage::kPosition, 0}}, 1, 4},
    {{{0, 0, gfx::DeclType::kFloat2, gfx::DeclUsage::kPosition, 0},
      {0, 8, gfx::DeclType::kColour, gfx::DeclUsage::kColour, 0},
      {0, 12, gfx::DeclType::kColour, gfx::DeclUsage::kColour, 1},
      {0, 16, gfx::DeclType::kFloat2, gfx::DeclUsage::kTexCoord, 0}},
     4,
     28},
    {{{0, 0, gfx::DeclType::kFloat2, gfx::DeclUsage::kPosition, 0}}, 1, 8},
    {{{0, 0, gfx::DeclType::kFloat2, gfx::DeclUsage::kPosition, 0},
      {0, 8, gfx::DeclType::kColour, gfx::DeclUsage::kColour, 0}},
     2,
     12},
    {{{0, 0, gfx::DeclType::kFloat2, gfx::DeclUsage::kPosition, 0},
      {0, 8, gfx::DeclType::kColour, gfx::DeclUsage::kColour, 0},
      {0, 12, gfx::DeclType::kFloat2, gfx::DeclUsage::kTexCoord, 0}},
     3,
     20},
};
// Ties each stride to the size of the vertices actually uploaded; a mismatch would make the device
// read every vertex after the first from the wrong place.
static_assert(kLayoutTable[0].stride == VertexSize(kVertexXY16i));
static_assert(kLayoutTable[1].stride == VertexSize(kVertexXY32fCuvC));
static_assert(kLayoutTable[2].stride == VertexSize(kVertexXY32f));
static_assert(kLayoutTable[3].stride == VertexSize(kVertexXY32fColor));
static_assert(kLayoutTable[4].stride == sizeof(PlaybackCorner));

constexpr const char* kLayoutNames[kPlaybackLayoutCount] = {"flash xy16", "flash xy cuvc", "flash xy",
                                                             "flash xy colour", "flash bitmaps"};

// The smallest power-of-two multiple of from that holds bytes, or 0 past cap.
uint32_t GrownSize(uint32_t from, uint64_t bytes, uint32_t cap) {
    // From 4096, a request of 10000 bytes doubles to 16384; with a cap of 12000 it gets the cap
    // itself, and 13000 bytes would get 0. The size is 64 bits wide so that doubling cannot
    // overflow.
    uint64_t size = from == 0 ? 1024 : from;
    while (size < bytes)
        size *= 2;
    return size > cap ? (bytes <= cap ? cap : 0) : uint32_t(size);
}

// The buffer, size, cursor and generation belong to the caller's set and are updated in place.
// offset is a byte offset and is written only on success.
UploadResult Write(gfx::Device& device, gfx::Buffer*& buffer, bool index, gfx::Format format, uint32_t& size,
                   uint32_t cap, uint32_t& cursor, uint32_t& generation, const void* data, uint64_t bytes,
                   uint32_t align, bool discard, uint32_t& offset) {
    // An empty write is turned away here too, so callers should skip uploads with no data.
    if (bytes == 0 || bytes > cap)
        return UploadResult::kTooLarge;
    if (buffer == nullptr || bytes > size) {
        const uint32_t grown = GrownSize(size, bytes, cap);
        if (grown == 0)
            return UploadResult::kTooLarge;
        // The old buffer goes before its replacement is made, so the two never exist together. If
        // creation fails, the buffer is null and size is 0, and the next write tries again from
        // the smallest size.
        Drop(buffer);
        gfx::Result made;
        if (index) {
            gfx::IndexBuffer* made16 = nullptr;
            made = device.CreateIndexBuffer(grown, gfx::kUsageDynamic | gfx::kUsageWriteOnly, format,
                                            gfx::Pool::kDefault, &made16, "flash indices");
            buffer = made16;
        } else {
            gfx::VertexBuffer* madeVertices = nullptr;
            made = device.CreateVertexBuffer(grown, gfx::kUsageDynamic | gfx::kUsageWriteOnly, gfx::Pool::kDefault,
                                             &madeVertices, "flash vertices");
            buffer = madeVertices;
        }
        if (!gfx::Succeeded(made)) {
            size = 0;
            return UploadResult::kFailed;
        }
        size = grown;
        // The cursor still describes the old buffer, so a new one has to be filled from 0.
        discard = true;
    }
    // Rounds up to a whole number of elements: cursor 100 with a stride of 28 gives 112. It
    // divides instead of masking because strides such as 28, 20 and 12 are not powers of two.
    uint32_t at = (cursor + align - 1) / align * align;
    // When the rest of the buffer is too small, writing restarts at 0. The new generation tells
    // holders of earlier offsets that their data is gone.
    if (discard || uint64_t(at) + bytes > size) {
        at = 0;
        discard = true;
        ++generation;
    }
    void* to = nullptr;
    // A no-overwrite lock promises not to touch data that draws may still be reading, which holds
    // because the cursor only moves forward between discards. A discard lock gives up the old
    // contents instead, so the restart need not wait for those draws.
    if (!gfx::Succeeded(buffer->Lock(at, uint32_t(bytes), discard ? gfx::kLockDiscard : gfx::kLockNoOverwrite, &to)))
        return UploadResult::kFailed;
    std::memcpy(to, data, bytes);
    if (!gfx::Succeeded(buffer->Unlock()))
        return UploadResult::kFailed;
    // Advanced only after a successful unlock, so a failed write does not use up space.
    cursor = at + uint32_t(bytes);
    offset = at;
    return UploadResult::kOk;
}

}  // namespace

// Also cleans up after a Make that stopped halfway, as Drop skips null pointers. The device itself
// is not released.
PlaybackDeviceObjects::~PlaybackDeviceObjects() {
    for (uint32_t i = 0; i < kPlaybackLayoutCount; ++i) {
        Drop(declarations[i]);
        Drop(vertexPrograms[i]);
    }
    for (gfx::Shader*& program : pixelPrograms)
        Drop(program);
    Drop(fixedIndices);
    ReleaseDynamic();
}

// Stops at the first failure and leaves what was made so far to the destructor. The one blob is
// reused for all programs, each consumed by its create call before the next is written.
bool PlaybackDeviceObjects::Make() {
    Array<uint8_t> blob(kMEMTAG_Shader);
    for (uint32_t i = 0; i < kPlaybackLayoutCount; ++i) {
        const LayoutTable& layout = kLayoutTable[i];
        if (!gfx::Succeeded(device.CreateVertexDeclaration(layout.elements, layout.count, &layout.stride, 1,
                                                           &declarations[i], kLayoutNames[i])) ||
            !WritePlaybackVertexProgram(PlaybackLayout(i), blob) ||
            !gfx::Succeeded(device.CreateVertexShader(blob.Data(), blob.Count(), &vertexPrograms[i], kLayoutNames[i])))
            return false;
    }
    for (uint32_t i = 0; i < kPlaybackPixelCount; ++i) {
        if (!WritePlaybackPixelProgram(PlaybackPixel(i), blob) ||
            !gfx::Succeeded(device.CreatePixelShader(blob.Data(), blob.Count(), &pixelPrograms[i], "flash ps")))
            return false;
    }
    // One 16-bit index buffer holds two tables: the quad indices, then a plain 0, 1, 2 sequence.
    constexpr uint32_t kFixedCount = kSequenceStart + kSequenceLength;
    if (!gfx::Succeeded(device.CreateIndexBuffer(kFixedCount * 2, gfx::kUsageWriteOnly, gfx::Format::kIndex16,
                                                 gfx::Pool::kManaged, &fixedIndices, "flash fixed indices")))
        return false;
    void* data = nullptr;
    if (!gfx::Succeeded(fixedIndices->Lock(0, 0, 0, &data)))
        return false;
    auto* index = static_cast<uint16_t*>(data);
    // Two triangles that share the edge between corners 1 and 2 and wind the same way. Quad 2
    // becomes 8, 9, 10, 10, 9, 11.
    static constexpr uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};
    // The highest index, kQuadCount * 4 - 1, must fit 16 bits, which limits the table to 16384
    // quads.
    for (uint32_t quad = 0; quad < kQuadCount; ++quad)
        for (uint16_t corner : kQuad)
            *index++ = uint16_t(quad * 4 + corner);
    // Written straight after the quads, so kSequenceStart has to equal kQuadCount * 6.
    for (uint32_t i = 0; i < kSequenceLength; ++i)
        *index++ = uint16_t(i);
    fixedIndices->Unlock();
    return MakeDynamic();
}

// Starts from a clean slate, so it can be called again to rebuild. The 32-bit index buffer is not
// made here: it stays null until the first wide write, when Write creates it.
bool PlaybackDeviceObjects::MakeDynamic() {
    ReleaseDynamic();
    constexpr uint32_t kUsage = gfx::kUsageDynamic | gfx::kUsageWriteOnly;
    if (!gfx::Succeeded(device.CreateVertexBuffer(GfxPlaybackRenderer::kInitialVertexBytes, kUsage,
                                                  gfx::Pool::kDefault, &vertices, "flash vertices")) ||
        !gfx::Succeeded(device.CreateIndexBuffer(GfxPlaybackRenderer::kInitialIndexBytes, kUsage,
                                                 gfx::Format::kIndex16, gfx::Pool::kDefault, &indices16,
                                                 "flash indices")))
        return false;
    // Sizes are set only once both buffers exist. After a failure they stay 0, which makes the
    // next Write replace whatever was left.
    vertexBytes = GfxPlaybackRenderer::kInitialVertexBytes;
    index16Bytes = GfxPlaybackRenderer::kInitialIndexBytes;
    return true;
}

void PlaybackDeviceObjects::ReleaseDynamic() {
    Drop(vertices);
    Drop(indices16);
    Drop(indices32);
    Drop(stencil);
    vertexBytes = index16Bytes = index32Bytes = 0;
    // Cursors and sizes go back to 0 with the buffers, and the generations move on so that offsets
    // handed out earlier are not taken for valid ones.
    vertexCursor = index16Cursor = index32Cursor = 0;
    ++vertexGeneration;
    ++index16Generation;
    ++index32Generation;
}

UploadResult PlaybackDeviceObjects::WriteVertices(const void* data, uint64_t bytes, uint32_t stride, bool discard,
                                                  uint32_t& offset) {
    // Write takes a reference to the base pointer, which a vertex buffer pointer cannot bind to,
    // hence the local copy.
    gfx::Buffer* buffer = vertices;
    const UploadResult result = Write(device, buffer, false, gfx::Format::kUnknown, vertexBytes,
                                      GfxPlaybackRenderer::kMaxVertexBytes, vertexCursor, vertexGeneration, data,
                                      bytes, stride, discard, offset);
    // Copied back even on failure, because Write may have released the old buffer and left null.
    vertices = static_cast<gfx::VertexBuffer*>(buffer);
    return result;
}

UploadResult PlaybackDeviceObjects::WriteIndices(bool wide, const void* data, uint64_t bytes, bool discard,
                                                 uint32_t& offset) {
    // 16-bit and 32-bit indices live in separate buffers with their own cursor, size and
    // generation, since the format is fixed when a buffer is created.
    gfx::Buffer* buffer = wide ? static_cast<gfx::Buffer*>(indices32) : indices16;
    const UploadResult result =
        wide ? Write(device, buffer, true, gfx::Format::kIndex32, index32Bytes, GfxPlaybackRenderer::kMaxIndexBytes,
                     index32Cursor, index32Generation, data, bytes, 4, discard, offset)
             : Write(device, buffer, true, gfx::Format::kIndex16, index16Bytes, GfxPlaybackRenderer::kMaxIndexBytes,
                     index16Cursor, index16Generation, data, bytes, 2, discard, offset);
    (wide ? indices32 : indices16) = static_cast<gfx::IndexBuffer*>(buffer);
    return result;
}

// ---- The state copy

void PlaybackStateCache::Forget() {
    // Only the known marks and pointers are reset. Saved values such as the stride may stay,
    // because they are not believed until a later call succeeds.
    m_viewportKnown = false;
    m_renderKnown = 0;
    m_samplerKnown[0] = m_samplerKnown[1] = 0;
    m_textures[0] = m_textures[1] = nullptr;
    m_declaration = nullptr;
    m_vertexShader = m_pixelShader = nullptr;
    m_stream = nullptr;
    m_indices = nullptr;
    m_vertexKnown = m_pixelKnown = 0;
    m_pixelBoolsKnown[0] = m_pixelBoolsKnown[1] = false;
}

// Remembers the name of the latest device call, so after a setter has answered false it names the
// call that failed. Cache hits do not change it.
bool PlaybackStateCache::Keep(gfx::Result result, const char* call) {
    m_lastCall = call;
    return gfx::Succeeded(result);
}

bool PlaybackStateCache::SetViewport(const gfx::Viewport& viewport) {
    if (m_viewportKnown && std::memcmp(&viewport, &m_viewport, sizeof viewport) == 0)
        return true;
    // A failed call leaves the viewport unknown, so the same request goes to the device again next
    // time.
    m_viewportKnown = Keep(m_device.SetViewport(viewport), "SetViewport");
    m_viewport = viewport;
    return m_viewportKnown;
}

bool PlaybackStateCache::SetRenderState(gfx::RenderState state, uint32_t value) {
    const int32_t slot = gfx::RenderStateSlot(uint32_t(state));
    // One bit per slot says whether the saved value is valid, which a value alone could not, as
    // any 32-bit number may be a real state.
    const uint32_t bit = 1u << uint32_t(slot);
    if ((m_renderKnown & bit) != 0 && m_renderStates[slot] == value)
        return true;
    if (!Keep(m_device.SetRenderState(state, value), "SetRenderState")) {
        // After a failure the device's value is not relied on, so even a request for the old value
        // is sent again.
        m_renderKnown &= ~bit;
        return false;
    }
    m_renderStates[slot] = value;
    m_renderKnown |= bit;
    return true;
}

bool PlaybackStateCache::SetSamplerState(uint32_t sampler, gfx::SamplerState state, uint32_t value) {
    const int32_t slot = gfx::SamplerStateSlot(uint32_t(state));
    const uint32_t bit = 1u << uint32_t(slot);
    // The same scheme as for render states, with one mask per sampler. Forget resets two of them,
    // so sampler is 0 or 1.
    if ((m_samplerKnown[sampler] & bit) != 0 && m_samplerStates[sampler][slot] == value)
        return true;
    if (!Keep(m_device.SetSamplerState(sampler, state, value), "SetSamplerState")) {
        m_samplerKnown[sampler] &= ~bit;
        return false;
    }
    m_samplerStates[sampler][slot] = value;
    m_samplerKnown[sampler] |= bit;
    return true;
}

bool PlaybackStateCache::SetTexture(uint32_t sampler, gfx::BaseTexture* texture) {
    // Compares addresses and takes no reference, so the cache does not keep the object alive.
    if (m_textures[sampler] == texture)
        return true;
    // Cleared before the call, so that a failure leaves no stale match and going back to the
    // earlier texture reaches the device. The declaration, shader, stream and index setters follow
    // the same order.
    m_textures[sampler] = nullptr;
    if (!Keep(m_device.SetTexture(sampler, texture), "SetTexture"))
        return false;
    m_textures[sampler] = texture;
    return true;
}

bool PlaybackStateCache::SetDeclaration(gfx::VertexDeclaration* declaration) {
    if (m_declaration == declaration)
        return true;
    m_declaration = nullptr;
    if (!Keep(m_device.SetVertexDeclaration(declaration), "SetVertexDeclaration"))
        return false;
    m_declaration = declaration;
    return true;
}

bool PlaybackStateCache::SetVertexShader(gfx::Shader* shader) {
    if (m_vertexShader == shader)
        return true;
    m_vertexShader = nullptr;
    if (!Keep(m_device.SetVertexShader(shader), "SetVertexShader"))
        return false;
    m_vertexShader = shader;
    return true;
}

bool PlaybackStateCache::SetPixelShader(gfx::Shader* shader) {
    if (m_pixelShader == shader)
        return true;
    m_pixelShader = nullptr;
    if (!Keep(m_device.SetPixelShader(shader), "SetPixelShader"))
        return false;
    m_pixelShader = shader;
    return true;
}

bool PlaybackStateCache::SetStream(gfx::VertexBuffer* buffer, uint32_t stride) {
    // The stride is part of the match because layouts with different strides share one vertex
    // buffer.
    if (m_stream == buffer && m_stride == stride)
        return true;
    m_stream = nullptr;
    // The stream is bound at offset 0, so the byte offset from WriteVertices has to reach the draw
    // by another way, such as a base vertex.
    if (!Keep(m_device.SetStreamSource(0, buffer, 0, stride), "SetStreamSource"))
        return false;
    m_stream = buffer;
    m_stride = stride;
    return true;
}

bool PlaybackStateCache::SetIndices(gfx::IndexBuffer* indices) {
    if (m_indices == indices)
        return true;
    m_indices = nullptr;
    if (!Keep(m_device.SetIndices(indices), "SetIndices"))
        return false;
    m_indices = indices;
    return true;
}

namespace {

// The changed range [first, last) of count registers against a copy that
// knows the first known registers; first == last when none changed.
void ChangedRange(const float (*copy)[4], uint32_t known, const float* data, uint32_t count, uint32_t& first,
                  uint32_t& last) {
    // Starts as an impossible range, so that first > last afterwards means nothing changed.
    first = count;
    last = 0;
    for (uint32_t r = 0; r < count; ++r) {
        // Registers at or past known always count as changed. The comparison is by bytes, so an
        // unchanged NaN is not sent again.
        if (r < known && std::memcmp(copy[r], data + r * 4, 16) == 0)
            continue;
        first = r < first ? r : first;
        // One range covers all changes: if registers 1 and 3 of 4 differ, the result is [1, 4) and
        // register 2 is sent along.
        last = r + 1;
    }
    if (first > last)
        first = last = 0;
}

}  // namespace

// Sends the changed registers in a single call. Each register is four floats, hence the steps of 4
// floats and 16 bytes.
bool PlaybackStateCache::SetVertexRegisters(const float* data, uint32_t count) {
    uint32_t first = 0;
    uint32_t last = 0;
    ChangedRange(m_vertexRegisters, m_vertexKnown, data, count, first, last);
    if (first == last)
        return true;
    if (!Keep(m_device.SetVertexShaderConstantF(first, data + first * 4, last - first), "SetVertexShaderConstantF")) {
        // Gives up the whole copy, so the next call sends all its registers again.
        m_vertexKnown = 0;
        return false;
    }
    std::memcpy(m_vertexRegisters[first], data + first * 4, (last - first) * 16);
    if (m_vertexKnown < first)
        m_vertexKnown = 0;  // a gap: only a run from 0 is kept
    // Grows but does not shrink: with 4 known and 8 given, of which the first 4 match, [4, 8) is
    // sent and 8 are known. A later call with 2 registers keeps all 8.
    m_vertexKnown = last > m_vertexKnown ? last : m_vertexKnown;
    return true;
}

// Works like SetVertexRegisters on a separate copy, as the pixel stage has its own constant
// registers.
bool PlaybackStateCache::SetPixelRegisters(const float* data, uint32_t count) {
    uint32_t first = 0;
    uint32_t last = 0;
    ChangedRange(m_pixelRegisters, m_pixelKnown, data, count, first, last);
    if (first == last)
        return true;
    if (!Keep(m_device.SetPixelShaderConstantF(first, data + first * 4, last - first), "SetPixelShaderConstantF")) {
        m_pixelKnown = 0;
        return false;
    }
    std::memcpy(m_pixelRegisters[first], data + first * 4, (last - first) * 16);
    if (m_pixelKnown < first)
        m_pixelKnown = 0;
    m_pixelKnown = last > m_pixelKnown ? last : m_pixelKnown;
    return true;
}

bool PlaybackStateCache::SetPixelBool(uint32_t index, bool value) {
    // The device call takes 32-bit words, so the flag is widened and the cache compares the word.
    const int32_t word = value ? 1 : 0;
    if (m_pixelBoolsKnown[index] && m_pixelBools[index] == word)
        return true;
    // Each flag has its own known mark, because both 0 and 1 are real values. A failed call clears
    // the mark and the next request is sent.
    m_pixelBoolsKnown[index] = Keep(m_device.SetPixelShaderConstantB(index, &word, 1), "SetPixelShaderConstantB");
    m_pixelBools[index] = word;
    return m_pixelBoolsKnown[index];
}

}  // namespace Yx::flashkit
