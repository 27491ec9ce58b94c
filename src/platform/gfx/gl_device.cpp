// The GL device: creation and probing, ownership, object lifetimes, targets,
// clears, copies, render and sampler states, frames, reset and read-back.
// Programs and draws are in gl_draw.cpp, objects in gl_objects.cpp.
#include "platform/gfx/gl_device.h"

#include <atomic>

#include <cstdio>
#include <cstring>

#include "core/trace.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gfx_texel.h"
#include "platform/gfx/gl_backend.h"
#include "platform/os/os_thread.h"

namespace Yx::gfx {
namespace gl {
namespace {

constexpr uint64_t kGlNoOwner = ~uint64_t(0);
constexpr uint32_t kHeadlessWidth = 1280;
constexpr uint32_t kHeadlessHeight = 720;

uint64_t GlCallerThreadId() {
    thread_local const uint64_t id = OsCurrentThreadId();
    return id;
}

bool HasExtension(const Api& gl, const char* name) {
    GLint count = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* extension = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (extension != nullptr && std::strcmp(extension, name) == 0)
            return true;
    }
    return false;
}

GLenum CompareOf(uint32_t value) {
    return value >= 1 && value <= 8 ? GL_NEVER + (value - 1) : GL_ALWAYS;
}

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

Device::Device(std::unique_ptr<Context> context, const PresentParams& params)
    : m_context(std::move(context)), m_params(params), m_owner(GlCallerThreadId()), m_deferred(kMEMTAG_Graphics) {}

const char* Device::Initialise() {
    if (const char* missing = LoadApi(m_api, m_context->Lookup()))
        return missing;
    Probe();
    const Api& gl = m_api;
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    if (m_caps.clipControl)
        gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Clockwise on the screen (rows from the top) is what the cull modes
    // call clockwise. Clip control's upper-left origin turns GL's facing
    // with the rows; the flip in the shader epilogue does not.
    m_frontFace = m_caps.clipControl ? GL_CW : GL_CCW;
    gl.GenFramebuffers(1, &m_drawFramebuffer);
    gl.GenFramebuffers(1, &m_readFramebuffer);
    gl.GenFramebuffers(1, &m_copyFramebuffer);
    gl.GenBuffers(2, m_registerBuffers);
    gl.BindBuffer(GL_UNIFORM_BUFFER, m_registerBuffers[0]);
    gl.BufferData(GL_UNIFORM_BUFFER, kVertexRegisterBlockBytes, m_vertexRegisters, GL_DYNAMIC_DRAW);
    gl.BindBufferBase(GL_UNIFORM_BUFFER, kVertexRegisterBinding, m_registerBuffers[0]);
    gl.BindBuffer(GL_UNIFORM_BUFFER, m_registerBuffers[1]);
    gl.BufferData(GL_UNIFORM_BUFFER, kPixelRegisterBlockBytes, m_pixelRegisters, GL_DYNAMIC_DRAW);
    gl.BindBufferBase(GL_UNIFORM_BUFFER, kPixelRegisterBinding, m_registerBuffers[1]);
    gl.GenSamplers(kPixelSamplerCount, m_samplers);
    for (uint32_t unit = 0; unit < kPixelSamplerCount; ++unit)
        gl.BindSampler(unit, m_samplers[unit]);
    if (!MakeBackBuffer())
        return "the back buffer could not be made";
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    if (m_context->WindowSize(windowWidth, windowHeight) &&
        !m_context->SetSwapInterval(m_params.interval == PresentInterval::kImmediate ? 0 : 1))
        Trace::Printf(TT_Render, TL_Warning, "gl: the display does not switch vertical synchronisation");
    ResetState();
    return gl.GetError() == GL_NO_ERROR ? nullptr : "GL reported an error while the device was set up";
}

void Device::Probe() {
    const Api& gl = m_api;
    const auto* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    const auto* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    m_caps.version = version != nullptr ? version : "";
    m_caps.renderer = renderer != nullptr ? renderer : "";
    m_caps.provider = m_context->Name();
    GLint major = 0;
    GLint minor = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    const int32_t number = major * 10 + minor;
    m_caps.s3tc = HasExtension(gl, "GL_EXT_texture_compression_s3tc");
    m_caps.s3tcSrgb = m_caps.s3tc && (HasExtension(gl, "GL_EXT_texture_sRGB") ||
                                      HasExtension(gl, "GL_EXT_texture_compression_s3tc_srgb"));
    m_caps.srgbDecode = HasExtension(gl, "GL_EXT_texture_sRGB_decode");
    m_caps.clipControl = gl.ClipControl != nullptr && (number >= 45 || HasExtension(gl, "GL_ARB_clip_control"));
    m_caps.anisotropic = number >= 46 || HasExtension(gl, "GL_ARB_texture_filter_anisotropic") ||
                         HasExtension(gl, "GL_EXT_texture_filter_anisotropic");
    if (m_caps.anisotropic)
        gl.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &m_caps.maxAnisotropy);
    m_caps.mirrorOnce = number >= 44 || HasExtension(gl, "GL_ARB_texture_mirror_clamp_to_edge") ||
                        HasExtension(gl, "GL_EXT_texture_mirror_clamp");
    m_caps.eglSurfaceless = HasSurfacelessPlatform();
    GLint side = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    m_caps.maxTextureSide = side > 0 ? static_cast<uint32_t>(side) : 0;
    // RGB565 as a target: a frame buffer of one such texture is complete.
    GLuint texture = 0;
    GLuint framebuffer = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB565, 4, 4, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, nullptr);
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    m_caps.rgb565Target = gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &framebuffer);
    gl.DeleteTextures(1, &texture);
    gl.GetError();
}

