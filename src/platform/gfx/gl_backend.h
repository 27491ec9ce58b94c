// The GL device and its objects (internal to the layer; engine code sees
// gl_device.h alone). Every object keeps a CPU copy of its contents: locks
// answer addresses in the copy and unlocks upload the locked range, so that
// read-only locks, saving and copying read what was written.
//
// Ownership: objects are reference counted (gfx_resource.h); the last
// release deletes the GL names on the owner thread (dropped elsewhere, at
// the owner's next call). An object that outlives its device is an orphan:
// its names went with the context, and it only frees its memory. Threading:
// as gl_device.h.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/array.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gl_api.h"
#include "platform/gfx/gl_context.h"
#include "platform/gfx/gl_device.h"
#include "platform/gfx/shader_blob.h"

namespace Yx::gfx::gl {

class Device;

// How a layer format lives in GL.
struct FormatMap {
    GLenum internal = 0;  // 0: GL cannot make it
    GLenum format = 0;    // upload and read format (compressed: 0)
    GLenum type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool compressed = false;
    bool depth = false;
};
// The map for format on a machine with caps (sRGB storage where the decode
// switch exists, the 565 fallback for targets).
FormatMap MapFormat(Format format, const GlCapabilities& caps, bool renderTarget);

// Every GL object of a device: listed so that the device can drop the names
// of what outlives it.
class Object {
public:
    explicit Object(Device* device) : m_device(device) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Device* Owner() const { return m_device; }
    // Deletes the GL names (the context is current); the object stays.
    virtual void DeleteNames(const Api& api) = 0;
    // Frees the object (names already gone).
    virtual void Free() = 0;

private:
    friend class Device;
    Device* m_device;
    Object* m_prev = nullptr;
    Object* m_next = nullptr;
};

// Vertex and index buffers.
class BufferCore {
public:
    BufferCore(Device& device, uint32_t bytes, uint32_t usage, Format format, Pool pool);
    ~BufferCore();
    bool Allocate();
    BufferDesc Desc() const { return {m_size, m_usage, m_pool, m_format}; }
    Result Lock(uint32_t offset, uint32_t size, uint32_t flags, void** data);
    Result Unlock();
    void DeleteNames(const Api& api);

    GLuint name = 0;
    uint32_t serial = 0;
    // The largest index of the copy (index buffers), kept at each unlock.
    uint32_t maxIndex = 0;
    const uint8_t* Contents() const { return m_copy; }

private:
    Device& m_device;
    uint8_t* m_copy = nullptr;
    uint32_t m_size;
    uint32_t m_usage;
    Format m_format;
    Pool m_pool;
    uint32_t m_lockOffset = 0;
    uint32_t m_lockSize = 0;
    uint32_t m_lockFlags = 0;
    bool m_locked = false;
};

template <typename Interface>
class BufferOf final : public Interface, public Object {
public:
    BufferOf(Device& device, ResourceKind kind, uint32_t bytes, uint32_t usage, Format format, Pool pool);
    BufferCore core;

