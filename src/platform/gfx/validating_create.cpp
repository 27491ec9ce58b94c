// The validating device's creation calls: every size, format, usage and
// pool checked before anything is made, byte sizes in 64-bit arithmetic.
#include <cstdio>
#include <type_traits>
#include <utility>

#include "platform/gfx/gfx_format.h"
#include "platform/gfx/shader_blob.h"
#include "platform/gfx/validating_device.h"
#include "platform/gfx/validating_objects.h"

namespace Yx::gfx {

using validating::MakeObject;
using validating::ObjectRecord;

namespace {

// Register indexes the live counts by pool, so a value outside the enumerators has to be turned
// away before an object is made.
bool IsPool(Pool pool) { return pool == Pool::kDefault || pool == Pool::kManaged || pool == Pool::kSystemMem; }

// The backend's object of the same creation.
Result CreateOnBackend(Device& backend, ResourceKind kind, uint32_t width, uint32_t height, uint32_t depth,
                       uint32_t levels, uint32_t usage, Format format, Pool pool, const char* name, Resource** out) {
    // Each creation call writes through a pointer to its own interface type, so every branch needs
    // a typed local that is then converted to Resource*. A null local stays null through the
    // conversion. Cubes pass only width, as their edge.
    Result result;
    if (kind == ResourceKind::kTexture) {
        Texture* texture = nullptr;
        result = backend.CreateTexture(width, height, levels, usage, format, pool, &texture, name);
        *out = texture;
    } else if (kind == ResourceKind::kCubeTexture) {
        CubeTexture* cube = nullptr;
        result = backend.CreateCubeTexture(width, levels, usage, format, pool, &cube, name);
        *out = cube;
    } else {
        VolumeTexture* volume = nullptr;
        result = backend.CreateVolumeTexture(width, height, depth, levels, usage, format, pool, &volume, name);
        *out = volume;
    }
    return result;
}

// Answers null when the declaration is sound, else the reason (in text).
const char* DeclarationProblem(const VertexElement* elements, uint32_t count, const uint32_t* strides,
                               uint32_t streamCount, char* text, size_t size) {
    // The reason is either a literal or the caller's text buffer, so the buffer must live until
    // the reason has been reported. The first problem found ends the search.
    if (count == 0)
        return "a declaration needs elements";
    // Tested before the loop, so an absurd count is never used to walk the element list.
    if (count > kMaxDeclarationElements) {
        std::snprintf(text, size, "%u elements; at most %u", count, kMaxDeclarationElements);
        return text;
    }
    if (streamCount > kMaxStreams)
        return "more than 16 streams";
    // One bit for each attribute location taken so far; the locations must stay below 32 for the
    // shift to hold.
    uint32_t usedLocations = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const VertexElement& e = elements[i];
        const uint32_t bytes = validating::DeclTypeBytes(e.type);
        const int32_t location = VertexAttributeLocation(e.usage, e.usageIndex);
        // Must come before the stride test below, which reads strides[e.stream]. With a stream
        // count of 2, streams 0 and 1 pass and 2 is refused.
        if (e.stream >= streamCount) {
            std::snprintf(text, size, "element %u is on stream %u, which has no stride", i, e.stream);
            return text;
        }
        // A size of 0 marks a type without a known size. It has to be refused by itself, since
        // zero bytes could pass the stride test.
        if (bytes == 0) {
            std::snprintf(text, size, "element %u has type %u, which the layer lacks", i,
                          static_cast<uint32_t>(e.type));
            return text;
        }
        // The end is exclusive and may equal the stride: 12 bytes at offset 12 end at 24, which
        // fits a stride of 24 but not one of 20.
        if (uint32_t(e.offset) + bytes > strides[e.stream]) {
            std::snprintf(text, size, "element %u (bytes %u to %u) reaches past stream %u's stride of %u", i, e.offset,
                          e.offset + bytes, e.stream, strides[e.stream]);
            return text;
        }
        // A negative location must be caught before the shifts below, where a negative count is
        // undefined.
        if (location < 0) {
            std::snprintf(text, size, "element %u (usage %u index %u) has no attribute location", i,
                          static_cast<uint32_t>(e.usage), e.usageIndex);
            return text;
        }
        // Two elements with the same usage and index get the same location, and the second would
        // leave the shader input with two sources. Location 3 tests and then sets bit 8.
        if (usedLocations & (1u << location)) {
            std::snprintf(text, size, "element %u shares attribute location %d with an earlier one", i, location);
            return text;
        }
        usedLocations |= 1u << location;
    }
    return nullptr;
}

}  // namespace

