// The GL device's render and sampler states, shaders and streams.
#include "platform/gfx/gl_backend.h"

namespace Yx::gfx::gl {

namespace {

// The values 1 to 8 run in the same order as GL's eight consecutive comparison constants, so an
// offset is enough: 4 gives GL_NEVER + 3, which is GL_LEQUAL. Zero and anything above 8 let every
// fragment pass.
GLenum CompareOf(uint32_t value) {
    return value >= 1 && value <= 8 ? GL_NEVER + (value - 1) : GL_ALWAYS;
}

// A value without a case of its own becomes GL_ONE, so an unknown factor leaves its colour
// unscaled instead of raising a GL error.
GLenum BlendOf(uint32_t value) {
    switch (static_cast<Blend>(value)) {
        case Blend::kZero:
            return GL_ZERO;
        case Blend::kSrcColour:
            return GL_SRC_COLOR;
        case Blend::kInvSrcColour:
            return GL_ONE_MINUS_SRC_COLOR;
        case Blend::kSrcAlpha:
            return GL_SRC_ALPHA;
        case Blend::kInvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case Blend::kDestAlpha:
            return GL_DST_ALPHA;
        case Blend::kInvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case Blend::kDestColour:
            return GL_DST_COLOR;
        case Blend::kInvDestColour:
            return GL_ONE_MINUS_DST_COLOR;
        default:
            return GL_ONE;
    }
}

// Values without a case add, which is also GL's own initial equation.
GLenum BlendOpOf(uint32_t value) {
    switch (static_cast<BlendOp>(value)) {
        case BlendOp::kSubtract:
            return GL_FUNC_SUBTRACT;
        case BlendOp::kRevSubtract:
            return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOp::kMin:
            return GL_MIN;
        case BlendOp::kMax:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

// The names cross over here: GL_INCR and GL_DECR stop at the ends of the range, so they serve the
// saturating operations, while the plain kIncr and kDecr need the _WRAP forms. Unlisted values
// keep the stored stencil.
GLenum StencilOpOf(uint32_t value) {
    switch (static_cast<StencilOp>(value)) {
        case StencilOp::kZero:
            return GL_ZERO;
        case StencilOp::kReplace:
            return GL_REPLACE;
        case StencilOp::kIncrSat:
            return GL_INCR;
        case StencilOp::kDecrSat:
            return GL_DECR;
        case StencilOp::kInvert:
            return GL_INVERT;
        case StencilOp::kIncr:
            return GL_INCR_WRAP;
        case StencilOp::kDecr:
            return GL_DECR_WRAP;
        default:
            return GL_KEEP;
    }
}

}  // namespace

// Sends the whole stencil group from the recorded states. GL takes function, reference and mask in
// one call and the three operations in another, so a change to one state needs the current values
// of its neighbours as well.
void Device::ApplyStencil() {
    const auto v = [this](RenderState state) { return m_renderStates[RenderStateSlot(static_cast<uint32_t>(state))]; };
    const Api& gl = m_api;
    if (v(RenderState::kStencilEnable) != 0)
        gl.Enable(GL_STENCIL_TEST);
    else
        gl.Disable(GL_STENCIL_TEST);
    // Only the low eight bits of the reference count: 0x1FF is sent as 0xFF. The compare mask goes
    // out uncut.
    const auto ref = static_cast<GLint>(v(RenderState::kStencilRef) & 0xFF);
    const GLuint mask = v(RenderState::kStencilMask);
    // The faces the cull modes call clockwise are GL's front faces.
    gl.StencilFuncSeparate(GL_FRONT, CompareOf(v(RenderState::kStencilFunc)), ref, mask);
    gl.StencilOpSeparate(GL_FRONT, StencilOpOf(v(RenderState::kStencilFail)), StencilOpOf(v(RenderState::kStencilZFail)),
                         StencilOpOf(v(RenderState::kStencilPass)));
    // With two-sided mode off, the back faces get the same function and operations as the front
    // ones, so facing makes no difference. With it on, they take the kCcw states. Reference,
    // compare mask and write mask are common to both faces in either mode.
    const bool twoSided = v(RenderState::kTwoSidedStencilMode) != 0;
    const RenderState func = twoSided ? RenderState::kCcwStencilFunc : RenderState::kStencilFunc;
    const RenderState fail = twoSided ? RenderState::kCcwStencilFail : RenderState::kStencilFail;
    const RenderState zfail = twoSided ? RenderState::kCcwStencilZFail : RenderState::kStencilZFail;
    const RenderState pass = twoSided ? RenderState::kCcwStencilPass : RenderState::kStencilPass;
    gl.StencilFuncSeparate(GL_BACK, CompareOf(v(func)), ref, mask);
    gl.StencilOpSeparate(GL_BACK, StencilOpOf(v(fail)), StencilOpOf(v(zfail)), StencilOpOf(v(pass)));
    gl.StencilMaskSeparate(GL_FRONT_AND_BACK, v(RenderState::kStencilWriteMask));
}

// Sends the switch, factors and equation together, also while blending is off, so that enabling it
// later finds current factors. BlendFunc and BlendEquation apply one setting to colour and alpha
// alike, and to all draw buffers.
void Device::ApplyBlend() {
    const auto v = [this](RenderState state) { return m_renderStates[RenderStateSlot(static_cast<uint32_t>(state))]; };
    if (v(RenderState::kAlphaBlendEnable) != 0)
        m_api.Enable(GL_BLEND);
    else
        m_api.Disable(GL_BLEND);
    m_api.BlendFunc(BlendOf(v(RenderState::kSrcBlend)), BlendOf(v(RenderState::kDestBlend)));
    m_api.BlendEquation(BlendOpOf(v(RenderState::kBlendOp)));
}

void Device::ApplyColourMasks() {
    const RenderState masks[kMaxColourTargets] = {RenderState::kColourWriteEnable, RenderState::kColourWriteEnable1,
                                                  RenderState::kColourWriteEnable2, RenderState::kColourWriteEnable3};
    for (uint32_t i = 0; i < kMaxColourTargets; ++i) {
        // Bits 0 to 3 stand for red, green, blue and alpha. A value of 7 therefore writes the
        // colours and leaves the target's alpha alone, and 15 writes all four.
        const uint32_t m = m_renderStates[RenderStateSlot(static_cast<uint32_t>(masks[i]))];
        m_api.ColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }
}

// Takes the value from m_renderStates and not from the caller, so the slot must be filled first.
// That lets SetRenderState send a change, ResetState send everything, and Present, Clear and
// StretchRect put back what they overrode. The slot is not checked here; SetRenderState refuses
// unknown states before it calls.
void Device::ApplyRenderState(RenderState state) {
    const uint32_t value = m_renderStates[RenderStateSlot(static_cast<uint32_t>(state))];
    const Api& gl = m_api;
    switch (state) {
        case RenderState::kZEnable:
            if (value != 0)
                gl.Enable(GL_DEPTH_TEST);
            else
                gl.Disable(GL_DEPTH_TEST);
            break;
        case RenderState::kFillMode:
            // Any value other than point or wireframe fills the polygons.
            gl.PolygonMode(GL_FRONT_AND_BACK, value == uint32_t(FillMode::kPoint)       ? GL_POINT
                                              : value == uint32_t(FillMode::kWireframe) ? GL_LINE
                                                                                        : GL_FILL);
            break;
        case RenderState::kZWriteEnable:
            gl.DepthMask(value != 0 ? GL_TRUE : GL_FALSE);
            break;
        case RenderState::kZFunc:
            gl.DepthFunc(CompareOf(value));
            break;
        case RenderState::kCullMode:
            if (value == uint32_t(Cull::kNone)) {
                gl.Disable(GL_CULL_FACE);
            } else {
                gl.Enable(GL_CULL_FACE);
                // Clockwise faces are GL's front faces here, the same convention that ApplyStencil
                // follows and that the FrontFace call in ResetState has to match. Culling
                // clockwise thus drops GL_FRONT, and any other value except kNone drops GL_BACK.
                gl.CullFace(value == uint32_t(Cull::kClockwise) ? GL_FRONT : GL_BACK);
            }
            break;
        case RenderState::kSrcBlend:
        case RenderState::kDestBlend:
        case RenderState::kBlendOp:
        // Each of these four states leads to the same full update, because one GL call takes both
        // factors.
        case RenderState::kAlphaBlendEnable:
            ApplyBlend();
            break;
        case RenderState::kStencilEnable:
        case RenderState::kStencilFail:
        case RenderState::kStencilZFail:
        case RenderState::kStencilPass:
        case RenderState::kStencilFunc:
        case RenderState::kStencilRef:
        case RenderState::kStencilMask:
        case RenderState::kStencilWriteMask:
        case RenderState::kTwoSidedStencilMode:
        case RenderState::kCcwStencilFail:
        case RenderState::kCcwStencilZFail:
        case RenderState::kCcwStencilPass:
        case RenderState::kCcwStencilFunc:
            ApplyStencil();
            break;
        case RenderState::kClipPlaneEnable:
            // Bit i switches clip distance i. A value of 5 enables distances 0 and 2 and disables
            // the other four, so planes left over from an earlier value do not linger.
            for (uint32_t i = 0; i < 6; ++i) {
                if (value & (1u << i))
                    gl.Enable(GL_CLIP_DISTANCE0 + i);
                else
                    gl.Disable(GL_CLIP_DISTANCE0 + i);
            }
            break;
        case RenderState::kColourWriteEnable:
        case RenderState::kColourWriteEnable1:
        case RenderState::kColourWriteEnable2:
        case RenderState::kColourWriteEnable3:
            ApplyColourMasks();
            break;
        case RenderState::kSrgbWriteEnable:
            if (value != 0)
                gl.Enable(GL_FRAMEBUFFER_SRGB);
            else
                gl.Disable(GL_FRAMEBUFFER_SRGB);
            break;
        default:
            break;  // the alpha test is the prelude's, set per draw
    }
}

Result Device::SetRenderState(RenderState state, uint32_t value) {
    if (!Enter("SetRenderState"))
        return Result::kInvalidCall;
    // A negative slot marks a state the table does not know. It is refused here because the slot
    // becomes an array index just below.
    const int32_t slot = RenderStateSlot(static_cast<uint32_t>(state));
    if (slot < 0)
        return Result::kInvalidCall;
    // The recorded value is taken as what GL already has, so an equal one costs no GL call. This
    // holds only while code that changes GL state directly, as Clear does, restores the recorded
    // values before it returns.
    if (m_renderStates[slot] == value)
        return Result::kOk;
    // The value is stored before it is applied, since ApplyRenderState reads it back from the
    // array.
    m_renderStates[slot] = value;
    ApplyRenderState(state);
    return Result::kOk;
}

// Nothing is bound here. The pointer is recorded, without a reference being taken, and the
// sampler's bit is set in m_textureBindDirty: sampler 3 sets bit value 8.
Result Device::SetTexture(uint32_t sampler, BaseTexture* texture) {
    if (!Enter("SetTexture") || SamplerSlot(sampler) < 0)
        return Result::kInvalidCall;
    // Vertex samplers are accepted and never bound.
    if (sampler >= kPixelSamplerCount)
        return Result::kOk;
    if (m_textures[sampler] != texture) {
        m_textures[sampler] = texture;
        m_textureBindDirty |= 1u << sampler;
    }
    return Result::kOk;
}

Result Device::SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) {
    // The slot is looked up before the checks but used only after them, so a negative one never
    // indexes the array.
    const int32_t slot = SamplerStateSlot(static_cast<uint32_t>(state));
    if (!Enter("SetSamplerState") || SamplerSlot(sampler) < 0 || slot < 0)
        return Result::kInvalidCall;
    if (sampler >= kPixelSamplerCount)
        return Result::kOk;
    // Only a real change marks the sampler, so repeating a value causes no further work.
    if (m_samplerStates[sampler][slot] != value) {
        m_samplerStates[sampler][slot] = value;
        m_samplerDirty |= 1u << sampler;
    }
    return Result::kOk;
}

// Shared by both shader setters: slot is a reference to the member to replace, and call is the
// name handed to Enter. A changed pointer only marks the program as out of date, so setting a
// vertex and a pixel shader in turn links nothing here.
Result Device::SetShader(const char* call, GlShader*& slot, Shader* shader) {
    if (!Enter(call))
        return Result::kInvalidCall;
    if (slot != shader) {
        slot = static_cast<GlShader*>(shader);
        m_programDirty = true;
    }
    return Result::kOk;
}

Result Device::SetVertexShader(Shader* shader) { return SetShader("SetVertexShader", m_vertexShader, shader); }

Result Device::SetPixelShader(Shader* shader) { return SetShader("SetPixelShader", m_pixelShader, shader); }

// The declaration is only recorded; unlike a shader change, it does not mark the program dirty.
Result Device::SetVertexDeclaration(VertexDeclaration* declaration) {
    if (!Enter("SetVertexDeclaration"))
        return Result::kInvalidCall;
    m_declaration = static_cast<Declaration*>(declaration);
    return Result::kOk;
}

// Replaces buffer, offset and stride together but leaves the stream's frequency as
// SetStreamSourceFreq last set it. The stream index is checked before it is used.
Result Device::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    if (!Enter("SetStreamSource") || stream >= kMaxStreams)
        return Result::kInvalidCall;
    m_streams[stream].buffer = static_cast<GlVertexBuffer*>(buffer);
    m_streams[stream].offset = offset;
    m_streams[stream].stride = stride;
    return Result::kOk;
}

// The setting is stored as given, neither checked nor decoded, and stays with the stream when its
// buffer changes.
Result Device::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
    if (!Enter("SetStreamSourceFreq") || stream >= kMaxStreams)
        return Result::kInvalidCall;
    m_streams[stream].frequency = setting;
    return Result::kOk;
}

Result Device::SetIndices(IndexBuffer* indices) {
    if (!Enter("SetIndices"))
        return Result::kInvalidCall;
    m_indices = static_cast<GlIndexBuffer*>(indices);
    return Result::kOk;
}

// Frames.

}  // namespace Yx::gfx::gl