Device::~Device() {
    if (GlCallerThreadId() != m_owner.load(std::memory_order_relaxed)) {
        m_context->MakeCurrent();
        m_owner.store(GlCallerThreadId(), std::memory_order_relaxed);
    }
    ProcessDeferred();
    if (m_backBuffer != nullptr)
        m_backBuffer->Release();
    m_backBuffer = nullptr;
    for (Program* program : m_programs) {
        if (program->name != 0)
            m_api.DeleteProgram(program->name);
        delete program;
    }
    for (VertexArray& array : m_vertexArrays)
        m_api.DeleteVertexArrays(1, &array.name);
    const GLuint framebuffers[3] = {m_drawFramebuffer, m_readFramebuffer, m_copyFramebuffer};
    m_api.DeleteFramebuffers(3, framebuffers);
    m_api.DeleteBuffers(2, m_registerBuffers);
    m_api.DeleteSamplers(kPixelSamplerCount, m_samplers);
    // What is left outlives the device as orphans.
    if (m_live != nullptr)
        Trace::Printf(TT_Render, TL_Warning, "gl: objects alive when the device was destroyed become orphans");
    while (m_live != nullptr) {
        Object* object = m_live;
        object->DeleteNames(m_api);
        Untrack(*object);
        object->m_device = nullptr;
    }
    m_context.reset();
}

// Ownership.

bool Device::Enter(const char* call) {
    if (GlCallerThreadId() == m_owner.load(std::memory_order_relaxed)) [[likely]] {
        if (m_hasDeferred.load(std::memory_order_acquire)) [[unlikely]]
            ProcessDeferred();
        return true;
    }
    m_refusedWrongThread.fetch_add(1, std::memory_order_relaxed);
    Trace::Printf(TT_Render, TL_Error, "gl: %s refused: thread %llu does not hold the device's context", call,
                  static_cast<unsigned long long>(GlCallerThreadId()));
    return false;
}

Result Device::AttachThread() {
    if (!m_context->MakeCurrent()) {
        Trace::Printf(TT_Render, TL_Error, "gl: AttachThread refused: another thread still holds the context");
        return Result::kInvalidCall;
    }
    m_owner.store(GlCallerThreadId(), std::memory_order_release);
    ProcessDeferred();
    return Result::kOk;
}

Result Device::DetachThread() {
    if (!Enter("DetachThread"))
        return Result::kInvalidCall;
    m_api.Flush();
    m_context->ReleaseCurrent();
    m_owner.store(kGlNoOwner, std::memory_order_release);
    return Result::kOk;
}