// Wraps a backend object that exists already, or null when there is no backend. The reference in
// backend belongs to this method from the call on: it ends up in the record, where Destroy
// releases it, or is released here on failure. out must not be null. The remaining arguments go to
// the object's constructor after the device.
template <typename Object, typename Interface, typename... Args>
Result ValidatingDevice::MakeObjectFor(MemTag tag, Resource* backend, const char* debugName, Interface** out,
                                       uint32_t& serial, Args&&... args) {
    Object* object = MakeObject<Object>(tag, *this, std::forward<Args>(args)...);
    // Construction and storage are separate steps. An object whose storage failed is not
    // registered yet, so its destroy function is called directly: there are no list links, counts
    // or bindings to undo. Its record does not hold the backend either, which leaves that release
    // to the branch below.
    if (object != nullptr && !object->Allocate()) {
        object->Record().destroy(object->Record());
        object = nullptr;
    }
    if (object == nullptr) {
        // Without this the backend's object would outlive the failed creation with nobody holding
        // its pointer.
        if (backend != nullptr)
            backend->Release();
        *out = nullptr;
        return Result::kOutOfMemory;
    }
    // The backend goes into the record before the object joins the live list, so a listed record
    // is complete.
    ObjectRecord& record = object->Record();
    record.backend = backend;
    Register(record, debugName);
    // Register hands out the serial, so it can be read only now. On failure the caller's value
    // stays as it was, which is 0 in the creation calls here.
    serial = record.serial;
    *out = object;
    return Result::kOk;
}

// The reason goes through "%s", so a percent sign in it is not read as a format. The answer is
// Raise's own: kInvalidCall, or kOk if the rule's severity is only a warning.
Result ValidatingDevice::RefuseCreate(CallKind kind, RuleId rule, const char* reason) {
    return Raise(rule, kind, "%s", reason);
}

// The common body of both buffer calls, run after their Enter. It checks the arguments, makes the
// backend's buffer, wraps it and records the outcome; a failure at any of these steps skips the
// later ones but still reaches the trace.
template <typename Object, typename Interface>
Result ValidatingDevice::CreateBuffer(CallKind kind, ResourceKind resourceKind, uint32_t bytes, uint32_t usage,
                                      Format format, Pool pool, Interface** out, const char* debugName) {
    Result result = Result::kOk;
    // The first broken rule is the only one reported. The missing output comes first, as the later
    // steps write through out. The usage test masks the two permitted bits away, so any other bit
    // left over refuses the call. The format is looked at for index buffers only.
    if (out == nullptr)
        result = RefuseCreate(kind, RuleId::kBadArgument, "no output");
    else if (bytes == 0 || bytes > kMaxResourceBytes)
        result = RefuseCreate(kind, RuleId::kCreateShape, "a buffer holds 1 to 2^31 bytes");
    else if (usage & ~(kUsageDynamic | kUsageWriteOnly))
        result = RefuseCreate(kind, RuleId::kCreateShape, "buffers take dynamic and write-only usage only");
    else if (!IsPool(pool))
        result = RefuseCreate(kind, RuleId::kCreateShape, "not a pool");
    else if ((usage & kUsageDynamic) && pool == Pool::kManaged)
        result = RefuseCreate(kind, RuleId::kCreateShape, "dynamic resources are not managed");
    else if (resourceKind == ResourceKind::kIndexBuffer && format != Format::kIndex16 && format != Format::kIndex32)
        result = RefuseCreate(kind, RuleId::kCreateShape, "indices are 16 or 32 bits");
    // Stays null when the layer runs without a backend; the wrapper is then made all the same.
    Interface* backend = nullptr;
    if (result == Result::kOk && m_backend) {
        // The choice has to be made at compile time: the two calls take differently typed output
        // pointers, so the branch for the other interface would not compile.
        if constexpr (std::is_same_v<Interface, VertexBuffer>)
            result = m_backend->CreateVertexBuffer(bytes, usage, pool, &backend, debugName);
        else
            result = m_backend->CreateIndexBuffer(bytes, usage, format, pool, &backend, debugName);
    }
    // A trace entry with serial 0 belongs to a creation that made no object.
    uint32_t serial = 0;
    if (result == Result::kOk) {
        // MakeObjectFor writes null to the output when it fails, so the branch below serves only
        // the failures before it.
        result = MakeObjectFor<Object>(kMEMTAG_Mesh, backend, debugName, out, serial, resourceKind, bytes, usage,
                                       format, pool);
    } else if (out != nullptr) {
        *out = nullptr;
    }
    // The vertex buffer call has no format argument, so its trace entry leaves the format out;
    // whoever reads the entries must take the argument layout from the call kind.
    if (resourceKind == ResourceKind::kVertexBuffer)
        m_trace.Record(kind, result, serial, bytes, usage, static_cast<uint32_t>(pool));
    else
        m_trace.Record(kind, result, serial, bytes, usage, static_cast<uint32_t>(format), static_cast<uint32_t>(pool));
    return result;
}