    BufferDesc GetDesc() const override { return core.Desc(); }
    Result Lock(uint32_t offset, uint32_t size, uint32_t flags, void** data) override {
        return core.Lock(offset, size, flags, data);
    }
    Result Unlock() override { return core.Unlock(); }
    void DeleteNames(const Api& api) override { core.DeleteNames(api); }
    void Free() override { delete this; }

private:
    void OnLastRelease() override;
};
using GlVertexBuffer = BufferOf<VertexBuffer>;
using GlIndexBuffer = BufferOf<IndexBuffer>;

class Declaration final : public VertexDeclaration, public Object {
public:
    Declaration(Device& device, const VertexElement* elements, uint32_t count, const uint32_t* strides,
                uint32_t streamCount);
    uint32_t ElementCount() const override { return m_count; }
    const VertexElement* Elements() const override { return m_elements; }
    uint32_t StreamCount() const override { return m_streamCount; }
    uint32_t StreamStride(uint32_t stream) const override { return stream < kMaxStreams ? m_strides[stream] : 0; }
    void DeleteNames(const Api&) override {}
    void Free() override { delete this; }
    uint32_t serial = 0;

private:
    void OnLastRelease() override;
    VertexElement m_elements[kMaxDeclarationElements];
    uint32_t m_strides[kMaxStreams] = {};
    uint32_t m_count = 0;
    uint32_t m_streamCount = 0;
};

class GlSurface;

// Textures of the three kinds: one GL texture and a copy of every level of
// every face.
class TextureCore {
public:
    TextureCore(Device& device, BaseTexture& self, ResourceKind kind, Format format, uint32_t usage, Pool pool,
                uint32_t width, uint32_t height, uint32_t depth, uint32_t levels);
    ~TextureCore();
    // Makes the GL texture; false when memory or GL refused.
    bool Create();
    TextureDesc Desc() const;
    Result Lock(uint32_t face, uint32_t level, uint32_t flags, void** bits, uint32_t* rowPitch, uint32_t* slicePitch);
    Result Unlock(uint32_t face, uint32_t level);
    Result GetSurface(uint32_t face, uint32_t level, Surface** out);
    void DeleteNames(const Api& api);
    // Reads a level of the GL texture back into the copy.
    void ReadLevel(uint32_t face, uint32_t level);
    // A level's bytes in the copy and its row pitch.
    const uint8_t* LevelBits(uint32_t face, uint32_t level, uint32_t& pitch) {
        pitch = Info(face, level).rowPitch;
        return m_copy + Info(face, level).offset;
    }
    // The GL target of a face (a cube face's own target for cubes).
    GLenum FaceTarget(uint32_t face) const;
    uint32_t LevelWidth(uint32_t level) const { return LevelExtent(m_width, level); }
    uint32_t LevelHeight(uint32_t level) const { return LevelExtent(m_height, level); }

    GLuint name = 0;
    GLenum target = 0;
    Format format;
    uint32_t usage;
    FormatMap map;

private:
    struct LevelInfo {
        uint64_t offset = 0;
        uint64_t bytes = 0;
        uint32_t rowPitch = 0;
        uint32_t slicePitch = 0;
        uint32_t lockFlags = 0;
        bool locked = false;
    };
    LevelInfo& Info(uint32_t face, uint32_t level) { return m_info[face * m_levels + level]; }
    void Upload(uint32_t face, uint32_t level, bool create);

    Device& m_device;
    BaseTexture& m_self;
    ResourceKind m_kind;
    Pool m_pool;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_depth;
    uint32_t m_levels;
    uint32_t m_faces;
    uint8_t* m_copy = nullptr;
    LevelInfo* m_info = nullptr;
    GlSurface** m_surfaces = nullptr;
};

template <typename Interface>
class TextureOf : public Interface, public Object {
public:
    template <typename... Args>
    TextureOf(Device& device, ResourceKind kind, Args... args);
    TextureCore core;
    TextureDesc GetDesc() const override { return core.Desc(); }
    void DeleteNames(const Api& api) override { core.DeleteNames(api); }
    void Free() override { delete this; }

private:
    void OnLastRelease() override;
};

class GlTexture final : public TextureOf<Texture> {
public:
    using TextureOf::TextureOf;
    Result LockRect(uint32_t level, uint32_t flags, LockedRect* out) override;
    Result UnlockRect(uint32_t level) override { return core.Unlock(0, level); }
    Result GetSurfaceLevel(uint32_t level, Surface** out) override { return core.GetSurface(0, level, out); }
};

class GlCubeTexture final : public TextureOf<CubeTexture> {
public:
    using TextureOf::TextureOf;
    Result LockRect(CubeFace face, uint32_t level, uint32_t flags, LockedRect* out) override;
    Result UnlockRect(CubeFace face, uint32_t level) override {
        return core.Unlock(static_cast<uint32_t>(face), level);
    }
    Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** out) override {
        return core.GetSurface(static_cast<uint32_t>(face), level, out);
    }
};