// Object lifetimes.

void Device::Track(Object& object) {
    object.m_prev = nullptr;
    object.m_next = m_live;
    if (m_live != nullptr)
        m_live->m_prev = &object;
    m_live = &object;
}

void Device::Untrack(Object& object) {
    if (object.m_prev != nullptr)
        object.m_prev->m_next = object.m_next;
    else if (m_live == &object)
        m_live = object.m_next;
    if (object.m_next != nullptr)
        object.m_next->m_prev = object.m_prev;
    object.m_prev = object.m_next = nullptr;
}

void Device::DestroyObject(Object& object) {
    Forget(object);
    object.DeleteNames(m_api);
    Untrack(object);
    object.Free();
}

void Device::ObjectGone(Object& object) {
    if (GlCallerThreadId() == m_owner.load(std::memory_order_relaxed)) {
        DestroyObject(object);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_deferredMutex);
        m_deferred.PushBack(&object);
    }
    m_hasDeferred.store(true, std::memory_order_release);
}

void Device::ProcessDeferred() {
    if (!m_hasDeferred.load(std::memory_order_acquire))
        return;
    Array<Object*> doomed(kMEMTAG_Graphics);
    {
        std::lock_guard<std::mutex> lock(m_deferredMutex);
        for (Object* object : m_deferred)
            doomed.PushBack(object);
        m_deferred.ClearKeepStorage();
        m_hasDeferred.store(false, std::memory_order_release);
    }
    for (Object* object : doomed)
        DestroyObject(*object);
}

void Device::Forget(Object& object) {
    auto* resource = dynamic_cast<Resource*>(&object);
    if (resource == nullptr)
        return;
    switch (resource->Kind()) {
        case ResourceKind::kVertexShader:
        case ResourceKind::kPixelShader: {
            auto* shader = static_cast<GlShader*>(resource);
            for (uint32_t i = m_programs.Count(); i-- > 0;) {
                Program* program = m_programs[i];
                if (program->vertexSerial != shader->serial && program->pixelSerial != shader->serial)
                    continue;
                if (program->name != 0)
                    m_api.DeleteProgram(program->name);
                if (m_program == program)
                    m_program = nullptr;
                delete program;
                m_programs.RemoveAtSwap(i);
            }
            if (m_vertexShader == shader)
                m_vertexShader = nullptr;
            if (m_pixelShader == shader)
                m_pixelShader = nullptr;
            m_programDirty = true;
            break;
        }
        case ResourceKind::kVertexBuffer:
        case ResourceKind::kIndexBuffer:
        case ResourceKind::kVertexDeclaration: {
            uint32_t serial = 0;
            if (resource->Kind() == ResourceKind::kVertexDeclaration)
                serial = static_cast<Declaration*>(resource)->serial;
            else if (resource->Kind() == ResourceKind::kVertexBuffer)
                serial = static_cast<GlVertexBuffer*>(resource)->core.serial;
            else
                serial = static_cast<GlIndexBuffer*>(resource)->core.serial;
            for (uint32_t i = m_vertexArrays.Count(); i-- > 0;) {
                const VertexArray& array = m_vertexArrays[i];
                bool uses = array.declaration == serial;
                for (uint32_t buffer : array.buffers)
                    uses = uses || buffer == serial;
                if (!uses)
                    continue;
                m_api.DeleteVertexArrays(1, &array.name);
                m_vertexArrays.RemoveAtSwap(i);
            }
            for (Stream& stream : m_streams)
                if (stream.buffer == resource)
                    stream.buffer = nullptr;
            if (m_indices == resource)
                m_indices = nullptr;
            if (m_declaration == resource)
                m_declaration = nullptr;
            break;
        }
        default: {
            for (uint32_t unit = 0; unit < kPixelSamplerCount; ++unit)
                if (m_textures[unit] == resource) {
                    m_textures[unit] = nullptr;
                    m_textureBindDirty |= 1u << unit;
                }
            auto bound = [resource](GlSurface* surface) {
                return surface != nullptr && (surface == resource || surface->Container() == resource);
            };
            for (GlSurface*& target : m_targets)
                if (bound(target)) {
                    target = nullptr;
                    m_targetsDirty = true;
                }
            if (bound(m_depthStencil)) {
                m_depthStencil = nullptr;
                m_targetsDirty = true;
            }
            break;
        }
    }
}

