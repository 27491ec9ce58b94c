// The GL device's back buffer, render targets, viewport and scissor, clears
// and copies between surfaces.
#include "platform/gfx/gl_backend.h"

namespace Yx::gfx::gl {

namespace {

// This size is used when the parameters leave a dimension at zero and the context reports no
// window size.
constexpr uint32_t kHeadlessWidth = 1280;
constexpr uint32_t kHeadlessHeight = 720;

}  // namespace

// Builds the back buffer from m_params and leaves m_backBuffer untouched on failure. If either
// dimension is zero, both are replaced: 800 x 0 without a window becomes 1280 x 720, not 800 x
// 720.
bool Device::MakeBackBuffer() {
    uint32_t width = m_params.backBufferWidth;
    uint32_t height = m_params.backBufferHeight;
    if (width == 0 || height == 0) {
        if (!m_context->WindowSize(width, height)) {
            width = kHeadlessWidth;
            height = kHeadlessHeight;
        }
        // The chosen size is written back, so m_params afterwards holds the real dimensions and
        // not the zeros that asked for a default.
        m_params.backBufferWidth = width;
        m_params.backBufferHeight = height;
    }
    Format format = m_params.backBufferFormat;
    // ReadBack refuses a format without a texel codec, so such a request gets kX8R8G8B8 instead.
    // Only the surface changes; m_params keeps the format that was asked for.
    if (!HasTexelCodec(format))
        format = Format::kX8R8G8B8;
    auto* surface = new GlSurface(*this, format, kUsageRenderTarget, width, height, 1);
    // A surface that fails here has not been tracked or published yet, so its GL names and the
    // object are removed directly.
    if (!surface->Create()) {
        surface->DeleteNames(m_api);
        delete surface;
        return false;
    }
    Track(*surface);
    m_backBuffer = surface;
    return true;
}

// Puts the device's recorded state back to its defaults and then makes GL agree. It needs a back
// buffer, which becomes target 0 and whose size is read at the end.
void Device::ResetState() {
    for (uint32_t slot = 0; slot < kRenderStateCount; ++slot)
        m_renderStates[slot] = RenderStateDefault(RenderStateOfSlot(slot));
    for (auto& sampler : m_samplerStates)
        for (uint32_t slot = 0; slot < kSamplerStateCount; ++slot)
            sampler[slot] = SamplerStateDefault(SamplerStateOfSlot(slot));
    // One bit per pixel sampler, all set: a count of 16 would give 0xFFFF. Every sampler is thus
    // sent afresh, whatever GL held before.
    m_samplerDirty = (1u << kPixelSamplerCount) - 1;
    for (BaseTexture*& texture : m_textures)
        texture = nullptr;
    m_textureBindDirty = (1u << kPixelSamplerCount) - 1;
    for (GlSurface*& target : m_targets)
        target = nullptr;
    m_targets[0] = m_backBuffer;
    m_depthStencil = nullptr;
    m_targetsDirty = true;
    m_vertexShader = m_pixelShader = nullptr;
    m_program = nullptr;
    m_programDirty = true;
    m_declaration = nullptr;
    for (Stream& stream : m_streams)
        stream = Stream();
    m_indices = nullptr;
    m_sceneDepth = 0;
    m_api.FrontFace(m_frontFace);
    // The states are sent directly because SetRenderState would skip values that equal the
    // recorded ones. The array was filled completely in an earlier loop, so group updates such as
    // ApplyStencil do not mix old values with defaults.
    for (uint32_t slot = 0; slot < kRenderStateCount; ++slot)
        ApplyRenderState(RenderStateOfSlot(slot));
    const SurfaceDesc desc = m_backBuffer->GetDesc();
    SetViewport({0, 0, desc.width, desc.height, 0.0f, 1.0f});
    m_scissor = {0, 0, static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height)};
}

Result Device::GetBackBuffer(Surface** out) {
    if (!Enter("GetBackBuffer") || out == nullptr || m_backBuffer == nullptr)
        return Result::kInvalidCall;
    // The caller receives a reference of its own and must release it before Reset, which refuses
    // while the count is above one.
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return Result::kOk;
}