class GlVolumeTexture final : public TextureOf<VolumeTexture> {
public:
    using TextureOf::TextureOf;
    Result LockBox(uint32_t level, uint32_t flags, LockedBox* out) override;
    Result UnlockBox(uint32_t level) override { return core.Unlock(0, level); }
};

TextureCore* CoreOf(BaseTexture* texture);

// A level of a texture, the back buffer (a colour texture of its own) or a
// depth-stencil surface (a render buffer).
class GlSurface final : public Surface, public Object {
public:
    // A level (and face) of texture; shares its count.
    GlSurface(Device& device, BaseTexture& container, TextureCore& texture, uint32_t face, uint32_t level);
    // A surface of its own: colour (the back buffer) or depth.
    GlSurface(Device& device, Format format, uint32_t usage, uint32_t width, uint32_t height, uint32_t samples);
    ~GlSurface() override;
    bool Create();

    SurfaceDesc GetDesc() const override { return m_desc; }
    Result LockRect(uint32_t flags, LockedRect* out) override;
    Result UnlockRect() override;
    BaseTexture* Container() const override { return m_container; }
    void DeleteNames(const Api& api) override;
    void Free() override { delete this; }

    // Attaches the surface to the bound draw or read frame buffer.
    void Attach(const Api& api, GLenum framebuffer, GLenum attachment) const;
    // The colour texels, as the format lays them out, read from GL.
    bool ReadTexels(Array<uint8_t>& texels);

    bool IsLevel() const { return m_texture != nullptr; }
    bool IsDepth() const { return m_map.depth; }
    const FormatMap& Map() const { return m_map; }

private:
    void OnLastRelease() override;

    Device& m_deviceRef;
    BaseTexture* m_container = nullptr;
    TextureCore* m_texture = nullptr;
    uint32_t m_face = 0;
    uint32_t m_level = 0;
    SurfaceDesc m_desc;
    FormatMap m_map;
    GLuint m_ownTexture = 0;       // the back buffer's colour
    GLuint m_renderbuffer = 0;     // depth-stencil
    Array<uint8_t> m_lockCopy;     // a surface of its own, while locked
    uint32_t m_lockFlags = 0;
    bool m_locked = false;
};

class GlShader final : public Shader, public Object {
public:
    GlShader(Device& device, ShaderStage stage);
    // Compiles the blob's text with the device's prelude; a failure leaves
    // the name 0 (the shader draws nothing) and is reported.
    void Compile(const ShaderBlobView& view, const char* debugName);
    void DeleteNames(const Api& api) override;
    void Free() override { delete this; }

    GLuint name = 0;
    uint32_t serial = 0;

private:
    void OnLastRelease() override;
    Device& m_deviceRef;
};

// One linked program of a (vertex, pixel) pair and its prelude's uniforms.
struct Program {
    uint32_t vertexSerial = 0;
    uint32_t pixelSerial = 0;
    GLuint name = 0;  // 0: the link failed
    GLint pixelOffset = -1;
    GLint alphaFunc = -1;
    GLint alphaRef = -1;
    GLint clipMask = -1;
    uint32_t integerInputs = 0;  // a bit per attribute location the program reads as integers
    float lastOffset[2] = {0.0f, 0.0f};
    uint32_t lastAlphaFunc = ~0u;
    float lastAlphaRef = -1.0f;
    uint32_t lastClipMask = ~0u;
};

// One vertex array object of a declaration and the streams it read.
struct VertexArray {
    uint32_t declaration = 0;
    uint32_t buffers[kMaxStreams] = {};
    uint32_t offsets[kMaxStreams] = {};
    uint32_t strides[kMaxStreams] = {};
    uint32_t instanced = 0;  // a bit per stream of per-instance data
    uint32_t integerInputs = 0;
    GLuint name = 0;
};

class Device final : public gfx::Device {
public:
    Device(std::unique_ptr<Context> context, const PresentParams& params);
    ~Device() override;
    // Loads the entry points, probes and makes the back buffer; the reason
    // when it cannot.
    const char* Initialise();

