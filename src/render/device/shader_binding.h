// ShaderBinding: the record through which a render context's current shader
// program and its inputs reach the device. One constant slot per shader
// variable holds the value (booleans in place, float and integer registers
// in one block sized from the library's parameters, textures by their
// TextureInternal) with change marks the context's setters raise. Commit,
// run right before each draw, sets changed shaders, uploads the constants
// the program uses that changed, moved register or follow a shader change
// (generation stamps, never value compares), binds changed textures with
// their sampler states and unbinds samplers the program does not use.
//
// Construction writes the slot and sampler indices into the library's
// parameter records and binding items; every binding writes the same values.
//
// Ownership: the render context's state cache owns one; the library and the
// device outlive it. Threading: the context's drawing thread, except
// InvalidateAll (any thread), which every binding honours at its next
// Commit.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "render/device/shader_library_format.h"
#include "render/device/shader_var.h"

namespace Yx {

namespace gfx {
class BaseTexture;
class Device;
class Shader;
}  // namespace gfx

class ShaderLibrary;
class TextureInternal;
struct ShaderProgram;

struct ShaderSlot {
    const char* name = nullptr;
    uint8_t kind = uint8_t(ShaderParameterKind::kUnknown);  // of the library parameter of that name
    uint8_t registerCount = 0;
    uint8_t lastVertexRegister = 0xFF;
    uint8_t lastPixelRegister = 0xFF;  // or sampler
    uint16_t vertexMark = 0;           // nonzero: changed since the last upload
    uint16_t pixelMark = 0;
    uint32_t vertexStamp = 0xFFFFFFFFu;  // generation at the last upload
    uint32_t pixelStamp = 0xFFFFFFFFu;
    uint32_t boolValue = 0;                    // kind 0
    // Kinds 1 and 3: registerCount x 16 bytes of float or integer words,
    // copied in and out with memcpy only (never read through a typed pointer).
    uint8_t* registers = nullptr;
    const TextureInternal* texture = nullptr;  // kind 2
};

struct ShaderSamplerBinding {
    bool valid = false;  // the other fields describe the device
    const ShaderSamplerRecord* state = nullptr;
    gfx::BaseTexture* deviceTexture = nullptr;
    const TextureInternal* texture = nullptr;
};

class ShaderBinding {
public:
    // device may be null (nothing is sent).
    ShaderBinding(ShaderLibrary& library, gfx::Device* device);
    ~ShaderBinding();
    ShaderBinding(const ShaderBinding&) = delete;
    ShaderBinding& operator=(const ShaderBinding&) = delete;

    // Makes program current (null: none); a different program must have its
    // shaders set again.
    void SetProgram(const ShaderProgram* program) {
        if (program != m_program) {
            m_program = program;
            m_committed = false;
        }
    }
    const ShaderProgram* Program() const { return m_program; }
    ShaderLibrary& Library() const { return m_library; }

    void Commit();
    // Forgets what the device holds: the next Commit sets both shaders,
    // uploads every constant and binds every sampler of its program.
    void Invalidate();
    // Every texture slot emptied and all 16 samplers unbound on the device.
    void ResetTextures();
    // Drops texture from every slot and sampler that holds it.
    void UnbindTexture(const TextureInternal* texture);

    ShaderSlot& Slot(uint32_t index) { return m_slots[index]; }
    const ShaderSlot& Slot(uint32_t index) const { return m_slots[index]; }
    const ShaderSamplerBinding& Sampler(uint32_t index) const { return m_samplers[index]; }
    uint32_t BoundSamplerMask() const { return m_boundSamplers; }
    size_t ConstantBytes() const { return m_constantBytes; }

    // The most anisotropy any sampler gets [1, 16] (2 at creation; the shadow
    // pass lowers it to 1 for its draws).
    void SetAnisotropyLimit(uint8_t limit) { m_anisotropyLimit = limit; }
    uint8_t AnisotropyLimit() const { return m_anisotropyLimit; }
    // Whether sRGB textures under sRGB sampler records read linearised.
    void SetSrgbRead(bool enable) { m_srgbRead = enable; }

    // After code outside the engine drove the device (screen text, the user
    // interface's kit): every binding invalidates itself at its next Commit.
    static void InvalidateAll() { Invalidations().fetch_add(1, std::memory_order_relaxed); }
    static uint64_t InvalidationCount() { return Invalidations().load(std::memory_order_relaxed); }

private:
    static std::atomic<uint64_t>& Invalidations() {
        static std::atomic<uint64_t> s_count{0};
        return s_count;
    }
    void BindSampler(uint32_t sampler, uint32_t stateIndex, const TextureInternal* texture);
    void UnbindSampler(uint32_t sampler);

    ShaderLibrary& m_library;
    gfx::Device* m_device;
    const ShaderProgram* m_program = nullptr;
    bool m_committed = false;
    bool m_shadersKnown = false;  // applied shaders below are what the device holds
    gfx::Shader* m_appliedVertex = nullptr;
    gfx::Shader* m_appliedPixel = nullptr;
    ShaderSlot m_slots[kShaderVarCount];
    uint32_t m_pixelGeneration = 1;
    uint32_t m_vertexGeneration = 1;
    uint8_t* m_constants = nullptr;
    size_t m_constantBytes = 0;
    ShaderSamplerBinding m_samplers[kShaderSamplerCount];
    uint32_t m_boundSamplers = 0;
    uint8_t m_anisotropyLimit = 2;
    bool m_srgbRead = true;
    uint64_t m_seenInvalidations;
};

}  // namespace Yx