void Device::BindForUpload(GLenum target, GLuint name) {
    m_api.ActiveTexture(GL_TEXTURE0);
    m_api.BindTexture(target, name);
    m_textureBindDirty |= 1u;
}

// Creation.

template <typename BufferClass, typename Interface>
Result Device::CreateBufferOf(ResourceKind kind, uint32_t bytes, uint32_t usage, Format format, Pool pool,
                              Interface** out) {
    if (!Enter("CreateBuffer") || out == nullptr || bytes == 0)
        return Result::kInvalidCall;
    *out = nullptr;
    auto* buffer = new BufferClass(*this, kind, bytes, usage, format, pool);
    buffer->core.serial = NextSerial();
    if (!buffer->core.Allocate()) {
        buffer->core.DeleteNames(m_api);
        delete buffer;
        return Result::kOutOfMemory;
    }
    Track(*buffer);
    *out = buffer;
    return Result::kOk;
}

Result Device::CreateVertexBuffer(uint32_t bytes, uint32_t usage, Pool pool, VertexBuffer** out,
                                  const char* debugName) {
    (void)debugName;
    return CreateBufferOf<GlVertexBuffer>(ResourceKind::kVertexBuffer, bytes, usage, Format::kUnknown, pool, out);
}

Result Device::CreateIndexBuffer(uint32_t bytes, uint32_t usage, Format format, Pool pool, IndexBuffer** out,
                                 const char* debugName) {
    (void)debugName;
    if (format != Format::kIndex16 && format != Format::kIndex32)
        return Result::kInvalidCall;
    return CreateBufferOf<GlIndexBuffer>(ResourceKind::kIndexBuffer, bytes, usage, format, pool, out);
}

Result Device::CreateVertexDeclaration(const VertexElement* elements, uint32_t elementCount,
                                       const uint32_t* streamStrides, uint32_t streamCount, VertexDeclaration** out,
                                       const char* debugName) {
    (void)debugName;
    if (!Enter("CreateVertexDeclaration") || out == nullptr || elementCount > kMaxDeclarationElements ||
        streamCount > kMaxStreams || (elementCount != 0 && elements == nullptr) ||
        (streamCount != 0 && streamStrides == nullptr))
        return Result::kInvalidCall;
    for (uint32_t i = 0; i < elementCount; ++i)
        if (elements[i].stream >= streamCount) {
            Trace::Printf(TT_Render, TL_Error, "gl: CreateVertexDeclaration refused: element %u has no stream", i);
            return Result::kInvalidCall;
        }
    auto* declaration = new Declaration(*this, elements, elementCount, streamStrides, streamCount);
    declaration->serial = NextSerial();
    Track(*declaration);
    *out = declaration;
    return Result::kOk;
}

template <typename TextureClass, typename Interface>
Result Device::CreateTextureOf(ResourceKind kind, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                               uint32_t usage, Format format, Pool pool, Interface** out, const char* debugName) {
    if (!Enter("CreateTexture") || out == nullptr)
        return Result::kInvalidCall;
    *out = nullptr;
    TextureShape shape;
    const char* problem = CheckTextureShape(kind, format, width, height, depth, levels, shape);
    if (problem == nullptr && MapFormat(format, m_caps, (usage & kUsageRenderTarget) != 0).internal == 0)
        problem = "GL cannot make the format on this machine";
    if (problem == nullptr && (width > m_caps.maxTextureSide || height > m_caps.maxTextureSide))
        problem = "a side is above GL's largest texture";
    if (problem != nullptr) {
        Trace::Printf(TT_Render, TL_Error, "gl: texture '%s' refused: %s", debugName != nullptr ? debugName : "",
                      problem);
        return Result::kInvalidCall;
    }
    auto* texture = new TextureClass(*this, kind, format, usage, pool, width, height,
                                     kind == ResourceKind::kVolumeTexture ? depth : 1, shape.levels);
    if (!texture->core.Create()) {
        texture->core.DeleteNames(m_api);
        delete texture;
        return Result::kOutOfMemory;
    }
    Track(*texture);
    *out = texture;
    return Result::kOk;
}

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                             Pool pool, Texture** out, const char* debugName) {
    return CreateTextureOf<GlTexture>(ResourceKind::kTexture, width, height, 1, levels, usage, format, pool, out,
                                      debugName);
}