    Result AttachThread() override;
    Result DetachThread() override;

    Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, Pool pool, VertexBuffer** out,
                              const char* debugName) override;
    Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, Format format, Pool pool, IndexBuffer** out,
                             const char* debugName) override;
    Result CreateVertexDeclaration(const VertexElement* elements, uint32_t elementCount, const uint32_t* streamStrides,
                                   uint32_t streamCount, VertexDeclaration** out, const char* debugName) override;
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                         Texture** out, const char* debugName) override;
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             CubeTexture** out, const char* debugName) override;
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               Format format, Pool pool, VolumeTexture** out, const char* debugName) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t samples, Surface** out,
                                     const char* debugName) override;
    Result CreateVertexShader(const void* blob, uint32_t bytes, Shader** out, const char* debugName) override;
    Result CreatePixelShader(const void* blob, uint32_t bytes, Shader** out, const char* debugName) override;

    Result GetBackBuffer(Surface** out) override;
    Result SetRenderTarget(uint32_t index, Surface* surface) override;
    Result SetDepthStencilSurface(Surface* surface) override;
    Result SetViewport(const Viewport& viewport) override;
    Result SetScissorRect(const Rect& rect) override;
    Result Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override;
    Result StretchRect(Surface* source, Surface* destination, TextureFilter filter) override;

    Result SetRenderState(RenderState state, uint32_t value) override;
    Result SetTexture(uint32_t sampler, BaseTexture* texture) override;
    Result SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) override;
    Result SetVertexShader(Shader* shader) override;
    Result SetPixelShader(Shader* shader) override;
    Result SetVertexShaderConstantF(uint32_t firstRegister, const void* data, uint32_t count) override;
    Result SetVertexShaderConstantI(uint32_t firstRegister, const void* data, uint32_t count) override;
    Result SetVertexShaderConstantB(uint32_t firstRegister, const int32_t* data, uint32_t count) override;
    Result SetPixelShaderConstantF(uint32_t firstRegister, const void* data, uint32_t count) override;
    Result SetPixelShaderConstantI(uint32_t firstRegister, const void* data, uint32_t count) override;
    Result SetPixelShaderConstantB(uint32_t firstRegister, const int32_t* data, uint32_t count) override;

    Result SetVertexDeclaration(VertexDeclaration* declaration) override;
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) override;
    Result SetIndices(IndexBuffer* indices) override;
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount) override;
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;

    Result BeginScene() override;
    Result EndScene() override;
    Result Present() override;
    Result Reset(const PresentParams& params) override;
    Result TestCooperativeLevel() override;
    Result SetPresentInterval(PresentInterval interval) override;
    Result ReadBack(Surface* surface, RgbaImage* out) override;

    // For the objects.
    const Api& Gl() const { return m_api; }
    const GlCapabilities& Caps() const { return m_caps; }
    GlCounters& Counters() { return m_counters; }
    // The counters with the refusals of other threads, which count apart.
    GlCounters CountersNow() const {
        GlCounters counters = m_counters;
        counters.refusedWrongThread = m_refusedWrongThread.load(std::memory_order_relaxed);
        return counters;
    }
    // True on the owner; otherwise counts, logs and answers false.
    bool Enter(const char* call);
    uint32_t NextSerial() { return ++m_serials; }
    void Track(Object& object);
    // The last reference of object went: gone now on the owner, else at the
    // owner's next call.
    void ObjectGone(Object& object);
    // Forgets what the device caches or binds of a dying object.
    void Forget(Object& object);
    // The prelude the device adds to each program.
    bool UsesClipControl() const { return m_caps.clipControl; }
    // The texture name bound to unit 0 for uploads, restored by the next draw.
    void BindForUpload(GLenum target, GLuint name);

