/*
 * Draws the kit's triangle shapes, line strips and bitmaps through gfx::Device. The setters only
 * record state in Impl: matrices, fill, blend stack and pointers to the kit's data. A draw call
 * checks that record, copies the data into the dynamic buffers unless they still hold it, and has
 * ApplyStates turn the record into device state through PlaybackStateCache. BeginFrame comes
 * first, then BeginDisplay and EndDisplay around the draws of each display. A refused device call
 * goes to Fail, which stops drawing until the next BeginFrame.
 */
#include "platform/flash/gfx_playback_renderer.h"

#include <cstring>
#include <iterator>
#include <new>

#include "core/trace.h"
#include "platform/flash/gfx_playback_device.h"
#include "platform/gfx/gfx_device.h"

namespace Yx::flashkit {
namespace {

// Entry 0 is the base mode that BeginDisplay sets, which leaves room for 15 pushed modes.
constexpr uint32_t kBlendStackSize = 16;

// The states that are the same for every draw. ApplyStates goes through them each time, but the
// cache sends only those that changed. Alpha blending stays on even for kBlendNone, which uses the
// same factors as kBlendNormal.
constexpr PlaybackRenderStateEntry kPlaybackRenderStates[] = {
    {gfx::RenderState::kZEnable, 0},
    {gfx::RenderState::kZWriteEnable, 0},
    {gfx::RenderState::kAlphaTestEnable, 0},
    {gfx::RenderState::kCullMode, uint32_t(gfx::Cull::kNone)},
    {gfx::RenderState::kFillMode, uint32_t(gfx::FillMode::kSolid)},
    {gfx::RenderState::kClipPlaneEnable, 0},
    {gfx::RenderState::kSrgbWriteEnable, 0},
    {gfx::RenderState::kAlphaBlendEnable, 1},
};

// A 2 x 3 matrix applied after another: (a o b)(p) = a(b(p)).
Matrix Compose(const Matrix& a, const Matrix& b) {
    // m[0] to m[2] is the row for x and m[3] to m[5] the row for y, with a third row of 0 0 1
    // implied. The offset of b passes through the scale of a: if a scales by 2 and b moves x by 3,
    // m[2] becomes 2 * 3 = 6.
    Matrix r;
    r.m[0] = a.m[0] * b.m[0] + a.m[1] * b.m[3];
    r.m[1] = a.m[0] * b.m[1] + a.m[1] * b.m[4];
    r.m[2] = a.m[0] * b.m[2] + a.m[1] * b.m[5] + a.m[2];
    r.m[3] = a.m[3] * b.m[0] + a.m[4] * b.m[3];
    r.m[4] = a.m[3] * b.m[1] + a.m[4] * b.m[4];
    r.m[5] = a.m[3] * b.m[2] + a.m[4] * b.m[5] + a.m[5];
    return r;
}

// Alpha sits in the top byte but goes last in the output, as the programs expect: 0x80FF0000
// becomes 1, 0, 0 and about 0.502.
void ColourOf(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// A blend mode as device states: operation, source and destination factor.
struct BlendStates {
    gfx::BlendOp op;
    gfx::Blend source;
    gfx::Blend destination;
};

// False for a mode without a mapping (drawn as normal).
bool BlendStatesOf(uint32_t mode, BlendStates& out) {
    using gfx::Blend;
    using gfx::BlendOp;
    // Set before the switch so that an unmapped mode still leaves usable states, and so that
    // lighten and darken need to change the operation alone.
    out = {BlendOp::kAdd, Blend::kSrcAlpha, Blend::kInvSrcAlpha};
    switch (mode) {
        case kBlendNone:
        case kBlendNormal:
        case kBlendLayer:
            return true;
        case kBlendMultiply:
            // Source times destination, plus the destination where the source is transparent: an
            // opaque 0.5 over 0.8 gives 0.4.
            out = {BlendOp::kAdd, Blend::kDestColour, Blend::kInvSrcAlpha};
            return true;
        case kBlendScreen:
            // The sum s + d * (1 - s): 0.5 over 0.5 gives 0.75.
            out = {BlendOp::kAdd, Blend::kOne, Blend::kInvSrcColour};
            return true;
        case kBlendLighten:
            out.op = BlendOp::kMax;
            return true;
        case kBlendDarken:
            out.op = BlendOp::kMin;
            return true;
        case kBlendAdd:
            out = {BlendOp::kAdd, Blend::kSrcAlpha, Blend::kOne};
            return true;
        case kBlendSubtract:
            // The reversed subtraction takes the source, scaled by its alpha, away from the
            // destination.
            out = {BlendOp::kRevSubtract, Blend::kSrcAlpha, Blend::kOne};
            return true;
        default:
            return false;
    }
}

// kNone makes DrawIndexedTriList return at once. Lines and bitmaps do not depend on the fill.
enum class FillKind : uint8_t { kNone, kColour, kBitmap, kGouraud };

}  // namespace

// Everything the renderer remembers between calls. It lives in a block from KitAlloc, so it is
// constructed in place by Create and destroyed by hand in the destructor.
struct GfxPlaybackRenderer::Impl {
    explicit Impl(gfx::Device& device) : objects(device), cache(device) {}

    PlaybackDeviceObjects objects;
    PlaybackStateCache cache;

    // Frame and display.
    bool lost = false;
    bool failed = false;      // a device call failed this frame
    bool inDisplay = false;   // between BeginDisplay and EndDisplay with a drawable viewport
    // Asks the next write to start the buffer afresh. BeginDisplay and OnDeviceReset set it, and a
    // successful upload clears it, so that the later uploads of a display are appended.
    bool discardVertices = true;
    bool discardIndices = true;
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    gfx::Viewport viewport;
    Matrix view;  // stage units to clip space
    // A vertex goes through matrix first, then userMatrix, then view.
    Matrix matrix;
    Matrix userMatrix;
    float multiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float add[4] = {};