Result Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                 CubeTexture** out, const char* debugName) {
    return CreateTextureOf<GlCubeTexture>(ResourceKind::kCubeTexture, edge, edge, 1, levels, usage, format, pool,
                                          out, debugName);
}

Result Device::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                   Format format, Pool pool, VolumeTexture** out, const char* debugName) {
    return CreateTextureOf<GlVolumeTexture>(ResourceKind::kVolumeTexture, width, height, depth, levels, usage, format,
                                            pool, out, debugName);
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t samples,
                                         Surface** out, const char* debugName) {
    (void)debugName;
    if (!Enter("CreateDepthStencilSurface") || out == nullptr)
        return Result::kInvalidCall;
    *out = nullptr;
    if (!IsDepthFormat(format) || width == 0 || height == 0 || width > m_caps.maxTextureSide ||
        height > m_caps.maxTextureSide || samples > 8)
        return Result::kInvalidCall;
    auto* surface = new GlSurface(*this, format, kUsageDepthStencil, width, height, samples);
    if (!surface->Create()) {
        surface->DeleteNames(m_api);
        delete surface;
        return Result::kOutOfMemory;
    }
    Track(*surface);
    *out = surface;
    return Result::kOk;
}

// Targets.

bool Device::MakeBackBuffer() {
    uint32_t width = m_params.backBufferWidth;
    uint32_t height = m_params.backBufferHeight;
    if (width == 0 || height == 0) {
        if (!m_context->WindowSize(width, height)) {
            width = kHeadlessWidth;
            height = kHeadlessHeight;
        }
        m_params.backBufferWidth = width;
        m_params.backBufferHeight = height;
    }
    Format format = m_params.backBufferFormat;
    if (!HasTexelCodec(format))
        format = Format::kX8R8G8B8;
    auto* surface = new GlSurface(*this, format, kUsageRenderTarget, width, height, 1);
    if (!surface->Create()) {
        surface->DeleteNames(m_api);
        delete surface;
        return false;
    }
    Track(*surface);
    m_backBuffer = surface;
    return true;
}

void Device::ResetState() {
    for (uint32_t slot = 0; slot < kRenderStateCount; ++slot)
        m_renderStates[slot] = RenderStateDefault(RenderStateOfSlot(slot));
    for (auto& sampler : m_samplerStates)
        for (uint32_t slot = 0; slot < kSamplerStateCount; ++slot)
            sampler[slot] = SamplerStateDefault(SamplerStateOfSlot(slot));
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
    for (uint32_t slot = 0; slot < kRenderStateCount; ++slot)
        ApplyRenderState(RenderStateOfSlot(slot));
    const SurfaceDesc desc = m_backBuffer->GetDesc();
    SetViewport({0, 0, desc.width, desc.height, 0.0f, 1.0f});
    m_scissor = {0, 0, static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height)};
}

Result Device::GetBackBuffer(Surface** out) {
    if (!Enter("GetBackBuffer") || out == nullptr || m_backBuffer == nullptr)
        return Result::kInvalidCall;
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return Result::kOk;
}

Result Device::SetRenderTarget(uint32_t index, Surface* surface) {
    if (!Enter("SetRenderTarget") || index >= kMaxColourTargets || (index == 0 && surface == nullptr))
        return Result::kInvalidCall;
    auto* target = static_cast<GlSurface*>(surface);
    if (target != nullptr && target->IsDepth())
        return Result::kInvalidCall;
    m_targets[index] = target;
    m_targetsDirty = true;
    if (index == 0) {
        const SurfaceDesc desc = target->GetDesc();
        SetViewport({0, 0, desc.width, desc.height, 0.0f, 1.0f});
        m_scissor = {0, 0, static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height)};
    }
    return Result::kOk;
}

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