private:
    void Probe();
    bool MakeBackBuffer();
    void ResetState();
    void ApplyRenderState(RenderState state);
    void ApplyStencil();
    void ApplyBlend();
    void ApplyColourMasks();
    // Binds the draw frame buffer with the targets; false (counted, logged)
    // when its attachments differ in size or samples or GL calls it
    // incomplete.
    bool PrepareTargets(const char* call);
    bool PrepareProgram(Program*& program);
    void PrepareSamplers();
    GLuint PrepareVertexArray(const Program& program, uint32_t& instances, uint64_t& vertexLimit);
    // The per-program uniforms every draw refreshes (pixel offset, alpha test, clip planes).
    void SetDrawUniforms(Program& program);
    void UploadRegisters();
    Result CreateShaderOf(ShaderStage stage, const void* blob, uint32_t bytes, Shader** out, const char* debugName);
    template <typename Object, typename Interface>
    Result CreateTextureOf(ResourceKind kind, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                           uint32_t usage, Format format, Pool pool, Interface** out, const char* debugName);
    template <typename BufferClass, typename Interface>
    Result CreateBufferOf(ResourceKind kind, uint32_t bytes, uint32_t usage, Format format, Pool pool,
                          Interface** out);
    Result SetShader(const char* call, GlShader*& slot, Shader* shader);
    void Untrack(Object& object);
    void DestroyObject(Object& object);
    void ProcessDeferred();
    Result SetConstants(uint8_t* file, uint32_t fileBytes, uint32_t& dirtyLow, uint32_t& dirtyHigh,
                        uint32_t offsetBytes, const void* data, uint32_t bytes);

    Api m_api;
    std::unique_ptr<Context> m_context;
    PresentParams m_params;
    GlCapabilities m_caps;
    GlCounters m_counters;
    std::atomic<uint64_t> m_owner;
    std::atomic<uint64_t> m_refusedWrongThread{0};
    uint32_t m_serials = 0;

    Object* m_live = nullptr;
    std::mutex m_deferredMutex;
    Array<Object*> m_deferred;
    std::atomic<bool> m_hasDeferred{false};

    GlSurface* m_backBuffer = nullptr;
    GLuint m_drawFramebuffer = 0;
    GLuint m_readFramebuffer = 0;
    GLuint m_copyFramebuffer = 0;
    GLuint m_registerBuffers[2] = {};
    GLuint m_samplers[kPixelSamplerCount] = {};

    // State.
    uint32_t m_renderStates[kRenderStateCount] = {};
    uint32_t m_samplerStates[kPixelSamplerCount][kSamplerStateCount] = {};
    uint32_t m_samplerDirty = 0;
    uint32_t m_textureBindDirty = 0;  // units whose binding uploads disturbed
    BaseTexture* m_textures[kPixelSamplerCount] = {};
    GlSurface* m_targets[kMaxColourTargets] = {};
    GlSurface* m_depthStencil = nullptr;
    bool m_targetsDirty = true;
    bool m_targetsComplete = false;
    Viewport m_viewport;
    Rect m_scissor;
    GlShader* m_vertexShader = nullptr;
    GlShader* m_pixelShader = nullptr;
    Program* m_program = nullptr;
    bool m_programDirty = true;
    Declaration* m_declaration = nullptr;
    struct Stream {
        GlVertexBuffer* buffer = nullptr;
        uint32_t offset = 0;
        uint32_t stride = 0;
        uint32_t frequency = 1;
    } m_streams[kMaxStreams];
    GlIndexBuffer* m_indices = nullptr;
    uint32_t m_sceneDepth = 0;

    // Register files laid out as the uniform blocks.
    uint8_t m_vertexRegisters[kVertexRegisterBlockBytes] = {};
    uint8_t m_pixelRegisters[kPixelRegisterBlockBytes] = {};
    uint32_t m_vertexDirtyLow = 0;
    uint32_t m_vertexDirtyHigh = kVertexRegisterBlockBytes;
    uint32_t m_pixelDirtyLow = 0;
    uint32_t m_pixelDirtyHigh = kPixelRegisterBlockBytes;

    Array<Program*> m_programs;
    Array<VertexArray> m_vertexArrays;
    bool m_warnedMirrorOnce = false;
    GLenum m_frontFace = GL_CCW;  // the GL winding of the faces the cull modes call clockwise
};

}  // namespace Yx::gfx::gl