    uint32_t blendStack[kBlendStackSize] = {};
    // Stays at 1 or more, because ApplyStates reads the entry at blendDepth - 1 without a test.
    uint32_t blendDepth = 1;
    uint32_t unmappedLogged = 0;  // bit per mode

    FillKind fill = FillKind::kNone;
    uint32_t fillColour = 0;
    uint32_t gouraudKind = 0;
    // Filled from slot 0 without gaps. The matrices, wrap and sample values below use the same
    // slot numbers.
    Ref<GfxPlaybackTexture> fillTextures[2];
    Matrix textureMatrices[2];
    uint8_t wrap[2] = {kWrapClamp, kWrapClamp};
    uint8_t sample[2] = {kSampleLinear, kSampleLinear};
    bool lines = false;
    uint32_t lineColour = 0;

    // The kit's current data, copied into the buffers when a draw needs it.
    const uint8_t* vertices = nullptr;
    uint32_t vertexCount = 0;
    uint32_t vertexFormat = kVertexNone;
    uint32_t vertexGeneration = 0;  // the buffer generation it was copied in, 0: not copied
    // Counted in vertices, not bytes, from the start of the dynamic buffer; it is added to the
    // base vertex of each draw.
    uint32_t vertexBase = 0;
    const uint8_t* indices = nullptr;
    uint32_t indexCount = 0;
    uint32_t indexFormat = kIndexNone;
    uint32_t indexGeneration = 0;
    // Counted in indices, not bytes, in the buffer of the current index width.
    uint32_t indexStart = 0;

    // The number of nested masks, which is also the stencil value a pixel needs for content to
    // show there.
    uint32_t maskDepth = 0;
    bool maskWriting = false;
    bool masksRefused = false;  // no stencil this frame
    bool stencilBound = false;  // its own stencil surface bound this frame
    // Set when BindStencil replaces the device's depth stencil surface; TakeTargetChange reports
    // it to the caller and clears it.
    bool targetChanged = false;
    // Not cleared with the frame, unlike masksRefused, so the warning is traced once per renderer.
    bool stencilLogged = false;

