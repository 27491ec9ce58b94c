/*
 * Turns a sprite program choice into GLSL text and frames it as a shader blob. The templates are
 * printf formats: names, array sizes, attribute locations and the sampler prefix come from the
 * constants and the location function the blob convention shares, so the text can't drift from
 * them. WriteSpriteProgram fills one template on the stack, rejects text that did not fit and
 * hands the rest to WriteShaderBlob with the matching stage.
 */
#include "platform/gfx/sprite_programs.h"

#include <cstdio>

#include "platform/gfx/shader_blob.h"

namespace Yx::gfx {
namespace {

// Positions are pixels with pixel centres at whole coordinates, so the
// half-pixel shift puts texel centres on pixel centres; y grows downwards.
constexpr char kSpriteVertexText[] =
    "#version 330 core\n"
    "layout(std140) uniform %s {\n"
    "    vec4 %s[%u];\n"
    "    ivec4 %s[%u];\n"
    "    ivec4 %s[%u];\n"
    "};\n"
    "layout(location = %d) in vec2 yx_position;\n"
    "layout(location = %d) in vec4 yx_colour;\n"
    "layout(location = %d) in vec2 yx_texCoord;\n"
    "out vec4 v_colour;\n"
    "out vec2 v_texCoord;\n"
    "void main() {\n"
    "    vec2 p = (yx_position - 0.5) / %s[0].xy;\n"
    "    gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);\n"
    "    v_colour = yx_colour;\n"
    "    v_texCoord = yx_texCoord;\n"
    "}\n";

// The prefix is filled in twice and must be the same both times, as the declaration and the lookup
// name one sampler; the last argument is the whole colour expression.
constexpr char kSpritePixelText[] =
    "#version 330 core\n"
    "uniform sampler2D %s0;\n"
    "in vec4 v_colour;\n"
    "in vec2 v_texCoord;\n"
    "out vec4 yx_fragColour;\n"
    "void main() {\n"
    "    vec4 texel = texture(%s0, v_texCoord);\n"
    "    yx_fragColour = %s;\n"
    "}\n";

}  // namespace

bool WriteSpriteProgram(SpriteProgram program, Array<uint8_t>& blob) {
    char text[1536];
    int length = 0;
    if (program == SpriteProgram::kVertex) {
        length = std::snprintf(text, sizeof text, kSpriteVertexText, kVertexRegisterBlock, kVertexFloatArray,
                               kVertexFloatRegisters, kVertexIntArray, kIntRegisters, kVertexBoolArray, kBoolRegisters,
                               VertexAttributeLocation(DeclUsage::kPosition, 0),
                               VertexAttributeLocation(DeclUsage::kColour, 0),
                               VertexAttributeLocation(DeclUsage::kTexCoord, 0), kVertexFloatArray);
    } else {
        // Only the alpha variant keeps the vertex colour's rgb untouched; a texel of (0, 0, 0,
        // 0.5) then halves the alpha and leaves the colour.
        const char* result =
            program == SpriteProgram::kAlphaPixel ? "vec4(v_colour.rgb, v_colour.a * texel.a)" : "v_colour * texel";
        length = std::snprintf(text, sizeof text, kSpritePixelText, kSamplerPrefix, kSamplerPrefix, result);
    }
    // snprintf answers the length the full text would have had, so 1536 or more means it was cut
    // short.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text)
        return false;
    const ShaderStage stage = program == SpriteProgram::kVertex ? ShaderStage::kVertex : ShaderStage::kPixel;
    return WriteShaderBlob(stage, text, static_cast<uint32_t>(length), blob);
}

}  // namespace Yx::gfx
