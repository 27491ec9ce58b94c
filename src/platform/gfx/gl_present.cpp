// The GL device's scenes and frames, reset and read-back.
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gl_backend.h"

namespace Yx::gfx::gl {

Result Device::BeginScene() {
    if (!Enter("BeginScene"))
        return Result::kInvalidCall;
    // One bracket deep: a nested begin is the caller's fault and changes nothing.
    if (m_sceneDepth == 0)
        m_sceneDepth = 1;
    return Result::kOk;
}

// The end sets the depth to zero whatever it was, so an end without a begin succeeds too and
// leaves the device outside a scene.
Result Device::EndScene() {
    if (!Enter("EndScene"))
        return Result::kInvalidCall;
    m_sceneDepth = 0;
    return Result::kOk;
}

// The back buffer is attached to the read framebuffer and blitted, scaled to the window's size,
// into framebuffer 0, which is then swapped. When the context gives no window size, the pending
// commands are only flushed and the call still succeeds.
Result Device::Present() {
    if (!Enter("Present"))
        return Result::kInvalidCall;
    uint32_t width = 0;
    uint32_t height = 0;
    if (m_context->WindowSize(width, height)) {
        const Api& gl = m_api;
        const SurfaceDesc desc = m_backBuffer->GetDesc();
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
        m_backBuffer->Attach(gl, GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
        gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // With this switch on, a blit into an sRGB window would encode the colours on the way;
        // off, the values arrive as the back buffer holds them.
        gl.Disable(GL_FRAMEBUFFER_SRGB);
        // The back buffer's first row is the top; the window's is the bottom.
        gl.BlitFramebuffer(0, 0, GLint(desc.width), GLint(desc.height), 0, GLint(height), GLint(width), 0,
                           GL_COLOR_BUFFER_BIT, GL_LINEAR);
        m_context->Swap();
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // The blit changed the draw binding and the sRGB switch behind the recorded state, so both
        // are put back before the next draw relies on them.
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
        ApplyRenderState(RenderState::kSrgbWriteEnable);
    } else {
        m_api.Flush();
    }
    return Result::kOk;
}

Result Device::Reset(const PresentParams& params) {
    if (!Enter("Reset"))
        return Result::kInvalidCall;
    // One reference is the device's own. A higher count means that a surface handed out by
    // GetBackBuffer has not been released, and the refusal comes before anything has changed.
    if (m_backBuffer != nullptr && m_backBuffer->RefCount() > 1) {
        Trace::Printf(TT_Render, TL_Error, "gl: Reset refused: the back buffer is still held");
        return Result::kInvalidCall;
    }
    m_params = params;
    // The target slots hold plain pointers without a reference, so they are emptied before the
    // release can end the old surface's life.
    GlSurface* old = m_backBuffer;
    m_backBuffer = nullptr;
    for (GlSurface*& target : m_targets)
        target = nullptr;
    if (old != nullptr)
        old->Release();
    if (!MakeBackBuffer())
        return Result::kOutOfMemory;
    // This has to follow MakeBackBuffer: it makes the new buffer target 0 and takes the viewport
    // and scissor from its size.
    ResetState();
    return Result::kOk;
}

Result Device::TestCooperativeLevel() {
    // GL loses no device.
    return Enter("TestCooperativeLevel") ? Result::kOk : Result::kInvalidCall;
}

Result Device::SetPresentInterval(PresentInterval interval) {
    if (!Enter("SetPresentInterval"))
        return Result::kInvalidCall;
    // Best effort: a display without swap control presents all the same.
    if (!m_context->SetSwapInterval(interval == PresentInterval::kImmediate ? 0 : 1))
        Trace::Printf(TT_Render, TL_Warning, "gl: the display does not switch vertical synchronisation");
    return Result::kOk;
}

Result Device::ReadBack(Surface* surface, RgbaImage* out) {
    if (!Enter("ReadBack") || surface == nullptr || out == nullptr)
        return Result::kInvalidCall;
    auto* from = static_cast<GlSurface*>(surface);
    const SurfaceDesc desc = from->GetDesc();
    if (!HasTexelCodec(desc.format))
        return Result::kInvalidCall;
    Array<uint8_t> texels(kMEMTAG_RenderTarget);
    // The texels are read first, so a failed read leaves the caller's image as it was; Allocate
    // then discards its former pixels.
    if (!from->ReadTexels(texels) || !out->Allocate(desc.width, desc.height))
        return Result::kOutOfMemory;
    const uint32_t texelBytes = GetFormatInfo(desc.format).bytes;
    const uint32_t pitch = RowPitch(desc.format, desc.width);
    uint8_t* pixels = out->Pixels();
    for (uint32_t y = 0; y < desc.height; ++y)
        for (uint32_t x = 0; x < desc.width; ++x) {
            // Source rows are pitch bytes apart, while the output is packed at four bytes per
            // pixel: in an image 100 wide, pixel (3, 2) goes to byte (2 * 100 + 3) * 4 = 812.
            const Rgba8 pixel =
                ToRgba8(DecodeTexel(desc.format, texels.Data() + uint64_t(y) * pitch + uint64_t(x) * texelBytes));
            std::memcpy(pixels + (uint64_t(y) * desc.width + x) * 4, &pixel, 4);
        }
    // Allocate lowered this flag, so it is raised only once the last pixel is in place.
    out->complete = true;
    return Result::kOk;
}

}  // namespace Yx::gfx::gl