    KitArray<PlaybackCorner> scratch;
};

// ---- Creation and device loss

GfxPlaybackRenderer::GfxPlaybackRenderer(gfx::Device& device) : m_device(device) {}

// m_impl is null when Create could not allocate it. The block did not come from plain new, so it
// needs the explicit destructor call and KitFree.
GfxPlaybackRenderer::~GfxPlaybackRenderer() {
    if (m_impl != nullptr) {
        m_impl->~Impl();
        KitFree(m_impl);
    }
}

GfxPlaybackRenderer* GfxPlaybackRenderer::Create(gfx::Device& device) {
    auto* renderer = new GfxPlaybackRenderer(device);
    if (renderer == nullptr)
        return nullptr;
    void* block = KitAlloc(sizeof(Impl));
    renderer->m_impl = block != nullptr ? new (block) Impl(device) : nullptr;
    // The order of the tests matters: Make and BindBackBuffer both need the Impl. A failure in any
    // of them ends in Release, so the caller gets either a complete renderer or null.
    if (renderer->m_impl == nullptr || !renderer->m_impl->objects.Make() || !renderer->BindBackBuffer()) {
        Trace::Printf(TT_Gui, TL_Error, "Flash: the playback renderer's device objects could not be made");
        renderer->Release();
        return nullptr;
    }
    return renderer;
}

uint32_t GfxPlaybackRenderer::VertexBufferBytes() const { return m_impl->objects.vertexBytes; }

PlaybackStateList GfxPlaybackRenderer::PlaybackStates() {
    return {kPlaybackRenderStates, uint32_t(std::size(kPlaybackRenderStates))};
}

// Binds nothing on the device; it records the size of the back buffer, by which BeginDisplay cuts
// viewports and BindStencil sizes its surface. The description is copied out first, because the
// surface is not to be used after Release.
bool GfxPlaybackRenderer::BindBackBuffer() {
    gfx::Surface* backBuffer = nullptr;
    if (!gfx::Succeeded(m_device.GetBackBuffer(&backBuffer)))
        return false;
    const gfx::SurfaceDesc desc = backBuffer->GetDesc();
    backBuffer->Release();
    m_impl->backBufferWidth = desc.width;
    m_impl->backBufferHeight = desc.height;
    return true;
}

// Reading clears the flag, so one change is reported once.
bool GfxPlaybackRenderer::TakeTargetChange() {
    const bool changed = m_impl->targetChanged;
    m_impl->targetChanged = false;
    return changed;
}

// Default-pool resources must be gone before the device can be reset. With lost set, BeginDisplay
// stops after clearing its state and CanDraw answers false until OnDeviceReset succeeds.
void GfxPlaybackRenderer::OnDeviceLost() {
    m_impl->stencilBound = false;
    m_impl->objects.ReleaseDynamic();
    m_impl->cache.Forget();
    m_impl->lost = true;
}

bool GfxPlaybackRenderer::OnDeviceReset() {
    Impl& d = *m_impl;
    d.lost = false;
    d.discardVertices = d.discardIndices = true;
    // 0 means not copied: the new buffers hold none of the data, so the next draw has to copy it
    // again.
    d.vertexGeneration = d.indexGeneration = 0;
    // The back buffer is measured again because a reset can change its size. If either step fails,
    // lost is set back to true and nothing draws into missing buffers.
    const bool made = d.objects.MakeDynamic() && BindBackBuffer();
    if (!made) {
        Trace::Printf(TT_Gui, TL_Error, "Flash: the playback renderer's buffers could not be made after a reset");
        d.lost = true;
    }
    return made;
}

void GfxPlaybackRenderer::GetCaps(RenderCaps& caps) {
    caps = RenderCaps{13068, 27, 875, 2048};
}

GfxPlaybackTexture* GfxPlaybackRenderer::CreateTexture() { return new GfxPlaybackTexture(*this); }

// ---- Frames and displays

void GfxPlaybackRenderer::BeginFrame() {
    Impl& d = *m_impl;
    ++m_counts.frames;
    // The engine drew since the last frame: nothing the device holds is
    // known.
    d.cache.Forget();
    // A failure or a refused stencil holds for one frame, and the next one tries again.
    // stencilBound is cleared too, so the first mask of the frame binds the surface anew.
    d.failed = false;
    d.masksRefused = false;
    d.stencilBound = false;
}

void GfxPlaybackRenderer::EndFrame() { m_impl->cache.Forget(); }

void GfxPlaybackRenderer::BeginDisplay(uint32_t backgroundColor, const Viewport& viewport, float x0, float x1,
                                       float y0, float y1) {
    // The shape state is reset before any test, so nothing of the previous display remains even
    // when this one cannot draw. inDisplay becomes true only once the viewport is set; after an
    // early return the draw calls do nothing.
    Impl& d = *m_impl;
    ++m_counts.displays;
    d.inDisplay = false;
    d.matrix = d.userMatrix = Matrix();
    d.blendDepth = 1;
    d.blendStack[0] = kBlendNone;
    d.fill = FillKind::kNone;
    d.lines = false;
    d.fillTextures[0].Reset();
    d.fillTextures[1].Reset();
    for (int i = 0; i < 4; ++i) {
        d.multiply[i] = 1.0f;
        d.add[i] = 0.0f;
    }
    d.vertices = d.indices = nullptr;
    d.vertexCount = d.indexCount = 0;
    d.maskDepth = 0;
    d.maskWriting = false;
    d.discardVertices = d.discardIndices = true;
    if (d.lost || d.failed)
        return;
    // The viewport, cut to the back buffer; an empty one draws nothing.
    const int64_t left = viewport.left < 0 ? 0 : viewport.left;
    const int64_t top = viewport.top < 0 ? 0 : viewport.top;
    // The sum is made in 64 bits so that a large left plus width cannot overflow. On a back buffer
    // 80 wide, left -10 and width 110 give a right edge of 100, cut to 80, and a left edge of 0.
    int64_t right = int64_t(viewport.left) + viewport.width;
    int64_t bottom = int64_t(viewport.top) + viewport.height;
    right = right > int64_t(d.backBufferWidth) ? int64_t(d.backBufferWidth) : right;
    bottom = bottom > int64_t(d.backBufferHeight) ? int64_t(d.backBufferHeight) : bottom;
    const float width = x1 - x0;
    const float height = y1 - y0;
    // The negated comparisons also catch NaN, which fails every comparison, and the upper bounds
    // reject infinity. The scales below divide by these sizes.
    if (right <= left || bottom <= top || viewport.width <= 0 || viewport.height <= 0 || !(width > 0.0f) ||
        !(height > 0.0f) || !(width < 1.0e30f) || !(height < 1.0e30f))
        return;
    d.viewport.x = uint32_t(left);
    d.viewport.y = uint32_t(top);
    d.viewport.width = uint32_t(right - left);
    d.viewport.height = uint32_t(bottom - top);
    // Stage units to pixels of the whole viewport record (the cut keeps its
    // scale), less half a pixel because pixel centres lie at whole
    // coordinates, then to clip space.
    const float vw = float(d.viewport.width);
    const float vh = float(d.viewport.height);
    const float sx = float(viewport.width) / width;
    const float sy = float(viewport.height) / height;
    // Offset in pixels from the left edge of the cut viewport. With left -10, width 200 and a
    // stage from 0 to 100, the scale is 2 and ox is -10.5, so stage x 5.25 lands at pixel 0, which
    // m[0] and m[2] turn into clip x -1.
    const float ox = float(viewport.left) - float(d.viewport.x) - x0 * sx - 0.5f;
    const float oy = float(viewport.top) - float(d.viewport.y) - y0 * sy - 0.5f;
    d.view.m[0] = 2.0f * sx / vw;
    d.view.m[1] = 0.0f;
    d.view.m[2] = 2.0f * ox / vw - 1.0f;
    d.view.m[3] = 0.0f;
    // Negative because stage y grows downwards and clip y upwards.
    d.view.m[4] = -2.0f * sy / vh;
    d.view.m[5] = 1.0f - 2.0f * oy / vh;
    if (!d.cache.SetViewport(d.viewport))
        return Fail("SetViewport");
    // Must precede the background, which goes through DrawIndexedTriList and its CanDraw test.
    d.inDisplay = true;
    // A background with zero alpha is not drawn at all.
    if ((backgroundColor >> 24) == 0)
        return;
    // The background covers the whole stage rectangle and takes the ordinary draw path with the
    // matrices, colour transform and blend stack reset above.
    const float quad[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    static constexpr uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};
    FillStyleColor(backgroundColor);
    SetVertexData(quad, 4, kVertexXY32f, nullptr);
    SetIndexData(kQuad, 6, kIndex16, nullptr);
    DrawIndexedTriList(0, 0, 4, 0, 2);
    // The quad is a local array and SetVertexData keeps only a pointer, so the data must be taken
    // back before this method returns.
    SetVertexData(nullptr, 0, kVertexNone, nullptr);
    SetIndexData(nullptr, 0, kIndexNone, nullptr);
    // The first shape must set its own fill and does not inherit the background colour.
    d.fill = FillKind::kNone;
}

// Drops the pointers to the kit's data and the texture references, which are not needed beyond the
// display. Matrices, blend stack and masks wait for the next BeginDisplay to reset them.
void GfxPlaybackRenderer::EndDisplay() {
    Impl& d = *m_impl;
    d.inDisplay = false;
    d.vertices = d.indices = nullptr;
    d.vertexCount = d.indexCount = 0;
    d.fillTextures[0].Reset();
    d.fillTextures[1].Reset();
}

// ---- Transforms and blending

void GfxPlaybackRenderer::SetMatrix(const Matrix& matrix) { m_impl->matrix = matrix; }

void GfxPlaybackRenderer::SetUserMatrix(const Matrix& matrix) { m_impl->userMatrix = matrix; }

void GfxPlaybackRenderer::SetColorTransform(const ColorTransform& transform) {
    Impl& d = *m_impl;
    for (int i = 0; i < 4; ++i) {
        d.multiply[i] = transform.multiply[i];
        // The add part comes in units of 0 to 255 and the program works in 0 to 1, so 51 becomes
        // 0.2. The multiply part is already a plain factor.
        d.add[i] = transform.add[i] / 255.0f;
    }
}

void GfxPlaybackRenderer::PushBlendMode(uint32_t mode) {
    Impl& d = *m_impl;
    if (d.blendDepth < kBlendStackSize)
        d.blendStack[d.blendDepth++] = mode;
}

void GfxPlaybackRenderer::PopBlendMode() {
    Impl& d = *m_impl;
    // The base entry stays, so surplus pops leave the mode BeginDisplay set.
    if (d.blendDepth > 1)
        --d.blendDepth;
}

// ---- Fills

void GfxPlaybackRenderer::LineStyleDisable() { m_impl->lines = false; }

// Independent of the fill: DrawLineStrip looks at lines alone, so a shape can have both.
void GfxPlaybackRenderer::LineStyleColor(uint32_t color) {
    m_impl->lines = true;
    m_impl->lineColour = color;
}

// The other fill setters start here, so that no texture of an earlier fill stays referenced and a
// setter that gives up leaves kNone.
void GfxPlaybackRenderer::FillStyleDisable() {
    m_impl->fill = FillKind::kNone;
    m_impl->fillTextures[0].Reset();
    m_impl->fillTextures[1].Reset();
}

void GfxPlaybackRenderer::FillStyleColor(uint32_t color) {
    FillStyleDisable();
    m_impl->fill = FillKind::kColour;
    m_impl->fillColour = color;
}

namespace {

// The kit texture of this renderer a fill names, or null.
GfxPlaybackTexture* OwnTexture(const GfxPlaybackRenderer& renderer, Texture* texture) {
    // The renderer test is what permits the cast: the textures CreateTexture makes for this
    // renderer are GfxPlaybackTexture objects, while another renderer's may be of a different
    // type.
    if (texture == nullptr || texture->GetRenderer() != &renderer)
        return nullptr;
    return static_cast<GfxPlaybackTexture*>(texture);
}

}  // namespace

void GfxPlaybackRenderer::FillStyleBitmap(const FillTexture& fill) {
    FillStyleDisable();
    Impl& d = *m_impl;
    GfxPlaybackTexture* texture = OwnTexture(*this, fill.texture);
    if (texture == nullptr || texture->DeviceTexture() == nullptr)
        return;  // nothing to fill with: the shape is not drawn
    d.fill = FillKind::kBitmap;
    d.fillTextures[0].Reset(texture);
    // Applied by the vertex program to the raw vertex position, before any position matrix, so the
    // texture moves with the shape.
    d.textureMatrices[0] = fill.matrix;
    d.wrap[0] = fill.wrap;
    d.sample[0] = fill.sample;
}

void GfxPlaybackRenderer::FillStyleGouraud(uint32_t kind, const FillTexture* texture0, const FillTexture* texture1) {
    FillStyleDisable();
    Impl& d = *m_impl;
    const FillTexture* given[2] = {texture0, texture1};
    uint32_t textures = 0;
    // Usable textures are packed from slot 0: if only the second one can be used, it becomes
    // texture 0 with its own matrix, wrap and sample.
    for (uint32_t i = 0; i < 2; ++i) {
        GfxPlaybackTexture* texture = given[i] != nullptr ? OwnTexture(*this, given[i]->texture) : nullptr;
        if (texture == nullptr || texture->DeviceTexture() == nullptr)
            continue;
        d.fillTextures[textures].Reset(texture);
        d.textureMatrices[textures] = given[i]->matrix;
        d.wrap[textures] = given[i]->wrap;
        d.sample[textures] = given[i]->sample;
        ++textures;
    }
    // A kind whose textures are missing falls back as the recording does.
    if (kind >= kGouraudTwoTextures && kind <= kGouraudTwoTexturesWithColor && textures < 2)
        kind -= 2;
    // Runs after the step for two textures, so a kind that wanted two and has none falls twice:
    // first to a kind with one texture, then to plain vertex colours.
    if ((kind == kGouraudTexture || kind == kGouraudTextureWithColor) && textures < 1)
        kind = kGouraudColor;
    // Keeps the kind within the five entries of the tables in ApplyStates.
    if (kind > kGouraudTwoTexturesWithColor)
        kind = kGouraudColor;
    d.fill = FillKind::kGouraud;
    d.gouraudKind = kind;
}

// ---- Data

void GfxPlaybackRenderer::SetVertexData(const void* vertices, uint32_t count, uint32_t format, CacheProvider*) {
    // Only the pointer is kept, so the caller's memory must stay valid until its last draw. Any
    // bad argument clears pointer, count and format together, and the draws then refuse. The range
    // test on format also guards the layout tables it indexes later.
    Impl& d = *m_impl;
    const bool valid = vertices != nullptr && count > 0 && format > kVertexNone && format < kVertexFormatCount;
    d.vertices = valid ? static_cast<const uint8_t*>(vertices) : nullptr;
    d.vertexCount = valid ? count : 0;
    d.vertexFormat = valid ? format : kVertexNone;
    d.vertexGeneration = 0;
}

void GfxPlaybackRenderer::SetIndexData(const void* indices, uint32_t count, uint32_t format, CacheProvider*) {
    Impl& d = *m_impl;
    const bool valid = indices != nullptr && count > 0 && (format == kIndex16 || format == kIndex32);
    d.indices = valid ? static_cast<const uint8_t*>(indices) : nullptr;
    d.indexCount = valid ? count : 0;
    d.indexFormat = valid ? format : kIndexNone;
    // Forces a copy at the next draw. It also matters when the index width changes, because the
    // old number belonged to the other buffer. The index values themselves are checked at the
    // draw.
    d.indexGeneration = 0;
}

void GfxPlaybackRenderer::ReleaseCachedData(CacheProvider* cache) {
    // Nothing is kept per provider: data is copied at each draw.
    if (cache != nullptr)
        *cache = CacheProvider();
}

// ---- Drawing

void GfxPlaybackRenderer::Fail(const char* call) {
    // Every failure is counted but only the first of a frame is traced. BeginDisplay tests failed
    // as well, so the later displays of the frame stay empty.
    Impl& d = *m_impl;
    ++m_counts.failedCalls;
    if (!d.failed)
        Trace::Printf(TT_Gui, TL_Error, "Flash: the device refused %s: the interface draws no more this frame", call);
    d.failed = true;
    d.inDisplay = false;
}

bool GfxPlaybackRenderer::CanDraw() const {
    const Impl& d = *m_impl;
    return d.inDisplay && !d.failed && !d.lost;
}

bool GfxPlaybackRenderer::UploadVertices() {
    Impl& d = *m_impl;
    PlaybackDeviceObjects& o = d.objects;
    // Several draws from the same data share one copy. When a later write has discarded or
    // replaced the buffer, the generations differ and the data is copied again.
    if (d.vertexGeneration != 0 && d.vertexGeneration == o.vertexGeneration)
        return true;
    const uint32_t stride = VertexSize(d.vertexFormat);
    // Widened before the multiplication so that a huge vertex count reaches the size check in
    // WriteVertices instead of wrapping to a small one.
    const uint64_t bytes = uint64_t(d.vertexCount) * stride;
    uint32_t offset = 0;
    const UploadResult result = o.WriteVertices(d.vertices, bytes, stride, d.discardVertices, offset);
    // Data that is too large costs this draw alone; a failed write stops the rest of the frame
    // through Fail.
    if (result == UploadResult::kTooLarge) {
        ++m_counts.bufferRefusals;
        return false;
    }
    if (result == UploadResult::kFailed) {
        Fail("a vertex buffer write");
        return false;
    }
    d.discardVertices = false;
    d.vertexGeneration = o.vertexGeneration;
    // Divides without a remainder, because WriteVertices places the data at a multiple of stride.
    d.vertexBase = offset / stride;
    return true;
}

bool GfxPlaybackRenderer::UploadIndices() {
    Impl& d = *m_impl;
    PlaybackDeviceObjects& o = d.objects;
    // 16-bit and 32-bit indices have a buffer and a generation each, so both the test and the
    // write must use the current width.
    const bool wide = d.indexFormat == kIndex32;
    if (d.indexGeneration != 0 && d.indexGeneration == o.IndexGeneration(wide))
        return true;
    const uint32_t size = IndexSize(d.indexFormat);
    uint32_t offset = 0;
    const UploadResult result =
        o.WriteIndices(wide, d.indices, uint64_t(d.indexCount) * size, d.discardIndices, offset);
    if (result == UploadResult::kTooLarge) {
        ++m_counts.bufferRefusals;
        return false;
    }
    if (result == UploadResult::kFailed) {
        Fail("an index buffer write");
        return false;
    }
    d.discardIndices = false;
    d.indexGeneration = o.IndexGeneration(wide);
    d.indexStart = offset / size;
    return true;
}

bool GfxPlaybackRenderer::ApplyStates(PlaybackLayout layout, bool line) {
    // Brings the device to the recorded state for one draw. Once ok is false the remaining setters
    // are skipped, so LastCall still names the call that was refused. line selects the solid
    // program and the line colour whatever the fill is.
    Impl& d = *m_impl;
    PlaybackStateCache& c = d.cache;
    bool ok = true;
    for (const PlaybackRenderStateEntry& entry : kPlaybackRenderStates)
        ok = ok && c.SetRenderState(entry.state, entry.value);
    // Blend mode: the top of the stack.
    const uint32_t mode = d.blendStack[d.blendDepth - 1];
    BlendStates blend;
    // BlendStatesOf stands first because it must run for every draw to fill blend. Each unmapped
    // mode is counted and traced once per renderer; modes from 32 up have no bit and are drawn as
    // normal without a trace.
    if (!BlendStatesOf(mode, blend) && mode < 32 && (d.unmappedLogged & (1u << mode)) == 0) {
        d.unmappedLogged |= 1u << mode;
        ++m_counts.unmappedBlendModes;
        Trace::Printf(TT_Gui, TL_Warning, "Flash: blend mode %u has no device mapping: drawn as normal", mode);
    }
    ok = ok && c.SetRenderState(gfx::RenderState::kBlendOp, uint32_t(blend.op)) &&
         c.SetRenderState(gfx::RenderState::kSrcBlend, uint32_t(blend.source)) &&
         c.SetRenderState(gfx::RenderState::kDestBlend, uint32_t(blend.destination));
    // Masks.
    if (d.maskDepth == 0 || d.masksRefused) {
        // The colour writes are switched back on here, since writing a mask may have left them
        // off.
        ok = ok && c.SetRenderState(gfx::RenderState::kStencilEnable, 0) &&
             c.SetRenderState(gfx::RenderState::kColourWriteEnable, 0xF);
    } else {
        // While a mask is written, pixels of the enclosing level pass and go up by one; content
        // passes where the stencil equals the full depth. For a second nested mask the shapes test
        // for 1 and write 2, and the content tests for 2. Overlapping shapes of one mask raise a
        // pixel only once, since after the first it no longer equals 1.
        const uint32_t depth = d.maskWriting ? d.maskDepth - 1 : d.maskDepth;
        ok = ok && c.SetRenderState(gfx::RenderState::kStencilEnable, 1) &&
             c.SetRenderState(gfx::RenderState::kStencilFunc, uint32_t(gfx::Compare::kEqual)) &&
             c.SetRenderState(gfx::RenderState::kStencilRef, depth) &&
             c.SetRenderState(gfx::RenderState::kStencilMask, 0xFF) &&
             c.SetRenderState(gfx::RenderState::kStencilWriteMask, 0xFF) &&
             c.SetRenderState(gfx::RenderState::kStencilFail, uint32_t(gfx::StencilOp::kKeep)) &&
             c.SetRenderState(gfx::RenderState::kStencilZFail, uint32_t(gfx::StencilOp::kKeep)) &&
             c.SetRenderState(gfx::RenderState::kStencilPass,
                              uint32_t(d.maskWriting ? gfx::StencilOp::kIncrSat : gfx::StencilOp::kKeep)) &&
             c.SetRenderState(gfx::RenderState::kColourWriteEnable, d.maskWriting ? 0u : 0xFu);
    }
    // Programs.
    PlaybackPixel pixel = PlaybackPixel::kSolid;
    // Decides how many texture matrices, textures and sampler settings are sent below.
    uint32_t textures = 0;
    if (layout == PlaybackLayout::kBitmap) {
        pixel = PlaybackPixel::kColourTimesTexture;
        textures = 1;
    } else if (line || d.fill == FillKind::kColour) {
        pixel = PlaybackPixel::kSolid;
    } else if (d.fill == FillKind::kBitmap) {
        pixel = PlaybackPixel::kTexture;
        textures = 1;
    } else {
        // Both tables are indexed by gouraudKind, which FillStyleGouraud limits to 0 to 4. The
        // second must give the number of textures the chosen program reads.
        static constexpr PlaybackPixel kGouraud[] = {PlaybackPixel::kVertexColour, PlaybackPixel::kColourTimesTexture,
                                                     PlaybackPixel::kColourBlendTexture, PlaybackPixel::kTwoTextures,
                                                     PlaybackPixel::kTwoTexturesTimesColour};
        static constexpr uint32_t kGouraudTextures[] = {0, 1, 1, 2, 2};
        pixel = kGouraud[d.gouraudKind];
        textures = kGouraudTextures[d.gouraudKind];
    }
    const PlaybackDeviceObjects& o = d.objects;
    ok = ok && c.SetDeclaration(o.declarations[uint32_t(layout)]) &&
         c.SetVertexShader(o.vertexPrograms[uint32_t(layout)]) && c.SetPixelShader(o.pixelPrograms[uint32_t(pixel)]);
    // Registers.
    const Matrix position = Compose(d.view, Compose(d.userMatrix, d.matrix));
    // The fourth component of each register stays zero; the vertex program reads xyz only.
    float vertex[kPlaybackVertexRegisters][4] = {};
    const Matrix* rows[3] = {&position, &d.textureMatrices[0], &d.textureMatrices[1]};
    const uint32_t rowCount = 1 + textures;
    // Matrix m fills registers 2m and 2m + 1, which matches the register constants: position at 0,
    // textures at 2 and 4. For example m 1, r 1, k 2 puts element 5 of the first texture matrix
    // into register 3. Bitmaps send that matrix too, but their program takes coordinates from the
    // vertices.
    for (uint32_t m = 0; m < rowCount; ++m) {
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t k = 0; k < 3; ++k)
                vertex[m * 2 + r][k] = rows[m]->m[r * 3 + k];
    }
    float pixelRegisters[kPlaybackPixelRegisters][4] = {};
    std::memcpy(pixelRegisters[kPlaybackMultiplyRegister], d.multiply, sizeof d.multiply);
    std::memcpy(pixelRegisters[kPlaybackAddRegister], d.add, sizeof d.add);
    ColourOf(line ? d.lineColour : d.fillColour, pixelRegisters[kPlaybackFillRegister]);
    // Only the solid program reads the fill colour in register 2, so the others are sent just
    // multiply and add.
    ok = ok && c.SetVertexRegisters(vertex[0], rowCount * 2) &&
         c.SetPixelRegisters(pixelRegisters[0], pixel == PlaybackPixel::kSolid ? 3 : 2);
    // Textures.
    for (uint32_t i = 0; i < textures && ok; ++i) {
        const GfxPlaybackTexture* texture = d.fillTextures[i].Get();
        // Anything but kWrapRepeat clamps, and below anything but kSamplePoint filters linearly.
        const auto address = uint32_t(d.wrap[i] == kWrapRepeat ? gfx::TextureAddress::kWrap : gfx::TextureAddress::kClamp);
        const auto filter = uint32_t(d.sample[i] == kSamplePoint ? gfx::TextureFilter::kPoint : gfx::TextureFilter::kLinear);
        ok = c.SetTexture(i, texture->DeviceTexture()) && c.SetSamplerState(i, gfx::SamplerState::kAddressU, address) &&
             c.SetSamplerState(i, gfx::SamplerState::kAddressV, address) &&
             c.SetSamplerState(i, gfx::SamplerState::kMagFilter, filter) &&
             c.SetSamplerState(i, gfx::SamplerState::kMinFilter, filter) &&
             c.SetSamplerState(i, gfx::SamplerState::kMipFilter, uint32_t(gfx::TextureFilter::kNone)) &&
             c.SetPixelBool(i, texture->AlphaOnly());
    }
    if (!ok)
        Fail(c.LastCall());
    return ok;
}

// The texture the draw's fill needs is there (a bitmap fill or a textured
// Gouraud kind holds its textures; a colour fill or a line needs none).
void GfxPlaybackRenderer::DrawIndexedTriList(int32_t baseVertex, int32_t, int32_t, int32_t startIndex,
                                             int32_t triangleCount) {
    // The two unnamed parameters are ignored: the vertex range given to the device is worked out
    // from the indices themselves. Without a display or a fill the call does nothing; bad ranges
    // go to Refuse.
    Impl& d = *m_impl;
    if (!CanDraw() || d.fill == FillKind::kNone || triangleCount <= 0)
        return;
    // Every index of the draw names a vertex of the data.
    if (d.vertices == nullptr || d.indices == nullptr || baseVertex < 0 || startIndex < 0 ||
        uint64_t(startIndex) + uint64_t(triangleCount) * 3 > d.indexCount) {
        Refuse();
        return;
    }
    const uint32_t count = uint32_t(triangleCount) * 3;
    // Finds the smallest and largest index used. Indices 5, 9 and 7 give a low of 5 and a range of
    // 9 - 5 + 1 = 5 vertices. The reads use memcpy because the pointer is only known to be to
    // bytes.
    uint32_t low = UINT32_MAX;
    uint32_t high = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index;
        if (d.indexFormat == kIndex32) {
            std::memcpy(&index, d.indices + (uint64_t(startIndex) + i) * 4, 4);
        } else {
            uint16_t narrow;
            std::memcpy(&narrow, d.indices + (uint64_t(startIndex) + i) * 2, 2);
            index = narrow;
        }
        low = index < low ? index : low;
        high = index > high ? index : high;
    }
    // Checking the largest index is enough for all of them. The sum is made in 64 bits so that it
    // cannot wrap past the test.
    if (uint64_t(baseVertex) + high >= d.vertexCount) {
        Refuse();
        return;
    }
    // Uploads come before the stream and indices are set, because a write may grow a buffer and so
    // put another one in its place.
    if (!UploadVertices() || !UploadIndices())
        return;
    // Indexed by vertex format. The first entry only fills the place of kVertexNone, for which
    // SetVertexData keeps no vertices.
    static constexpr PlaybackLayout kLayouts[kVertexFormatCount] = {PlaybackLayout::kXY32f, PlaybackLayout::kXY16i,
                                                                     PlaybackLayout::kXY32fCuvC, PlaybackLayout::kXY32f,
                                                                     PlaybackLayout::kXY32fColor};
    const PlaybackLayout layout = kLayouts[d.vertexFormat];
    PlaybackStateCache& c = d.cache;
    const bool wide = d.indexFormat == kIndex32;
    if (!ApplyStates(layout, false))
        return;
    if (!c.SetStream(d.objects.vertices, VertexSize(d.vertexFormat)) || !c.SetIndices(d.objects.IndexBuffer(wide)))
        return Fail(c.LastCall());
    // The device adds the base vertex to every index: with the data copied at vertex 100 and
    // baseVertex 8, index 5 reads vertex 113. The low index and the range are stated before that
    // addition.
    if (!gfx::Succeeded(m_device.DrawIndexedPrimitive(gfx::PrimitiveType::kTriangleList,
                                                       int32_t(d.vertexBase) + baseVertex, low, high - low + 1,
                                                       d.indexStart + uint32_t(startIndex), uint32_t(triangleCount))))
        return Fail("DrawIndexedPrimitive");
    ++m_counts.draws;
}