// Target 0 cannot be removed, while null empties any other index. The surface is stored without a
// reference, and the attachment itself waits for PrepareTargets.
Result Device::SetRenderTarget(uint32_t index, Surface* surface) {
    if (!Enter("SetRenderTarget") || index >= kMaxColourTargets || (index == 0 && surface == nullptr))
        return Result::kInvalidCall;
    auto* target = static_cast<GlSurface*>(surface);
    if (target != nullptr && target->IsDepth())
        return Result::kInvalidCall;
    m_targets[index] = target;
    m_targetsDirty = true;
    // A new target 0 resets viewport and scissor to its full size, so a caller who wants a smaller
    // viewport must set it afterwards. The other indices leave both alone.
    if (index == 0) {
        const SurfaceDesc desc = target->GetDesc();
        SetViewport({0, 0, desc.width, desc.height, 0.0f, 1.0f});
        m_scissor = {0, 0, static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height)};
    }
    return Result::kOk;
}

// Null takes the depth surface away; a colour surface is refused and the previous one stays.
Result Device::SetDepthStencilSurface(Surface* surface) {
    if (!Enter("SetDepthStencilSurface"))
        return Result::kInvalidCall;
    auto* depth = static_cast<GlSurface*>(surface);
    if (depth != nullptr && !depth->IsDepth())
        return Result::kInvalidCall;
    m_depthStencil = depth;
    m_targetsDirty = true;
    return Result::kOk;
}

Result Device::SetViewport(const Viewport& viewport) {
    if (!Enter("SetViewport"))
        return Result::kInvalidCall;
    m_viewport = viewport;
    m_api.Viewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y),
                   static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height));
    // MinZ 1 and MaxZ 0 is the reversed range, which GL takes as it is.
    m_api.DepthRange(viewport.minZ, viewport.maxZ);
    return Result::kOk;
}

Result Device::SetScissorRect(const Rect& rect) {
    if (!Enter("SetScissorRect"))
        return Result::kInvalidCall;
    // Recorded only: the scissor test stays off for draws.
    m_scissor = rect;
    return Result::kOk;
}