// When Enter answers false the call ends at once, with no backend call and no write to the output.
// The other creation calls begin the same way.
Result ValidatingDevice::CreateVertexBuffer(uint32_t bytes, uint32_t usage, Pool pool, VertexBuffer** out,
                                            const char* debugName) {
    if (!Enter(CallKind::kCreateVertexBuffer))
        return Result::kInvalidCall;
    // kUnknown fills the format that vertex buffers don't have; the shared body checks formats for
    // index buffers alone.
    return CreateBuffer<validating::VertexBufferObject>(CallKind::kCreateVertexBuffer, ResourceKind::kVertexBuffer,
                                                        bytes, usage, Format::kUnknown, pool, out, debugName);
}

Result ValidatingDevice::CreateIndexBuffer(uint32_t bytes, uint32_t usage, Format format, Pool pool, IndexBuffer** out,
                                           const char* debugName) {
    if (!Enter(CallKind::kCreateIndexBuffer))
        return Result::kInvalidCall;
    return CreateBuffer<validating::IndexBufferObject>(CallKind::kCreateIndexBuffer, ResourceKind::kIndexBuffer, bytes,
                                                       usage, format, pool, out, debugName);
}

// Checks the lists before the backend sees them, so both the backend and the wrapper work from a
// declaration whose elements lie within their strides and have distinct locations.
Result ValidatingDevice::CreateVertexDeclaration(const VertexElement* elements, uint32_t elementCount,
                                                 const uint32_t* streamStrides, uint32_t streamCount,
                                                 VertexDeclaration** out, const char* debugName) {
    constexpr CallKind kKind = CallKind::kCreateVertexDeclaration;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    Result result = Result::kOk;
    // Holds the formatted reasons; DeclarationProblem may answer a pointer into it, so it must
    // outlive the RefuseCreate call.
    char text[160];
    // A null list is accepted here if its count is 0, and the declaration rules then decide. No
    // elements is refused outright, and with no streams even an element on stream 0 fails, since 0
    // >= 0.
    if (out == nullptr || (elements == nullptr && elementCount != 0) || (streamStrides == nullptr && streamCount != 0))
        result = RefuseCreate(kKind, RuleId::kBadArgument, "a null list or output");
    else if (const char* problem =
                 DeclarationProblem(elements, elementCount, streamStrides, streamCount, text, sizeof text))
        result = RefuseCreate(kKind, RuleId::kDeclaration, problem);
    VertexDeclaration* backend = nullptr;
    if (result == Result::kOk && m_backend)
        result =
            m_backend->CreateVertexDeclaration(elements, elementCount, streamStrides, streamCount, &backend, debugName);
    uint32_t serial = 0;
    if (result == Result::kOk) {
        // The object gets the same lists the backend was given, so the two describe one layout.
        result = MakeObjectFor<validating::DeclarationObject>(kMEMTAG_Mesh, backend, debugName, out, serial, elements,
                                                              elementCount, streamStrides, streamCount);
    } else if (out != nullptr) {
        *out = nullptr;
    }
    m_trace.Record(kKind, result, serial, elementCount, streamCount);
    return result;
}