void GfxPlaybackRenderer::DrawLineStrip(int32_t baseVertex, int32_t lineCount) {
    // A strip of n lines uses n + 1 vertices, so the last one, baseVertex + lineCount, must lie
    // inside the data: 3 lines from vertex 5 need at least 9 vertices.
    Impl& d = *m_impl;
    if (!CanDraw() || !d.lines || lineCount <= 0)
        return;
    if (d.vertices == nullptr || baseVertex < 0 || uint32_t(lineCount) > kMaxLineStrip ||
        uint64_t(baseVertex) + uint64_t(lineCount) >= d.vertexCount) {
        Refuse();
        return;
    }
    if (!UploadVertices())
        return;
    static constexpr PlaybackLayout kLayouts[kVertexFormatCount] = {PlaybackLayout::kXY32f, PlaybackLayout::kXY16i,
                                                                     PlaybackLayout::kXY32fCuvC, PlaybackLayout::kXY32f,
                                                                     PlaybackLayout::kXY32fColor};
    PlaybackStateCache& c = d.cache;
    if (!ApplyStates(kLayouts[d.vertexFormat], true))
        return;
    // The kit's own indices play no part: the sequence 0, 1, ... in the fixed buffer makes the
    // strip read consecutive vertices from the base.
    if (!c.SetStream(d.objects.vertices, VertexSize(d.vertexFormat)) || !c.SetIndices(d.objects.fixedIndices))
        return Fail(c.LastCall());
    if (!gfx::Succeeded(m_device.DrawIndexedPrimitive(gfx::PrimitiveType::kLineStrip,
                                                       int32_t(d.vertexBase) + baseVertex, 0, uint32_t(lineCount) + 1,
                                                       PlaybackDeviceObjects::kSequenceStart, uint32_t(lineCount))))
        return Fail("DrawIndexedPrimitive");
    ++m_counts.draws;
}