bool Device::PrepareTargets(const char* call) {
    m_api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    if (!m_targetsDirty)
        return m_targetsComplete;
    m_targetsDirty = false;
    m_targetsComplete = false;
    GLenum buffers[kMaxColourTargets] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    const char* problem = nullptr;
    const GlSurface* first = m_targets[0];
    for (uint32_t i = 0; i < kMaxColourTargets; ++i) {
        const GlSurface* target = m_targets[i];
        if (target == nullptr) {
            m_api.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
            continue;
        }
        target->Attach(m_api, GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i);
        buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        if (first != nullptr && (target->GetDesc().width != first->GetDesc().width ||
                                 target->GetDesc().height != first->GetDesc().height))
            problem = "colour targets of different sizes";
    }
    if (m_depthStencil != nullptr) {
        m_depthStencil->Attach(m_api, GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT);
        const SurfaceDesc depth = m_depthStencil->GetDesc();
        // A larger depth surface serves a smaller target, as on other devices.
        if (first != nullptr && (depth.width < first->GetDesc().width || depth.height < first->GetDesc().height))
            problem = "a depth surface smaller than the colour target";
        if (first != nullptr && depth.samples != first->GetDesc().samples)
            problem = "a depth surface whose sample count differs from the colour target's";
    } else {
        m_api.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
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
        const float rgba[4] = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                               float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
        for (uint32_t i = 0; i < kMaxColourTargets; ++i) {
            if (m_targets[i] == nullptr)
                continue;
            gl.ColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            gl.ClearBufferfv(GL_COLOR, static_cast<GLint>(i), rgba);
        }
    }
    if (m_depthStencil != nullptr && (flags & (kClearZBuffer | kClearStencil))) {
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
    gl.Disable(GL_SCISSOR_TEST);
    ApplyColourMasks();
    ApplyRenderState(RenderState::kZWriteEnable);
    ApplyStencil();
    ApplyRenderState(RenderState::kSrgbWriteEnable);
    return Result::kOk;
}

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
    gl.Disable(GL_FRAMEBUFFER_SRGB);
    const SurfaceDesc a = from->GetDesc();
    const SurfaceDesc b = to->GetDesc();
    gl.BlitFramebuffer(0, 0, GLint(a.width), GLint(a.height), 0, 0, GLint(b.width), GLint(b.height),
                       GL_COLOR_BUFFER_BIT, filter == TextureFilter::kLinear ? GL_LINEAR : GL_NEAREST);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    ApplyRenderState(RenderState::kSrgbWriteEnable);
    return Result::kOk;
}

// States.

