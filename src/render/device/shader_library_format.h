// The compiled shader library file (".fxo"), the engine's own format:
// little-endian; a 52-byte header, then a data part of D bytes holding, in
// order and without gaps, S sampler records, P parameter records, T program
// records, the items of binding lists A (vertex constants), B (pixel
// constants) and C (samplers), and the shader code. Code offsets count from
// the start of the code; at each lies a shader blob (platform/gfx/shader_blob.h).
//
// The records below are read in place from the loaded data part, so their
// layout is the file's byte for byte (checked at compile time).
#pragma once
#include <bit>
#include <cstdint>

namespace Yx {

static_assert(std::endian::native == std::endian::little, "shader library records are read in place");

inline constexpr char kShaderLibraryMagic[4] = {'b', 's', 'x', 'y'};
inline constexpr uint32_t kShaderLibraryVersion = 2;
inline constexpr uint32_t kShaderLibraryHeaderBytes = 52;
inline constexpr uint32_t kNoShaderCode = 0xFFFFFFFFu;
inline constexpr uint32_t kRenderStateBlockWords = 35;
// Samplers a program binds (list C numbers below this).
inline constexpr uint32_t kShaderSamplerCount = 16;

// Header offsets.
inline constexpr uint32_t kShaderHeaderMagic = 0;
inline constexpr uint32_t kShaderHeaderVersion = 4;
inline constexpr uint32_t kShaderHeaderPrograms = 8;
inline constexpr uint32_t kShaderHeaderSamplers = 12;
inline constexpr uint32_t kShaderHeaderParameters = 16;
inline constexpr uint32_t kShaderHeaderListA = 20;
inline constexpr uint32_t kShaderHeaderListB = 24;
inline constexpr uint32_t kShaderHeaderListC = 28;
inline constexpr uint32_t kShaderHeaderDataBytes = 40;

// Parameter kinds.
enum class ShaderParameterKind : uint8_t { kBool = 0, kFloat = 1, kTexture = 2, kInt = 3, kUnknown = 5 };

// The 35 words of fixed-function state a program carries.
struct RenderStateBlock {
    uint32_t words[kRenderStateBlockWords];

    // Writes the default block's words (device_state_cache.h).
    void SetDefaults();
};
static_assert(sizeof(RenderStateBlock) == 4 * kRenderStateBlockWords);

struct ShaderSamplerRecord {
    char name[256];
    // Address U, V, W, border colour, mag, min and mip filter: the device's
    // raw values.
    uint32_t states[7];
    uint8_t unread0[2];
    uint8_t maxAnisotropy;
    uint8_t unread1;
    uint8_t srgb;
    uint8_t unread2[3];
};
static_assert(sizeof(ShaderSamplerRecord) == 292);

struct ShaderParameterRecord {
    char name[256];
    uint8_t kind;           // ShaderParameterKind
    uint8_t registerCount;  // four-component registers
    uint8_t unread[2];
    uint16_t slot;    // the shader variable's slot, 0xFFFF for none (written at load)
    int16_t sampler;  // library sampler of a texture parameter, -1 for none
};
static_assert(sizeof(ShaderParameterRecord) == 264);

struct ShaderProgramRecord {
    char name[128];
    uint32_t vertexCode;  // offset into the code, kNoShaderCode for none
    uint32_t unread0;
    uint32_t pixelCode;
    uint32_t unread1;
    RenderStateBlock stateBlock;
    uint32_t firstA;
    uint32_t firstB;
    uint16_t samplerMask;  // bit i: the program samples sampler i
    uint16_t firstC;
    uint8_t countA;
    uint8_t countB;
    uint8_t countC;
    uint8_t unread2[5];
};
static_assert(sizeof(ShaderProgramRecord) == 304);

// One binding: the parameter (the file's index, rewritten at load to the
// library's), the register (list C: the sampler), and the slot and sampler
// record the program binding fills in.
struct ShaderBindingItem {
    uint16_t parameter;
    uint16_t reg;
    uint16_t slot;
    uint16_t sampler;
};
static_assert(sizeof(ShaderBindingItem) == 8);

// An item the loader refused keeps this parameter and slot; nothing binds it.
inline constexpr uint16_t kDroppedBindingItem = 0xFFFF;

}  // namespace Yx