void GfxPlaybackRenderer::DrawBitmaps(const BitmapDesc* bitmaps, uint32_t count, uint32_t startIndex,
                                      const Matrix& matrix, Texture* texture, CacheProvider*) {
    // Draws without touching the kit's vertex and index data, and regardless of whether a fill is
    // set. If its vertex write starts a new generation, the next shape draw notices in
    // UploadVertices and copies its data again.
    Impl& d = *m_impl;
    if (!CanDraw() || count == 0)
        return;
    GfxPlaybackTexture* own = OwnTexture(*this, texture);
    if (bitmaps == nullptr || count > kMaxBitmapsPerDraw || own == nullptr || own->DeviceTexture() == nullptr) {
        Refuse();
        return;
    }
    using Corner = PlaybackCorner;
    // Done before any shape state is replaced, so running out of memory needs no restoring.
    if (!d.scratch.Resize(count * 4))
        return;
    Corner* corners = d.scratch.begin();
    for (uint32_t i = 0; i < count; ++i) {
        // Each record becomes four corners in the order that the fixed indices 0 1 2 2 1 3 expect,
        // the second triangle sharing the edge between corners 1 and 2. startIndex counts records.
        const BitmapDesc& b = bitmaps[uint64_t(startIndex) + i];
        corners[i * 4 + 0] = {b.x0, b.y0, b.color, b.u0, b.v0};
        corners[i * 4 + 1] = {b.x1, b.y0, b.color, b.u1, b.v0};
        corners[i * 4 + 2] = {b.x0, b.y1, b.color, b.u0, b.v1};
        corners[i * 4 + 3] = {b.x1, b.y1, b.color, b.u1, b.v1};
    }
    // The bitmaps draw with their own matrix and texture; the shape's fill
    // and matrix come back afterwards.
    const FillKind fill = d.fill;
    const Matrix shapeMatrix = d.matrix;
    // A second reference keeps the shape's texture alive while slot 0 holds the bitmaps' one.
    Ref<GfxPlaybackTexture> held = d.fillTextures[0];
    const uint8_t wrap = d.wrap[0];
    const uint8_t sample = d.sample[0];
    // ApplyStates reads its input from Impl alone, so the bitmaps' matrix and texture have to
    // stand in the shape's fields during the draw. Clamp and linear sampling are fixed for
    // bitmaps.
    d.matrix = matrix;
    d.fillTextures[0].Reset(own);
    d.wrap[0] = kWrapClamp;
    d.sample[0] = kSampleLinear;
    uint32_t offset = 0;
    PlaybackStateCache& c = d.cache;
    const UploadResult result =
        d.objects.WriteVertices(corners, uint64_t(count) * 4 * sizeof(Corner), sizeof(Corner), d.discardVertices, offset);
    bool drew = false;
    if (result == UploadResult::kTooLarge) {
        ++m_counts.bufferRefusals;
    } else if (result == UploadResult::kFailed) {
        Fail("a vertex buffer write");
    } else if (ApplyStates(PlaybackLayout::kBitmap, false)) {
        d.discardVertices = false;
        // The offset is a multiple of the corner size, so the division gives the base vertex. The
        // quads start at index 0 of the fixed buffer: 3 bitmaps use 12 vertices, 18 indices and 6
        // triangles.
        if (!c.SetStream(d.objects.vertices, sizeof(Corner)) || !c.SetIndices(d.objects.fixedIndices))
            Fail(c.LastCall());
        else if (!gfx::Succeeded(m_device.DrawIndexedPrimitive(gfx::PrimitiveType::kTriangleList,
                                                                int32_t(offset / sizeof(Corner)), 0, count * 4, 0,
                                                                count * 2)))
            Fail("DrawIndexedPrimitive");
        else
            drew = true;
    }
    // There is no return between the replacement and here, so the shape's state comes back after a
    // refusal or failure too.
    d.fill = fill;
    d.matrix = shapeMatrix;
    d.fillTextures[0] = held;
    d.wrap[0] = wrap;
    d.sample[0] = sample;
    if (drew)
        ++m_counts.draws;
}

