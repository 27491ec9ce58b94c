// The GL device's buffers, vertex declarations, textures and depth-stencil
// surfaces.
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gl_backend.h"

namespace Yx::gfx::gl {

// Creates the device's objects in a fixed sequence: check the arguments, construct the object,
// make its GL storage where it has any, pass it to Track, then write the caller's pointer. Two
// templates hold that sequence for buffers and textures, and the public methods only choose the
// class and kind. Vertex declarations have no storage step here, and depth-stencil surfaces run
// the same sequence on their own. When storage fails, the GL names and the object are deleted
// before Track sees them. Binding for an upload borrows texture unit 0 and marks it dirty, so that
// PrepareSamplers restores the draw's texture there.
void Device::BindForUpload(GLenum target, GLuint name) {
    m_api.ActiveTexture(GL_TEXTURE0);
    m_api.BindTexture(target, name);
    m_textureBindDirty |= 1u;
}

// Creation.

template <typename BufferClass, typename Interface>
Result Device::CreateBufferOf(ResourceKind kind, uint32_t bytes, uint32_t usage, Format format, Pool pool,
                              Interface** out) {
    // Enter comes first, so a refused call leaves the caller's pointer untouched. Past this check
    // the pointer is null until the buffer is complete.
    if (!Enter("CreateBuffer") || out == nullptr || bytes == 0)
        return Result::kInvalidCall;
    *out = nullptr;
    auto* buffer = new BufferClass(*this, kind, bytes, usage, format, pool);
    buffer->core.serial = NextSerial();
    // A failed allocation may already have made a GL name, so the names go before the object does.
    // Nothing is tracked yet, which is why a plain delete is enough.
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
    // Index buffers take just the two index formats, because the indexed draw works out its byte
    // offsets from an index size of 4 or 2.
    if (format != Format::kIndex16 && format != Format::kIndex32)
        return Result::kInvalidCall;
    return CreateBufferOf<GlIndexBuffer>(ResourceKind::kIndexBuffer, bytes, usage, format, pool, out);
}

Result Device::CreateVertexDeclaration(const VertexElement* elements, uint32_t elementCount,
                                       const uint32_t* streamStrides, uint32_t streamCount, VertexDeclaration** out,
                                       const char* debugName) {
    (void)debugName;
    // A null array is accepted as long as its count is zero, so an empty declaration can be made.
    if (!Enter("CreateVertexDeclaration") || out == nullptr || elementCount > kMaxDeclarationElements ||
        streamCount > kMaxStreams || (elementCount != 0 && elements == nullptr) ||
        (streamCount != 0 && streamStrides == nullptr))
        return Result::kInvalidCall;
    // Each element must name a stream below streamCount: with two streams, 0 and 1 pass and 2 is
    // refused. PrepareVertexArray later uses the number as a bit position and an array index
    // without checking it again.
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
    // The checks run as a chain in which the first problem found is kept and the later ones are
    // skipped, so the log gives one reason.
    const char* problem = CheckTextureShape(kind, format, width, height, depth, levels, shape);
    // An internal format of 0 from MapFormat counts as unsupported. The render target flag is part
    // of the question, so the answer can depend on the usage.
    if (problem == nullptr && MapFormat(format, m_caps, (usage & kUsageRenderTarget) != 0).internal == 0)
        problem = "GL cannot make the format on this machine";
    if (problem == nullptr && (width > m_caps.maxTextureSide || height > m_caps.maxTextureSide))
        problem = "a side is above GL's largest texture";
    if (problem != nullptr) {
        Trace::Printf(TT_Render, TL_Error, "gl: texture '%s' refused: %s", debugName != nullptr ? debugName : "",
                      problem);
        return Result::kInvalidCall;
    }
    // The level count comes from the checked shape, not from the caller's argument. Depth is
    // forced to 1 for anything but a volume.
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
    // The sides must lie between 1 and the device's largest texture side, and more than 8 samples
    // are refused before any object exists.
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

}  // namespace Yx::gfx::gl
