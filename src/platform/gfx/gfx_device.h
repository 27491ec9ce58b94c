// The graphics device: one abstract interface whose calls are the ones the
// renderer makes, so that each step of a draw, a reset or a frame maps to one
// call. The validating device (validating_device.h) implements it alone or in
// front of a backend that draws.
//
// Ownership: the creator owns the device and destroys it after every thread
// has stopped using it. Threading: one thread owns the device (AttachThread
// makes the caller the owner, DetachThread gives it up); every other call
// comes from the owner. Creation attaches the creating thread.
//
// Out-parameters of creation get the object with its first reference, or
// null when the call is refused. debugName (may be null) is kept for traces
// and the report of objects left alive.
#pragma once
#include <cstdint>

#include "platform/gfx/gfx_resource.h"
#include "platform/gfx/gfx_states.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/rgba_image.h"

namespace Yx::gfx {

class Device {
public:
    Device() = default;
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Makes the calling thread the owner (the previous owner, if any, loses
    // the device). With a drawing backend this makes its context current.
    virtual Result AttachThread() = 0;
    // The owner gives the device up; afterwards no thread owns it.
    virtual Result DetachThread() = 0;

    // Creation. Sizes are bytes; levels 0 asks for the full chain.
    virtual Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, Pool pool, VertexBuffer** out,
                                      const char* debugName = nullptr) = 0;
    // format: kIndex16 or kIndex32.
    virtual Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, Format format, Pool pool, IndexBuffer** out,
                                     const char* debugName = nullptr) = 0;
    // streamStrides[i] is the vertex stride of stream i; every element must
    // fit inside its stream's stride.
    virtual Result CreateVertexDeclaration(const VertexElement* elements, uint32_t elementCount,
                                           const uint32_t* streamStrides, uint32_t streamCount, VertexDeclaration** out,
                                           const char* debugName = nullptr) = 0;
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, Texture** out, const char* debugName = nullptr) = 0;
    virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                     CubeTexture** out, const char* debugName = nullptr) = 0;
    virtual Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                       Format format, Pool pool, VolumeTexture** out,
                                       const char* debugName = nullptr) = 0;
    // samples: 1 (0 counts as 1), 2, 4 or 8.
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t samples,
                                             Surface** out, const char* debugName = nullptr) = 0;
    // blob: the framing of shader_blob.h.
    virtual Result CreateVertexShader(const void* blob, uint32_t bytes, Shader** out,
                                      const char* debugName = nullptr) = 0;
    virtual Result CreatePixelShader(const void* blob, uint32_t bytes, Shader** out,
                                     const char* debugName = nullptr) = 0;

    // Targets. The back buffer comes with a reference added.
    virtual Result GetBackBuffer(Surface** out) = 0;
    // index 0-3; null unbinds targets 1-3 and is refused for target 0.
    // Setting target 0 sets the viewport and scissor to its whole size.
    virtual Result SetRenderTarget(uint32_t index, Surface* surface) = 0;
    virtual Result SetDepthStencilSurface(Surface* surface) = 0;
    // Must lie within colour target 0.
    virtual Result SetViewport(const Viewport& viewport) = 0;
    // Recorded only: no scissor test is ever enabled, so draws and clears
    // ignore it.
    virtual Result SetScissorRect(const Rect& rect) = 0;
    // kClear* bits; covers the viewport of every bound colour target and of
    // the depth surface. colour is alpha, red, green, blue from the high byte.
    virtual Result Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) = 0;
    // Copies the whole source into the whole destination (a texture level or
    // cube face as a surface), scaling when the sizes differ.
    virtual Result StretchRect(Surface* source, Surface* destination, TextureFilter filter) = 0;

    // State.
    virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
    // sampler 0-15 or 257-260; null unbinds.
    virtual Result SetTexture(uint32_t sampler, BaseTexture* texture) = 0;
    virtual Result SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) = 0;
    virtual Result SetVertexShader(Shader* shader) = 0;
    virtual Result SetPixelShader(Shader* shader) = 0;
    // Register files: count registers from firstRegister; a float register is
    // four floats, an integer register four integers, a boolean register one
    // integer (0 or not). Float and integer registers are copied as bytes,
    // never read through a typed pointer, so data may be any storage that
    // holds the words (a binding's byte array of registers).
    virtual Result SetVertexShaderConstantF(uint32_t firstRegister, const void* data, uint32_t count) = 0;
    virtual Result SetVertexShaderConstantI(uint32_t firstRegister, const void* data, uint32_t count) = 0;
    virtual Result SetVertexShaderConstantB(uint32_t firstRegister, const int32_t* data, uint32_t count) = 0;
    virtual Result SetPixelShaderConstantF(uint32_t firstRegister, const void* data, uint32_t count) = 0;
    virtual Result SetPixelShaderConstantI(uint32_t firstRegister, const void* data, uint32_t count) = 0;
    virtual Result SetPixelShaderConstantB(uint32_t firstRegister, const int32_t* data, uint32_t count) = 0;

    // Geometry.
    virtual Result SetVertexDeclaration(VertexDeclaration* declaration) = 0;
    // offset and stride in bytes.
    virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    // kStreamIndexedData | instances, kStreamInstanceData | 1, or 1.
    virtual Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) = 0;
    virtual Result SetIndices(IndexBuffer* indices) = 0;
    // Index i of the draw reads vertex baseVertex + index[startIndex + i];
    // every index lies in [minIndex, minIndex + numVertices).
    virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                        uint32_t startIndex, uint32_t primitiveCount) = 0;
    // Non-indexed: the primitives read the streams' vertices from
    // startVertex on, in order.
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;

    // Frames: draws and clears lie between BeginScene and EndScene, which do
    // not nest.
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    // kDeviceLost when the device is lost.
    virtual Result Present() = 0;
    // Rebuilds the back buffer with new parameters. Every default-pool object
    // must be released first; managed ones keep their contents. Bound state
    // returns to its defaults.
    virtual Result Reset(const PresentParams& params) = 0;
    // kOk, kDeviceLost (wait), or kDeviceNotReset (call Reset).
    virtual Result TestCooperativeLevel() = 0;
    // Switches vertical synchronisation without a reset: kOne or kImmediate.
    virtual Result SetPresentInterval(PresentInterval interval) = 0;
    // A colour surface's pixels, for tests and screenshots.
    virtual Result ReadBack(Surface* surface, RgbaImage* out) = 0;
};

}  // namespace Yx::gfx
