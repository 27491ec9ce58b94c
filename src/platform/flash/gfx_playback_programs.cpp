/*
 * Prints the GLSL 3.30 source of the playback programs and frames it as shader blobs. One vertex
 * template and one pixel template serve all the variants: snprintf fills in the #define switches,
 * the register block names and sizes and the attribute locations, and the preprocessor then drops
 * the branches a variant does not use. The two templates must agree on the names v_colour,
 * v_factor, v_tex0 and v_tex1, because any vertex program may be paired with any pixel program
 * that reads them.
 */
#include "platform/flash/gfx_playback_programs.h"

#include <cstdio>

#include "platform/gfx/shader_blob.h"

namespace Yx::flashkit {
namespace {

// Inputs a layout lacks take constants: white, no factor, and texture
// coordinates from the first texture matrix.
constexpr char kPlaybackVertexText[] =
    "#version 330 core\n"
    "#define HAS_COLOUR %d\n"
    "#define HAS_FACTOR %d\n"
    "#define HAS_UV %d\n"
    "layout(std140) uniform %s { vec4 %s[%u]; ivec4 %s[%u]; ivec4 %s[%u]; };\n"
    "#define F %s\n"
    "layout(location = %d) in vec2 a_position;\n"
    "#if HAS_COLOUR\n"
    "layout(location = %d) in vec4 a_colour;\n"
    "#endif\n"
    "#if HAS_FACTOR\n"
    "layout(location = %d) in vec4 a_factor;\n"
    "#endif\n"
    "#if HAS_UV\n"
    "layout(location = %d) in vec2 a_texCoord;\n"
    "#endif\n"
    "out vec4 v_colour;\n"
    "out vec4 v_factor;\n"
    "out vec2 v_tex0;\n"
    "out vec2 v_tex1;\n"
    "void main() {\n"
    "    vec3 p = vec3(a_position, 1.0);\n"
    "    gl_Position = vec4(dot(F[0].xyz, p), dot(F[1].xyz, p), 0.0, 1.0);\n"
    "#if HAS_UV\n"
    "    v_tex0 = a_texCoord;\n"
    "#else\n"
    "    v_tex0 = vec2(dot(F[2].xyz, p), dot(F[3].xyz, p));\n"
    "#endif\n"
    "    v_tex1 = vec2(dot(F[4].xyz, p), dot(F[5].xyz, p));\n"
    "#if HAS_COLOUR\n"
    "    v_colour = a_colour;\n"
    "#else\n"
    "    v_colour = vec4(1.0);\n"
    "#endif\n"
    "#if HAS_FACTOR\n"
    "    v_factor = a_factor;\n"
    "#else\n"
    "    v_factor = vec4(0.0);\n"
    "#endif\n"
    "}\n";

constexpr char kPlaybackPixelText[] =
    "#version 330 core\n"
    "#define MODE %d\n"
    "layout(std140) uniform %s { vec4 %s[%u]; ivec4 %s[%u]; ivec4 %s[%u]; };\n"
    "#define F %s\n"
    "#define B %s\n"
    "uniform sampler2D %s0;\n"
    "uniform sampler2D %s1;\n"
    "in vec4 v_colour;\n"
    "in vec4 v_factor;\n"
    "in vec2 v_tex0;\n"
    "in vec2 v_tex1;\n"
    "out vec4 yx_fragColour;\n"
    "vec4 Texel0() { vec4 t = texture(%s0, v_tex0); return B[0].x != 0 ? vec4(1.0, 1.0, 1.0, t.a) : t; }\n"
    "vec4 Texel1() { vec4 t = texture(%s1, v_tex1); return B[1].x != 0 ? vec4(1.0, 1.0, 1.0, t.a) : t; }\n"
    "void main() {\n"
    "    vec4 c;\n"
    "#if MODE == 0\n"
    "    c = F[2];\n"
    "#elif MODE == 1\n"
    "    c = v_colour;\n"
    "#elif MODE == 2\n"
    "    c = Texel0();\n"
    "#elif MODE == 3\n"
    "    c = v_colour * Texel0();\n"
    "#elif MODE == 4\n"
    "    c = mix(v_colour, Texel0(), v_factor.a);\n"
    "#elif MODE == 5\n"
    "    c = mix(Texel0(), Texel1(), v_factor.a);\n"
    "#else\n"
    "    c = mix(Texel0(), Texel1(), v_factor.a) * v_colour;\n"
    "#endif\n"
    "    yx_fragColour = clamp(c * F[0] + F[1], 0.0, 1.0);\n"
    "}\n";

// snprintf returns the length the whole text would have had, so a length at or above capacity
// means the text was cut, and a negative one that printing failed. The length passed on leaves out
// the closing zero.
bool Frame(gfx::ShaderStage stage, const char* text, int length, size_t capacity, Array<uint8_t>& blob) {
    if (length <= 0 || size_t(length) >= capacity)
        return false;
    return gfx::WriteShaderBlob(stage, text, uint32_t(length), blob);
}

}  // namespace

// The arguments follow the order of the template's placeholders. The float array's name is passed
// twice, for its declaration and for the F macro, and the locations of absent inputs are passed
// too, because snprintf consumes placeholders inside disabled #if parts as well.
bool WritePlaybackVertexProgram(PlaybackLayout layout, Array<uint8_t>& blob) {
    using gfx::DeclUsage;
    // kXY16i and kXY32f carry a position alone, so all three switches are 0 for them.
    const bool colour = layout == PlaybackLayout::kXY32fCuvC || layout == PlaybackLayout::kXY32fColor ||
                        layout == PlaybackLayout::kBitmap;
    const bool factor = layout == PlaybackLayout::kXY32fCuvC;
    const bool uv = layout == PlaybackLayout::kBitmap;
    char text[2048];
    const int length = std::snprintf(
        text, sizeof text, kPlaybackVertexText, colour ? 1 : 0, factor ? 1 : 0, uv ? 1 : 0, gfx::kVertexRegisterBlock,
        gfx::kVertexFloatArray, gfx::kVertexFloatRegisters, gfx::kVertexIntArray, gfx::kIntRegisters,
        gfx::kVertexBoolArray, gfx::kBoolRegisters, gfx::kVertexFloatArray,
        gfx::VertexAttributeLocation(DeclUsage::kPosition, 0), gfx::VertexAttributeLocation(DeclUsage::kColour, 0),
        gfx::VertexAttributeLocation(DeclUsage::kColour, 1), gfx::VertexAttributeLocation(DeclUsage::kTexCoord, 0));
    return Frame(gfx::ShaderStage::kVertex, text, length, sizeof text, blob);
}

bool WritePlaybackPixelProgram(PlaybackPixel program, Array<uint8_t>& blob) {
    char text[2048];
    // The sampler prefix is printed four times: for the two declarations and for the two reads.
    // The template itself appends 0 or 1.
    const int length = std::snprintf(text, sizeof text, kPlaybackPixelText, int(program), gfx::kPixelRegisterBlock,
                                     gfx::kPixelFloatArray, gfx::kPixelFloatRegisters, gfx::kPixelIntArray,
                                     gfx::kIntRegisters, gfx::kPixelBoolArray, gfx::kBoolRegisters,
                                     gfx::kPixelFloatArray, gfx::kPixelBoolArray,
                                     gfx::kSamplerPrefix, gfx::kSamplerPrefix, gfx::kSamplerPrefix,
                                     gfx::kSamplerPrefix);
    return Frame(gfx::ShaderStage::kPixel, text, length, sizeof text, blob);
}

}  // namespace Yx::flashkit