// Binds the draw framebuffer and, if a target changed, attaches everything again and checks it.
// The framebuffer object keeps its attachments, so a call without changes needs only the bind. A
// refusal raises the dirty flag again, so the next call repeats the whole check, including the
// count and the log line.
bool Device::PrepareTargets(const char* call) {
    m_api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    if (!m_targetsDirty)
        return m_targetsComplete;
    m_targetsDirty = false;
    m_targetsComplete = false;
    // Empty slots stay GL_NONE, which keeps shader output i on target i: with targets 0 and 2 set,
    // the list is attachment 0, none, attachment 2, none.
    GLenum buffers[kMaxColourTargets] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    const char* problem = nullptr;
    const GlSurface* first = m_targets[0];
    for (uint32_t i = 0; i < kMaxColourTargets; ++i) {
        const GlSurface* target = m_targets[i];
        if (target == nullptr) {
            // An empty slot has to be detached, or the framebuffer would keep the texture of an
            // earlier target.
            m_api.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
            continue;
        }
        target->Attach(m_api, GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i);
        buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        // Sizes are compared with target 0 explicitly because GL can accept attachments of
        // different sizes and then draws only to the area they share.
        if (first != nullptr && (target->GetDesc().width != first->GetDesc().width ||
                                 target->GetDesc().height != first->GetDesc().height))
            problem = "colour targets of different sizes";
    }
    if (m_depthStencil != nullptr) {
        m_depthStencil->Attach(m_api, GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT);
        // Both dimensions must cover target 0: a 1024 x 1024 depth surface is refused for a 1280 x
        // 720 target, although it is taller.
        const SurfaceDesc depth = m_depthStencil->GetDesc();
        // A larger depth surface serves a smaller target, as on other devices.
        if (first != nullptr && (depth.width < first->GetDesc().width || depth.height < first->GetDesc().height))
            problem = "a depth surface smaller than the colour target";
        if (first != nullptr && depth.samples != first->GetDesc().samples)
            problem = "a depth surface whose sample count differs from the colour target's";
    } else {
        m_api.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
    // The draw buffers are set before the status is asked, and GL is asked only if the checks
    // above found nothing.
    m_api.DrawBuffers(kMaxColourTargets, buffers);
    if (problem == nullptr && m_api.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        problem = "GL calls the frame buffer incomplete";
    if (problem != nullptr) {
        ++m_counters.incompleteTargets;
        Trace::Printf(TT_Render, TL_Error, "gl: %s refused: %s", call, problem);
        m_targetsDirty = true;  // asked again after the next change
        return false;
    }
    m_targetsComplete = true;
    return true;
}

// Clears through the same framebuffer as the draws. ClearBuffer calls obey the scissor and write
// masks, so these are overridden for the clear and set back from the recorded states at the end.
Result Device::Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) {
    if (!Enter("Clear"))
        return Result::kInvalidCall;
    if (!PrepareTargets("Clear"))
        return Result::kInvalidCall;
    const Api& gl = m_api;
    // A clear covers the viewport alone and writes the values as they are.
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(static_cast<GLint>(m_viewport.x), static_cast<GLint>(m_viewport.y),
               static_cast<GLsizei>(m_viewport.width), static_cast<GLsizei>(m_viewport.height));
    gl.Disable(GL_FRAMEBUFFER_SRGB);
    if (flags & kClearTarget) {
        // The colour is packed with alpha in the top byte, then red, green and blue: 0x80FF0000
        // gives red 1.0, green and blue 0, and alpha 128 / 255, about 0.5.
        const float rgba[4] = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                               float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
        for (uint32_t i = 0; i < kMaxColourTargets; ++i) {
            if (m_targets[i] == nullptr)
                continue;
            // Without this, a channel masked off for draws would keep its old contents through the
            // clear.
            gl.ColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            gl.ClearBufferfv(GL_COLOR, static_cast<GLint>(i), rgba);
        }
    }
    if (m_depthStencil != nullptr && (flags & (kClearZBuffer | kClearStencil))) {
        // Depth and stencil clears obey their write masks too, so both are opened, whichever of
        // the two is asked for.
        gl.DepthMask(GL_TRUE);
        gl.StencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
        const auto stencilValue = static_cast<GLint>(stencil & 0xFF);
        if ((flags & kClearZBuffer) && (flags & kClearStencil)) {
            gl.ClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencilValue);
        } else if (flags & kClearZBuffer) {
            gl.ClearBufferfv(GL_DEPTH, 0, &depth);
        } else {
            gl.ClearBufferiv(GL_STENCIL, 0, &stencilValue);
        }
    }
    // Draws and the blits in Present and StretchRect expect the scissor test to be off, since it
    // would clip them as well.
    gl.Disable(GL_SCISSOR_TEST);
    ApplyColourMasks();
    ApplyRenderState(RenderState::kZWriteEnable);
    ApplyStencil();
    ApplyRenderState(RenderState::kSrgbWriteEnable);
    return Result::kOk;
}

// Copies the whole source over the whole destination, scaling when the sizes differ and without
// the vertical flip that Present makes. It attaches to framebuffers of its own, so the draw
// framebuffer's attachments survive and m_targetsDirty need not be raised.
Result Device::StretchRect(Surface* source, Surface* destination, TextureFilter filter) {
    if (!Enter("StretchRect") || source == nullptr || destination == nullptr)
        return Result::kInvalidCall;
    auto* from = static_cast<GlSurface*>(source);
    auto* to = static_cast<GlSurface*>(destination);
    if (from->IsDepth() || to->IsDepth() || from->Map().compressed || to->Map().compressed)
        return Result::kInvalidCall;
    const Api& gl = m_api;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    from->Attach(gl, GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFramebuffer);
    to->Attach(gl, GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    const GLenum buffer = GL_COLOR_ATTACHMENT0;
    gl.DrawBuffers(1, &buffer);
    // The copy passes stored values through without sRGB encoding; the recorded switch returns at
    // the end.
    gl.Disable(GL_FRAMEBUFFER_SRGB);
    const SurfaceDesc a = from->GetDesc();
    const SurfaceDesc b = to->GetDesc();
    // Only kLinear smooths a scaled copy; every other filter takes the nearest texel.
    gl.BlitFramebuffer(0, 0, GLint(a.width), GLint(a.height), 0, 0, GLint(b.width), GLint(b.height),
                       GL_COLOR_BUFFER_BIT, filter == TextureFilter::kLinear ? GL_LINEAR : GL_NEAREST);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    ApplyRenderState(RenderState::kSrgbWriteEnable);
    return Result::kOk;
}

// States.

}  // namespace Yx::gfx::gl