void Device::ApplyStencil() {
    const auto v = [this](RenderState state) { return m_renderStates[RenderStateSlot(static_cast<uint32_t>(state))]; };
    const Api& gl = m_api;
    if (v(RenderState::kStencilEnable) != 0)
        gl.Enable(GL_STENCIL_TEST);
    else
        gl.Disable(GL_STENCIL_TEST);
    const auto ref = static_cast<GLint>(v(RenderState::kStencilRef) & 0xFF);
    const GLuint mask = v(RenderState::kStencilMask);
    // The faces the cull modes call clockwise are GL's front faces.
    gl.StencilFuncSeparate(GL_FRONT, CompareOf(v(RenderState::kStencilFunc)), ref, mask);
    gl.StencilOpSeparate(GL_FRONT, StencilOpOf(v(RenderState::kStencilFail)), StencilOpOf(v(RenderState::kStencilZFail)),
                         StencilOpOf(v(RenderState::kStencilPass)));
    const bool twoSided = v(RenderState::kTwoSidedStencilMode) != 0;
    const RenderState func = twoSided ? RenderState::kCcwStencilFunc : RenderState::kStencilFunc;
    const RenderState fail = twoSided ? RenderState::kCcwStencilFail : RenderState::kStencilFail;
    const RenderState zfail = twoSided ? RenderState::kCcwStencilZFail : RenderState::kStencilZFail;
    const RenderState pass = twoSided ? RenderState::kCcwStencilPass : RenderState::kStencilPass;
    gl.StencilFuncSeparate(GL_BACK, CompareOf(v(func)), ref, mask);
    gl.StencilOpSeparate(GL_BACK, StencilOpOf(v(fail)), StencilOpOf(v(zfail)), StencilOpOf(v(pass)));
    gl.StencilMaskSeparate(GL_FRONT_AND_BACK, v(RenderState::kStencilWriteMask));
}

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
        const uint32_t m = m_renderStates[RenderStateSlot(static_cast<uint32_t>(masks[i]))];
        m_api.ColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }
}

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
                gl.CullFace(value == uint32_t(Cull::kClockwise) ? GL_FRONT : GL_BACK);
            }
            break;
        case RenderState::kSrcBlend:
        case RenderState::kDestBlend:
        case RenderState::kBlendOp:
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
    const int32_t slot = RenderStateSlot(static_cast<uint32_t>(state));
    if (slot < 0)
        return Result::kInvalidCall;
    if (m_renderStates[slot] == value)
        return Result::kOk;
    m_renderStates[slot] = value;
    ApplyRenderState(state);
    return Result::kOk;
}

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
    const int32_t slot = SamplerStateSlot(static_cast<uint32_t>(state));
    if (!Enter("SetSamplerState") || SamplerSlot(sampler) < 0 || slot < 0)
        return Result::kInvalidCall;
    if (sampler >= kPixelSamplerCount)
        return Result::kOk;
    if (m_samplerStates[sampler][slot] != value) {
        m_samplerStates[sampler][slot] = value;
        m_samplerDirty |= 1u << sampler;
    }
    return Result::kOk;
}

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

Result Device::SetVertexDeclaration(VertexDeclaration* declaration) {
    if (!Enter("SetVertexDeclaration"))
        return Result::kInvalidCall;
    m_declaration = static_cast<Declaration*>(declaration);
    return Result::kOk;
}

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    if (!Enter("SetStreamSource") || stream >= kMaxStreams)
        return Result::kInvalidCall;
    m_streams[stream].buffer = static_cast<GlVertexBuffer*>(buffer);
    m_streams[stream].offset = offset;
    m_streams[stream].stride = stride;
    return Result::kOk;
}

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

Result Device::BeginScene() {
    if (!Enter("BeginScene"))
        return Result::kInvalidCall;
    // One bracket deep: a nested begin is the caller's fault and changes nothing.
    if (m_sceneDepth == 0)
        m_sceneDepth = 1;
    return Result::kOk;
}

Result Device::EndScene() {
    if (!Enter("EndScene"))
        return Result::kInvalidCall;
    m_sceneDepth = 0;
    return Result::kOk;
}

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
        gl.Disable(GL_FRAMEBUFFER_SRGB);
        // The back buffer's first row is the top; the window's is the bottom.
        gl.BlitFramebuffer(0, 0, GLint(desc.width), GLint(desc.height), 0, GLint(height), GLint(width), 0,
                           GL_COLOR_BUFFER_BIT, GL_LINEAR);
        m_context->Swap();
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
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
    if (m_backBuffer != nullptr && m_backBuffer->RefCount() > 1) {
        Trace::Printf(TT_Render, TL_Error, "gl: Reset refused: the back buffer is still held");
        return Result::kInvalidCall;
    }
    m_params = params;
    GlSurface* old = m_backBuffer;
    m_backBuffer = nullptr;
    for (GlSurface*& target : m_targets)
        target = nullptr;
    if (old != nullptr)
        old->Release();
    if (!MakeBackBuffer())
        return Result::kOutOfMemory;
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
    if (!from->ReadTexels(texels) || !out->Allocate(desc.width, desc.height))
        return Result::kOutOfMemory;
    const uint32_t texelBytes = GetFormatInfo(desc.format).bytes;
    const uint32_t pitch = RowPitch(desc.format, desc.width);
    uint8_t* pixels = out->Pixels();
    for (uint32_t y = 0; y < desc.height; ++y)
        for (uint32_t x = 0; x < desc.width; ++x) {
            const Rgba8 pixel =
                ToRgba8(DecodeTexel(desc.format, texels.Data() + uint64_t(y) * pitch + uint64_t(x) * texelBytes));
            std::memcpy(pixels + (uint64_t(y) * desc.width + x) * 4, &pixel, 4);
        }
    out->complete = true;
    return Result::kOk;
}

}  // namespace gl