// The common body of the three texture calls, run after their Enter. Callers with no depth of
// their own pass 1, and cubes pass their edge as both width and height, so one shape check serves
// all kinds.
template <typename Object, typename Interface>
Result ValidatingDevice::CreateTextureObject(CallKind kind, ResourceKind resourceKind, uint32_t width, uint32_t height,
                                             uint32_t depth, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                             Interface** out, const char* debugName) {
    Result result = Result::kOk;
    // Filled by CheckTextureShape, and read only once the checks have passed.
    TextureShape shape;
    if (out == nullptr)
        result = RefuseCreate(kind, RuleId::kBadArgument, "no output");
    else if (const char* problem = CheckResourceFormat(m_adapter, resourceKind, usage, format, pool))
        result = RefuseCreate(kind, RuleId::kCreateShape, problem);
    else if (const char* problem = CheckTextureShape(resourceKind, format, width, height, depth, levels, shape))
        result = RefuseCreate(kind, RuleId::kCreateShape, problem);
    Resource* backend = nullptr;
    // The backend and the trace get the level count as the caller gave it, while the wrapper gets
    // the count and total bytes from the checked shape.
    if (result == Result::kOk && m_backend)
        result = CreateOnBackend(*m_backend, resourceKind, width, height, depth, levels, usage, format, pool, debugName,
                                 &backend);
    uint32_t serial = 0;
    if (result == Result::kOk) {
        // Render targets are accounted under their own memory tag. The mask looks at that one bit,
        // so other usage bits set beside it don't change the tag.
        const MemTag tag = (usage & kUsageRenderTarget) ? kMEMTAG_RenderTarget : kMEMTAG_Texture;
        // Keeps the wrapper's depth at 1 for flat and cube textures whatever the depth argument
        // holds.
        const uint32_t volumeDepth = resourceKind == ResourceKind::kVolumeTexture ? depth : 1;
        result = MakeObjectFor<Object>(tag, backend, debugName, out, serial, format, usage, pool, width, height,
                                       volumeDepth, shape.levels, shape.totalBytes);
    } else if (out != nullptr) {
        *out = nullptr;
    }
    const auto u = usage;
    const auto f = static_cast<uint32_t>(format);
    const auto p = static_cast<uint32_t>(pool);
    // The argument layout differs by kind: a cube's edge is recorded once and only volumes record
    // a depth. A 256 cube gives 256, levels, usage, format, pool.
    if (resourceKind == ResourceKind::kTexture)
        m_trace.Record(kind, result, serial, width, height, levels, u, f, p);
    else if (resourceKind == ResourceKind::kCubeTexture)
        m_trace.Record(kind, result, serial, width, levels, u, f, p);
    else
        m_trace.Record(kind, result, serial, width, height, depth, levels, u, f, p);
    return result;
}

Result ValidatingDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                       Pool pool, Texture** out, const char* debugName) {
    if (!Enter(CallKind::kCreateTexture))
        return Result::kInvalidCall;
    return CreateTextureObject<validating::Texture2DObject>(CallKind::kCreateTexture, ResourceKind::kTexture, width,
                                                            height, 1, levels, usage, format, pool, out, debugName);
}

Result ValidatingDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                           CubeTexture** out, const char* debugName) {
    if (!Enter(CallKind::kCreateCubeTexture))
        return Result::kInvalidCall;
    // The edge stands for both sides, so a cube with edge 128 is checked and wrapped as 128 by 128
    // by 1.
    return CreateTextureObject<validating::CubeTextureObject>(CallKind::kCreateCubeTexture, ResourceKind::kCubeTexture,
                                                              edge, edge, 1, levels, usage, format, pool, out,
                                                              debugName);
}

Result ValidatingDevice::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                             uint32_t usage, Format format, Pool pool, VolumeTexture** out,
                                             const char* debugName) {
    if (!Enter(CallKind::kCreateVolumeTexture))
        return Result::kInvalidCall;
    // The only texture call whose depth comes from the caller.
    return CreateTextureObject<validating::VolumeTextureObject>(CallKind::kCreateVolumeTexture,
                                                                ResourceKind::kVolumeTexture, width, height, depth,
                                                                levels, usage, format, pool, out, debugName);
}