// ---- Masks

void GfxPlaybackRenderer::BeginMask(uint32_t) {
    // Opens a mask level: the shapes drawn until EndMask go to the stencil instead of the colour
    // buffer. Only the outermost mask binds and clears the stencil, since a nested one counts up
    // from the values already there.
    Impl& d = *m_impl;
    if (!CanDraw() || d.masksRefused)
        return;
    if (d.maskDepth == 0 && !(BindStencil() && gfx::Succeeded(m_device.Clear(gfx::kClearStencil, 0, 1.0f, 0)))) {
        // Content draws unmasked for the rest of the frame.
        d.masksRefused = true;
        if (!d.stencilLogged)
            Trace::Printf(TT_Gui, TL_Warning, "Flash: no stencil surface for masks: drawn unmasked");
        d.stencilLogged = true;
        return;
    }
    // 255 is the highest value the 8-bit stencil can hold.
    if (d.maskDepth < 255)
        ++d.maskDepth;
    d.maskWriting = true;
}

bool GfxPlaybackRenderer::BindStencil() {
    Impl& d = *m_impl;
    // Bound once per frame, at its first mask; BeginFrame and OnDeviceLost clear the flag.
    if (d.stencilBound)
        return true;
    // The back buffer may have changed size since the surface was made.
    if (!BindBackBuffer())
        return false;
    if (d.objects.stencil != nullptr) {
        const gfx::SurfaceDesc desc = d.objects.stencil->GetDesc();
        // A surface of another size is released and the pointer cleared, so that the creation
        // below makes one that matches the back buffer.
        if (desc.width != d.backBufferWidth || desc.height != d.backBufferHeight) {
            d.objects.stencil->Release();
            d.objects.stencil = nullptr;
        }
    }
    if (d.objects.stencil == nullptr &&
        !gfx::Succeeded(m_device.CreateDepthStencilSurface(d.backBufferWidth, d.backBufferHeight, gfx::Format::kD24S8,
                                                           1, &d.objects.stencil, "flash stencil")))
        return false;
    // Set before the bind so that the caller hears of the change whatever the device answers.
    d.targetChanged = true;
    d.stencilBound = gfx::Succeeded(m_device.SetDepthStencilSurface(d.objects.stencil));
    return d.stencilBound;
}

// maskDepth stays as it is, so the shapes that follow are content, clipped to the mask just
// written.
void GfxPlaybackRenderer::EndMask() { m_impl->maskWriting = false; }

// Drops all nested levels at once. The stencil keeps its old values, which does no harm because
// the next BeginMask starts from depth 0 and clears it.
void GfxPlaybackRenderer::DisableMask() {
    m_impl->maskDepth = 0;
    m_impl->maskWriting = false;
}

}  // namespace Yx::flashkit