// The public face.

namespace {
std::atomic<const char*> g_lastFailure{""};
}  // namespace

const char* LastGlDeviceFailure() { return g_lastFailure.load(); }

std::unique_ptr<Device> CreateGlDevice(const PresentParams& params, GlProvider provider) {
    if (provider == GlProvider::kAuto)
        provider = params.window != nullptr ? GlProvider::kWindow : GlProvider::kSurfaceless;
    const char* why = "no provider";
    std::unique_ptr<gl::Context> context;
    if (provider == GlProvider::kWindow)
        context = gl::CreateWindowContext(params.window, &why);
    else if (provider == GlProvider::kSurfaceless)
        context = gl::CreateSurfacelessContext(&why);
    if (context == nullptr && provider != GlProvider::kWindow) {
        // Without the surfaceless platform, a hidden window where there is a display.
        const char* hiddenWhy = "";
        context = gl::CreateHiddenWindowContext(&hiddenWhy);
        if (context == nullptr && provider == GlProvider::kHiddenWindow)
            why = hiddenWhy;
    }
    if (context == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "gl: no OpenGL 3.3 core context: %s", why);
        g_lastFailure.store(why);
        return nullptr;
    }
    auto device = std::make_unique<gl::Device>(std::move(context), params);
    if (const char* problem = device->Initialise()) {
        Trace::Printf(TT_Render, TL_Error, "gl: the device could not be set up: %s", problem);
        g_lastFailure.store(problem);
        return nullptr;
    }
    g_lastFailure.store("");
    return device;
}

AdapterDescription DescribeGlAdapter(const GlCapabilities& caps) {
    AdapterDescription adapter;
    adapter.identifier = "OpenGL ";
    adapter.identifier.AppendString(caps.renderer);
    for (uint32_t f = 1; f < kFormatCount; ++f) {
        const auto format = static_cast<Format>(f);
        if (format != Format::kIndex16 && format != Format::kIndex32 &&
            gl::MapFormat(format, caps, false).internal == 0)
            adapter.formatSupport[f] = 0;
    }
    if (caps.maxTextureSide != 0 && caps.maxTextureSide < adapter.caps.maxTextureSide)
        adapter.caps.maxTextureSide = caps.maxTextureSide;
    adapter.caps.maxAnisotropy = static_cast<uint32_t>(caps.maxAnisotropy);
    return adapter;
}

std::unique_ptr<ValidatingDevice> CreateCheckedGlDevice(const PresentParams& params, GlProvider provider) {
    std::unique_ptr<Device> backend = CreateGlDevice(params, provider);
    if (backend == nullptr)
        return nullptr;
    const AdapterDescription adapter = DescribeGlAdapter(*GetGlCapabilities(*backend));
    PresentParams resolved = params;
    Surface* backBuffer = nullptr;
    if (backend->GetBackBuffer(&backBuffer) == Result::kOk) {
        resolved.backBufferWidth = backBuffer->GetDesc().width;
        resolved.backBufferHeight = backBuffer->GetDesc().height;
        backBuffer->Release();
    }
    return CreateValidatingDevice(adapter, std::move(backend), resolved);
}

const GlCapabilities* GetGlCapabilities(const Device& device) {
    const Device* target = &device;
    if (const auto* validating = dynamic_cast<const ValidatingDevice*>(target))
        target = validating->Backend();
    const auto* gl = dynamic_cast<const gl::Device*>(target);
    return gl != nullptr ? &gl->Caps() : nullptr;
}

GlCounters GetGlCounters(const Device& device) {
    const Device* target = &device;
    if (const auto* validating = dynamic_cast<const ValidatingDevice*>(target))
        target = validating->Backend();
    const auto* gl = dynamic_cast<const gl::Device*>(target);
    return gl != nullptr ? gl->CountersNow() : GlCounters();
}

}  // namespace Yx::gfx