Result ValidatingDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t samples,
                                                   Surface** out, const char* debugName) {
    constexpr CallKind kKind = CallKind::kCreateDepthStencilSurface;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    // Zero is taken as one sample. Doing this before the checks means the backend, the wrapper and
    // the trace all see 1.
    if (samples == 0)
        samples = 1;
    Result result = Result::kOk;
    // The call has no usage or pool argument, so the format is checked as a depth-stencil surface
    // in the default pool. The sample test lists its values, which refuses 3 as well as 16.
    if (out == nullptr)
        result = RefuseCreate(kKind, RuleId::kBadArgument, "no output");
    else if (const char* problem =
                 CheckResourceFormat(m_adapter, ResourceKind::kSurface, kUsageDepthStencil, format, Pool::kDefault))
        result = RefuseCreate(kKind, RuleId::kCreateShape, problem);
    else if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        result = RefuseCreate(kKind, RuleId::kCreateShape, "a side is 0 or above 16384");
    else if (samples != 1 && samples != 2 && samples != 4 && samples != 8)
        result = RefuseCreate(kKind, RuleId::kCreateShape, "1, 2, 4 or 8 samples");
    Surface* backend = nullptr;
    if (result == Result::kOk && m_backend)
        result = m_backend->CreateDepthStencilSurface(width, height, format, samples, &backend, debugName);
    uint32_t serial = 0;
    if (result == Result::kOk) {
        // The wrapper's usage is fixed to depth-stencil, matching what the format check was asked.
        result = MakeObjectFor<validating::SurfaceObject>(kMEMTAG_RenderTarget, backend, debugName, out, serial, format,
                                                          kUsageDepthStencil, width, height, samples);
    } else if (out != nullptr) {
        *out = nullptr;
    }
    m_trace.Record(kKind, result, serial, width, height, static_cast<uint32_t>(format), samples);
    return result;
}

// Serves both shader calls; kind and stage must name the same sort of shader, since kind labels
// the reports and stage picks the backend call. Enter is called here and not in the two public
// methods, so each call passes it once.
Result ValidatingDevice::CreateShader(CallKind kind, ShaderStage stage, const void* blob, uint32_t bytes, Shader** out,
                                      const char* debugName) {
    if (!Enter(kind))
        return Result::kInvalidCall;
    Result result = Result::kOk;
    // ParseShaderBlob fills it; the stage is compared only after the blob has parsed.
    ShaderBlobView view;
    if (out == nullptr)
        result = RefuseCreate(kind, RuleId::kBadArgument, "no output");
    else if (const char* problem = ParseShaderBlob(blob, bytes, view))
        result = RefuseCreate(kind, RuleId::kShaderBlob, problem);
    else if (view.stage != stage)
        result = RefuseCreate(kind, RuleId::kShaderBlob,
                              stage == ShaderStage::kVertex ? "a pixel program given as a vertex shader"
                                                            : "a vertex program given as a pixel shader");
    Shader* backend = nullptr;
    // The backend receives the whole blob with its framing, not just the program inside it.
    if (result == Result::kOk && m_backend)
        result = stage == ShaderStage::kVertex ? m_backend->CreateVertexShader(blob, bytes, &backend, debugName)
                                               : m_backend->CreatePixelShader(blob, bytes, &backend, debugName);
    uint32_t serial = 0;
    if (result == Result::kOk) {
        result = MakeObjectFor<validating::ShaderObject>(kMEMTAG_Shader, backend, debugName, out, serial, stage, blob,
                                                         bytes);
    } else if (out != nullptr) {
        *out = nullptr;
    }
    // Only the blob's size is recorded, not its contents.
    m_trace.Record(kind, result, serial, bytes);
    return result;
}

// Binds the vertex stage to its call kind, so a blob framed for the pixel stage is refused.
Result ValidatingDevice::CreateVertexShader(const void* blob, uint32_t bytes, Shader** out, const char* debugName) {
    return CreateShader(CallKind::kCreateVertexShader, ShaderStage::kVertex, blob, bytes, out, debugName);
}

Result ValidatingDevice::CreatePixelShader(const void* blob, uint32_t bytes, Shader** out, const char* debugName) {
    return CreateShader(CallKind::kCreatePixelShader, ShaderStage::kPixel, blob, bytes, out, debugName);
}

}  // namespace Yx::gfx
