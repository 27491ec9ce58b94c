// Shader programs as devices take them, and the one convention every
// program's text follows so that programs written anywhere (the sprite
// program, the shader prelude) and the backend that compiles them agree.
//
// Framing (all integers little-endian):
//   bytes 0-3   "GLSL"
//   bytes 4-7   stage: 0 vertex, 1 pixel
//   bytes 8-11  n: the byte length of the text
//   bytes 12-   n bytes of GLSL 3.30 text (no terminator needed)
// A blob is exactly 12 + n bytes, and n is at most kMaxShaderTextBytes.
//
// Text convention (GLSL 3.30 core):
// - Registers: one std140 uniform block per stage, named kVertexRegisterBlock
//   or kPixelRegisterBlock and bound to binding point kVertexRegisterBinding
//   or kPixelRegisterBinding, holding in this order
//     vec4  <F>[256 vertex | 224 pixel];   float registers
//     ivec4 <I>[16];                       integer registers
//     ivec4 <B>[16];                       boolean registers in .x (0 or 1)
//   with the member names below. Register r of a file is element r, so the
//   block's bytes are the register files laid end to end (16 bytes each).
// - Samplers: uniforms named kSamplerPrefix followed by the unit number
//   ("yx_Sampler0" ... "yx_Sampler15"); the backend binds each to its unit.
// - Vertex inputs: `layout(location = N) in`, N from VertexAttributeLocation
//   of the element's usage and usage index.
//   Inputs declared as integers (ivec4, uvec4) take the element's bytes
//   unconverted; all others read floats.
// - Positions: clip space with y up and depth 0..1, pixel centres at whole
//   coordinates. The drawing backend wraps `main` (the text's own is renamed
//   by a #define after the #version line) to offset by half a pixel and,
//   where GL lacks clip control, to flip y and remap depth.
// - Clip planes: the vertex program writes gl_ClipDistance[i] for its plane
//   i; the device enables plane i per bit i of CLIPPLANEENABLE.
// - Alpha test: the device applies it to the first `out vec4` of a pixel
//   program, after the program's own main.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

inline constexpr char kShaderBlobMagic[4] = {'G', 'L', 'S', 'L'};
inline constexpr uint32_t kShaderBlobHeaderBytes = 12;
inline constexpr uint32_t kMaxShaderTextBytes = 1u << 20;

inline constexpr const char* kVertexRegisterBlock = "YxVertexRegisters";
inline constexpr const char* kPixelRegisterBlock = "YxPixelRegisters";
inline constexpr uint32_t kVertexRegisterBinding = 0;
inline constexpr uint32_t kPixelRegisterBinding = 1;
inline constexpr const char* kVertexFloatArray = "yx_VertexFloat";
inline constexpr const char* kVertexIntArray = "yx_VertexInt";
inline constexpr const char* kVertexBoolArray = "yx_VertexBool";
inline constexpr const char* kPixelFloatArray = "yx_PixelFloat";
inline constexpr const char* kPixelIntArray = "yx_PixelInt";
inline constexpr const char* kPixelBoolArray = "yx_PixelBool";
inline constexpr const char* kSamplerPrefix = "yx_Sampler";
// Bytes of one register in a block, and the blocks' sizes.
inline constexpr uint32_t kRegisterBytes = 16;
inline constexpr uint32_t kVertexRegisterBlockBytes =
    (kVertexFloatRegisters + kIntRegisters + kBoolRegisters) * kRegisterBytes;
inline constexpr uint32_t kPixelRegisterBlockBytes =
    (kPixelFloatRegisters + kIntRegisters + kBoolRegisters) * kRegisterBytes;

// Vertex attribute locations run 0 to kAttributeLocationCount - 1.
inline constexpr uint32_t kAttributeLocationCount = 16;

// The location of a vertex input, or -1 for a usage and index the table
// lacks. Some pairs share a location (position 1-7 with the attributes
// after position 0, binormal 1-7 with texture coordinates 1-7): no vertex
// layout of the renderer uses two pairs of one location, and a declaration
// that does is refused.
int32_t VertexAttributeLocation(DeclUsage usage, uint32_t usageIndex);

struct ShaderBlobView {
    ShaderStage stage = ShaderStage::kVertex;
    const char* text = nullptr;  // not terminated
    uint32_t length = 0;
};

// Reads a blob's frame. Answers null and fills view, or the reason.
const char* ParseShaderBlob(const void* blob, uint32_t bytes, ShaderBlobView& view);
// Frames text (length bytes) as a blob of stage into out (replacing what it
// held). False when the text is too long.
bool WriteShaderBlob(ShaderStage stage, const char* text, uint32_t length, Array<uint8_t>& out);

}  // namespace Yx::gfx
