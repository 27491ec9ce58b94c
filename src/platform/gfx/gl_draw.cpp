// The GL device's programs, vertex arrays, register files, samplers and
// indexed draws.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/trace.h"
#include "platform/gfx/gl_backend.h"

namespace Yx::gfx::gl {
namespace {

// Logs are cut to this many characters.
constexpr int32_t kMaxLogChars = 600;
// When the cache holds this many arrays, PrepareVertexArray deletes them all and starts again, so
// the next draws rebuild the ones they need.
constexpr uint32_t kMaxVertexArrays = 512;

// The scan below uses this on both sides of a match to tell a whole word from part of a longer
// one.
bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The name of the first "out vec4 NAME" of a pixel program: the colour the
// alpha test reads. Empty when there is none.
void FindColourOutput(const char* text, uint32_t length, char* name, size_t size) {
    // The name is empty from the start, so a scan that finds nothing needs no further work. The
    // size must be at least 1.
    name[0] = 0;
    static constexpr char kPattern[] = "out";
    // Stopping three short of the end keeps text[i + 3] readable for the whole-word test.
    for (uint32_t i = 0; i + 3 < length; ++i) {
        // The neighbours on both sides must not be identifier characters. In "layout(location = 0)
        // out vec4 c;" the "out" inside "layout" is rejected because a 'y' stands before it, and
        // the later one matches.
        if (std::memcmp(text + i, kPattern, 3) != 0 || (i > 0 && IsIdentifierChar(text[i - 1])) ||
            IsIdentifierChar(text[i + 3]))
            continue;
        uint32_t j = i + 3;
        while (j < length && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r'))
            ++j;
        // The length test comes before the compare, so a text that ends early is never read past
        // its end. The last test turns away longer words that merely begin with "vec4".
        if (j + 4 > length || std::memcmp(text + j, "vec4", 4) != 0 || (j + 4 < length && IsIdentifierChar(text[j + 4])))
            continue;
        j += 4;
        while (j < length && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r'))
            ++j;
        size_t n = 0;
        // One place is kept for the terminator, so at most size - 1 characters are copied.
        while (j < length && IsIdentifierChar(text[j]) && n + 1 < size)
            name[n++] = text[j++];
        name[n] = 0;
        // With no name after the type, the search goes on from the next character.
        if (n != 0)
            return;
    }
}

// Searches by length, so the text needs no terminator.
bool FindText(const char* text, uint32_t length, std::string_view word) {
    return std::string_view(text, length).find(word) != std::string_view::npos;
}

// Triangle lists have no case of their own and come out of the default.
GLenum PrimitiveMode(PrimitiveType type) {
    switch (type) {
        case PrimitiveType::kLineList:
            return GL_LINES;
        case PrimitiveType::kLineStrip:
            return GL_LINE_STRIP;
        case PrimitiveType::kTriangleStrip:
            return GL_TRIANGLE_STRIP;
        case PrimitiveType::kTriangleFan:
            return GL_TRIANGLE_FAN;
        default:
            return GL_TRIANGLES;
    }
}

// The three arguments that describe an attribute to glVertexAttribPointer. The size is a component
// count or, for colours, the GL_BGRA token.
struct AttributeFormat {
    GLint size;
    GLenum type;
    GLboolean normalised;
};

AttributeFormat FormatOf(DeclType type) {
    switch (type) {
        case DeclType::kFloat1:
            return {1, GL_FLOAT, GL_FALSE};
        case DeclType::kFloat2:
            return {2, GL_FLOAT, GL_FALSE};
        case DeclType::kFloat3:
            return {3, GL_FLOAT, GL_FALSE};
        case DeclType::kFloat4:
            return {4, GL_FLOAT, GL_FALSE};
        case DeclType::kColour:
            // GL_BGRA swaps red and blue on fetch, so bytes stored as B, G, R, A arrive as r, g,
            // b, a. GL takes this token for byte data only when the data is normalised.
            return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
        case DeclType::kUByte4:
            return {4, GL_UNSIGNED_BYTE, GL_FALSE};
        case DeclType::kShort2:
            return {2, GL_SHORT, GL_FALSE};
        case DeclType::kShort4:
            return {4, GL_SHORT, GL_FALSE};
        case DeclType::kUByte4N:
            return {4, GL_UNSIGNED_BYTE, GL_TRUE};
        case DeclType::kShort2N:
            return {2, GL_SHORT, GL_TRUE};
        case DeclType::kShort4N:
            return {4, GL_SHORT, GL_TRUE};
        case DeclType::kDec3N:
            // GL requires a size of 4 (or GL_BGRA) for this packed type, though three components
            // carry ten bits and the fourth has two.
            return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
        case DeclType::kHalf2:
            return {2, GL_HALF_FLOAT, GL_FALSE};
        case DeclType::kHalf4:
            return {4, GL_HALF_FLOAT, GL_FALSE};
    }
    // Reached only by a value that none of the cases names.
    return {4, GL_FLOAT, GL_FALSE};
}

}  // namespace

// Shaders.

GlShader::GlShader(Device& device, ShaderStage stage)
    : Shader(stage == ShaderStage::kVertex ? ResourceKind::kVertexShader : ResourceKind::kPixelShader, &device),
      Object(&device),
      m_deviceRef(device) {}

// A shader with an owner leaves its end to the device through ObjectGone; one without an owner
// frees itself.
void GlShader::OnLastRelease() {
    if (Owner() != nullptr)
        Owner()->ObjectGone(*this);
    else
        Free();
}

void GlShader::DeleteNames(const Api& api) {
    if (name != 0)
        api.DeleteShader(name);
    // Zero marks the name as gone, so a second call does nothing and PrepareProgram treats the
    // shader as unusable.
    name = 0;
}

void GlShader::Compile(const ShaderBlobView& view, const char* debugName) {
    // The program's main becomes a function that the device's own main
    // calls, then the prelude's epilogue runs: the half-pixel offset (and,
    // without clip control, the flip and depth remap) for vertex programs,
    // the alpha test for pixel programs.
    const char* versionEnd = nullptr;
    // The directive counts only at the start of a line. GLSL wants it ahead of all other code, so
    // the text is split after that line and the device's additions go behind it.
    for (uint32_t i = 0; i + 8 <= view.length && versionEnd == nullptr; ++i)
        if ((i == 0 || view.text[i - 1] == '\n') && std::memcmp(view.text + i, "#version", 8) == 0)
            versionEnd = static_cast<const char*>(std::memchr(view.text + i, '\n', view.length - i));
    // The head includes the newline, so the define that follows starts on a line of its own.
    const uint32_t headLength = versionEnd != nullptr ? static_cast<uint32_t>(versionEnd - view.text + 1) : 0;
    String source;
    source.Append(view.text, static_cast<int>(headLength));
    if (headLength == 0)
        source.Append("#version 330 core\n");
    // The rename covers just the program's text. It must be undone before the device's own main is
    // appended, or that would be renamed as well.
    source.Append("#define main yx_ProgramMain\n");
    source.Append(view.text + headLength, static_cast<int>(view.length - headLength));
    source.Append("\n#undef main\n");
    if (Stage() == ShaderStage::kVertex) {
        // The clip code is added only for programs that mention the built-in, so others neither
        // write clip distances nor carry the mask uniform.
        const bool clips = FindText(view.text, view.length, "gl_ClipDistance");
        if (clips)
            source.Append("uniform int yx_ClipMask;\n");
        // The offset is in normalised device units. Multiplying by w cancels the later perspective
        // divide, so the shift on screen is the same at every depth.
        source.Append("uniform vec2 yx_PixelOffset;\nvoid main() {\n    yx_ProgramMain();\n"
                      "    gl_Position.xy += yx_PixelOffset * gl_Position.w;\n");
        // Some GL implementations clip by every distance a program writes,
        // enabled or not: a plane the device's switch leaves off keeps all.
        if (clips)
            for (int plane = 0; plane < 6; ++plane) {
                char line[96];
                // Bit n of the mask belongs to plane n. With a mask of 5, planes 0 and 2 keep the
                // program's distances and the other four get 1.0, which is positive and so clips
                // nothing.
                std::snprintf(line, sizeof line,
                              "    if ((yx_ClipMask & %d) == 0)\n        gl_ClipDistance[%d] = 1.0;\n", 1 << plane,
                              plane);
                source.Append(line);
            }
        // Without clip control, depth must go from the range 0..w to GL's -w..w: z = 0 becomes -w
        // and z = w stays w. The flip comes after the pixel offset, so the offset is turned over
        // along with the picture.
        if (!m_deviceRef.UsesClipControl())
            source.Append("    gl_Position.y = -gl_Position.y;\n"
                          "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n");
        source.Append("}\n");
    } else {
        char output[64];
        FindColourOutput(view.text, view.length, output, sizeof output);
        if (output[0] != 0) {
            char epilogue[1024];
            // Alpha is rounded to a whole number from 0 to 255, so the equality tests compare
            // exact values: 0.5 gives floor(127.5 + 0.5) = 128. Function 8 passes everything, 2 to
            // 7 compare with the reference, and any other value discards the pixel. The reference
            // must be on the same 0 to 255 scale, as SetDrawUniforms sends it.
            std::snprintf(epilogue, sizeof epilogue,
                          "uniform int yx_AlphaFunc;\nuniform float yx_AlphaRef;\n"
                          "void main() {\n    yx_ProgramMain();\n"
                          "    float a = floor(clamp(%s.a, 0.0, 1.0) * 255.0 + 0.5);\n"
                          "    bool pass = yx_AlphaFunc == 8 || (yx_AlphaFunc == 2 && a < yx_AlphaRef) ||\n"
                          "        (yx_AlphaFunc == 3 && a == yx_AlphaRef) || (yx_AlphaFunc == 4 && a <= yx_AlphaRef) ||\n"
                          "        (yx_AlphaFunc == 5 && a > yx_AlphaRef) || (yx_AlphaFunc == 6 && a != yx_AlphaRef) ||\n"
                          "        (yx_AlphaFunc == 7 && a >= yx_AlphaRef);\n"
                          "    if (!pass)\n        discard;\n}\n",
                          output);
            source.Append(epilogue);
        } else {
            // With no colour output found there is no alpha to test. The wrapper is still needed,
            // because the program's own main has been renamed.
            source.Append("void main() {\n    yx_ProgramMain();\n}\n");
        }
    }
    const Api& gl = m_deviceRef.Gl();
    name = gl.CreateShader(Stage() == ShaderStage::kVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const GLchar* text = source.CStr();
    const auto length = static_cast<GLint>(source.Length());
    // The length is passed explicitly, so GL does not look for a terminator.
    gl.ShaderSource(name, 1, &text, &length);
    gl.CompileShader(name);
    GLint ok = GL_FALSE;
    gl.GetShaderiv(name, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return;
    char log[kMaxLogChars + 1] = {};
    gl.GetShaderInfoLog(name, kMaxLogChars, nullptr, log);
    Trace::Printf(TT_Render, TL_Error, "gl: %s program '%s' did not compile; it draws nothing: %s",
                  Stage() == ShaderStage::kVertex ? "vertex" : "pixel", debugName != nullptr ? debugName : "",
                  log);
    // A shader that fails to compile remains a valid object with name 0. Creation still succeeds,
    // and PrepareProgram turns away the draws that use it.
    gl.DeleteShader(name);
    name = 0;
    ++m_deviceRef.Counters().shaderFailures;
}

Result Device::CreateVertexShader(const void* blob, uint32_t bytes, Shader** out, const char* debugName) {
    return CreateShaderOf(ShaderStage::kVertex, blob, bytes, out, debugName);
}

Result Device::CreatePixelShader(const void* blob, uint32_t bytes, Shader** out, const char* debugName) {
    return CreateShaderOf(ShaderStage::kPixel, blob, bytes, out, debugName);
}

Result Device::CreateShaderOf(ShaderStage stage, const void* blob, uint32_t bytes, Shader** out,
                              const char* debugName) {
    if (!Enter("CreateShader"))
        return Result::kInvalidCall;
    if (out == nullptr)
        return Result::kInvalidCall;
    *out = nullptr;
    ShaderBlobView view;
    const char* problem = ParseShaderBlob(blob, bytes, view);
    // Parsing has filled in the view by now, so its stage can be compared with the one asked for.
    // A vertex program given to CreatePixelShader is refused here.
    if (problem == nullptr && view.stage != stage)
        problem = "a program of the other stage";
    if (problem == nullptr && std::memchr(view.text, 0, view.length) != nullptr)
        problem = "a NUL inside the text";
    if (problem != nullptr) {
        Trace::Printf(TT_Render, TL_Error, "gl: CreateShader refused '%s': %s", debugName != nullptr ? debugName : "",
                      problem);
        return Result::kInvalidCall;
    }
    auto* shader = new GlShader(*this, stage);
    // The serial identifies the shader in the program cache. It is set even if compiling then
    // fails.
    shader->serial = NextSerial();
    shader->Compile(view, debugName);
    Track(*shader);
    *out = shader;
    return Result::kOk;
}

// Programs.

bool Device::PrepareProgram(Program*& program) {
    program = nullptr;
    // This comes before the dirty flag is cleared, so a change of shaders made while one of them
    // is missing is still picked up later.
    if (m_vertexShader == nullptr || m_pixelShader == nullptr || m_vertexShader->name == 0 ||
        m_pixelShader->name == 0)
        return false;
    // The fast path for draws that keep the same shaders. It also covers a pair that failed to
    // link, whose name is 0, so the answer is again false.
    if (!m_programDirty && m_program != nullptr) {
        program = m_program;
        return program->name != 0;
    }
    m_programDirty = false;
    // Pairs are matched by serial and not by GL name, since GL may give a deleted shader's name to
    // a new one.
    for (Program* known : m_programs)
        if (known->vertexSerial == m_vertexShader->serial && known->pixelSerial == m_pixelShader->serial) {
            m_program = known;
            if (known->name != 0)
                m_api.UseProgram(known->name);
            program = known;
            return known->name != 0;
        }
    auto* made = new Program;
    made->vertexSerial = m_vertexShader->serial;
    made->pixelSerial = m_pixelShader->serial;
    // The record enters the cache before linking. If the link fails it stays there with name 0, so
    // the same pair is neither linked nor logged again on later draws.
    m_programs.PushBack(made);
    m_program = made;
    program = made;
    const Api& gl = m_api;
    GLuint name = gl.CreateProgram();
    gl.AttachShader(name, m_vertexShader->name);
    gl.AttachShader(name, m_pixelShader->name);
    gl.LinkProgram(name);
    GLint ok = GL_FALSE;
    gl.GetProgramiv(name, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[kMaxLogChars + 1] = {};
        gl.GetProgramInfoLog(name, kMaxLogChars, nullptr, log);
        Trace::Printf(TT_Render, TL_Error, "gl: a program pair did not link; it draws nothing: %s", log);
        gl.DeleteProgram(name);
        ++m_counters.shaderFailures;
        return false;
    }
    ++m_counters.programsLinked;
    made->name = name;
    // GL reports GL_INVALID_INDEX for a block the program does not use, and binding that index
    // would be an error. The blocks found are tied to fixed binding points shared by all programs.
    const GLuint vertexBlock = gl.GetUniformBlockIndex(name, kVertexRegisterBlock);
    if (vertexBlock != GL_INVALID_INDEX)
        gl.UniformBlockBinding(name, vertexBlock, kVertexRegisterBinding);
    const GLuint pixelBlock = gl.GetUniformBlockIndex(name, kPixelRegisterBlock);
    if (pixelBlock != GL_INVALID_INDEX)
        gl.UniformBlockBinding(name, pixelBlock, kPixelRegisterBinding);
    // glUniform calls act on the current program, so it must be in use before the sampler units
    // are set.
    gl.UseProgram(name);
    // Sampler n reads texture unit n for the life of the program, because GL keeps uniform values
    // per program. A location of -1 means the program does not use that sampler.
    for (uint32_t unit = 0; unit < kPixelSamplerCount; ++unit) {
        char sampler[32];
        std::snprintf(sampler, sizeof sampler, "%s%u", kSamplerPrefix, unit);
        const GLint location = gl.GetUniformLocation(name, sampler);
        if (location >= 0)
            gl.Uniform1i(location, static_cast<GLint>(unit));
    }
    // Uniforms the program lacks get -1, which SetDrawUniforms checks before it sends anything.
    made->pixelOffset = gl.GetUniformLocation(name, "yx_PixelOffset");
    made->alphaFunc = gl.GetUniformLocation(name, "yx_AlphaFunc");
    made->alphaRef = gl.GetUniformLocation(name, "yx_AlphaRef");
    made->clipMask = gl.GetUniformLocation(name, "yx_ClipMask");
    // Inputs read as integers take their bytes unconverted.
    GLint inputs = 0;
    gl.GetProgramiv(name, GL_ACTIVE_ATTRIBUTES, &inputs);
    for (GLint i = 0; i < inputs; ++i) {
        char input[64];
        GLint size = 0;
        GLenum type = 0;
        gl.GetActiveAttrib(name, static_cast<GLuint>(i), sizeof input, nullptr, &size, &type, input);
        // Built-in inputs such as gl_VertexID can be listed as active but have no location, hence
        // the test for a negative one below.
        const GLint location = gl.GetAttribLocation(name, input);
        const bool integer = type == GL_INT || type == GL_INT_VEC2 || type == GL_INT_VEC3 || type == GL_INT_VEC4 ||
                             type == GL_UNSIGNED_INT || type == GL_UNSIGNED_INT_VEC2 ||
                             type == GL_UNSIGNED_INT_VEC3 || type == GL_UNSIGNED_INT_VEC4;
        // One bit for each location: an ivec4 at location 3 sets 0x8. PrepareVertexArray uses the
        // mask to choose the integer form of the pointer call and as part of its cache key.
        if (integer && location >= 0 && location < static_cast<GLint>(kAttributeLocationCount))
            made->integerInputs |= 1u << location;
    }
    return true;
}

// Register files.

Result Device::SetConstants(uint8_t* file, uint32_t fileBytes, uint32_t& dirtyLow, uint32_t& dirtyHigh,
                            uint32_t offsetBytes, const void* data, uint32_t bytes) {
    // The sum is taken in 64 bits so that a large offset cannot wrap round and pass the test.
    if (data == nullptr || uint64_t(offsetBytes) + bytes > fileBytes)
        return Result::kInvalidCall;
    std::memcpy(file + offsetBytes, data, bytes);
    // Low at or above high means nothing is waiting. Otherwise the range grows to cover both
    // writes: bytes 16..32 and then 64..80 give 16..80. The gap goes up too, which does no harm
    // because the file holds its current values.
    if (dirtyLow >= dirtyHigh) {
        dirtyLow = offsetBytes;
        dirtyHigh = offsetBytes + bytes;
    } else {
        dirtyLow = offsetBytes < dirtyLow ? offsetBytes : dirtyLow;
        dirtyHigh = offsetBytes + bytes > dirtyHigh ? offsetBytes + bytes : dirtyHigh;
    }
    return Result::kOk;
}

namespace {

// Integer and boolean registers as the blocks hold them: after the floats.
constexpr uint32_t kVertexIntOffset = kVertexFloatRegisters * kRegisterBytes;
// The same order holds in both blocks: floats, then integers, then booleans, with a full register
// for each entry.
constexpr uint32_t kVertexBoolOffset = kVertexIntOffset + kIntRegisters * kRegisterBytes;
constexpr uint32_t kPixelIntOffset = kPixelFloatRegisters * kRegisterBytes;
constexpr uint32_t kPixelBoolOffset = kPixelIntOffset + kIntRegisters * kRegisterBytes;

}  // namespace

// The limit passed down is the start of the integer registers, so a float write that runs too far
// is refused and cannot spill into them.
Result Device::SetVertexShaderConstantF(uint32_t firstRegister, const void* data, uint32_t count) {
    if (!Enter("SetVertexShaderConstantF"))
        return Result::kInvalidCall;
    return SetConstants(m_vertexRegisters, kVertexIntOffset, m_vertexDirtyLow, m_vertexDirtyHigh,
                        firstRegister * kRegisterBytes, data, count * kRegisterBytes);
}

Result Device::SetVertexShaderConstantI(uint32_t firstRegister, const void* data, uint32_t count) {
    if (!Enter("SetVertexShaderConstantI"))
        return Result::kInvalidCall;
    // The limit passed to SetConstants is the whole block, so the register count has to be checked
    // here. Without that, a long write would run on into the booleans.
    if (uint64_t(firstRegister) + count > kIntRegisters)
        return Result::kInvalidCall;
    return SetConstants(m_vertexRegisters, kVertexRegisterBlockBytes, m_vertexDirtyLow, m_vertexDirtyHigh,
                        kVertexIntOffset + firstRegister * kRegisterBytes, data, count * kRegisterBytes);
}

Result Device::SetVertexShaderConstantB(uint32_t firstRegister, const int32_t* data, uint32_t count) {
    if (!Enter("SetVertexShaderConstantB"))
        return Result::kInvalidCall;
    if (data == nullptr || uint64_t(firstRegister) + count > kBoolRegisters)
        return Result::kInvalidCall;
    for (uint32_t i = 0; i < count; ++i) {
        // Each boolean fills a register of four integers, with 0 or 1 in the first and zeros in
        // the rest. An input of 7 is stored as 1.
        const int32_t value[4] = {data[i] != 0 ? 1 : 0, 0, 0, 0};
        SetConstants(m_vertexRegisters, kVertexRegisterBlockBytes, m_vertexDirtyLow, m_vertexDirtyHigh,
                     kVertexBoolOffset + (firstRegister + i) * kRegisterBytes, value, sizeof value);
    }
    return Result::kOk;
}

Result Device::SetPixelShaderConstantF(uint32_t firstRegister, const void* data, uint32_t count) {
    if (!Enter("SetPixelShaderConstantF"))
        return Result::kInvalidCall;
    return SetConstants(m_pixelRegisters, kPixelIntOffset, m_pixelDirtyLow, m_pixelDirtyHigh,
                        firstRegister * kRegisterBytes, data, count * kRegisterBytes);
}

Result Device::SetPixelShaderConstantI(uint32_t firstRegister, const void* data, uint32_t count) {
    if (!Enter("SetPixelShaderConstantI"))
        return Result::kInvalidCall;
    if (uint64_t(firstRegister) + count > kIntRegisters)
        return Result::kInvalidCall;
    return SetConstants(m_pixelRegisters, kPixelRegisterBlockBytes, m_pixelDirtyLow, m_pixelDirtyHigh,
                        kPixelIntOffset + firstRegister * kRegisterBytes, data, count * kRegisterBytes);
}

Result Device::SetPixelShaderConstantB(uint32_t firstRegister, const int32_t* data, uint32_t count) {
    if (!Enter("SetPixelShaderConstantB"))
        return Result::kInvalidCall;
    // Checking the whole range first means that a refused call writes none of its values.
    if (data == nullptr || uint64_t(firstRegister) + count > kBoolRegisters)
        return Result::kInvalidCall;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t value[4] = {data[i] != 0 ? 1 : 0, 0, 0, 0};
        SetConstants(m_pixelRegisters, kPixelRegisterBlockBytes, m_pixelDirtyLow, m_pixelDirtyHigh,
                     kPixelBoolOffset + (firstRegister + i) * kRegisterBytes, value, sizeof value);
    }
    return Result::kOk;
}

// Sends just the bytes changed since the last upload, then empties each range so that a draw
// without new constants uploads nothing. Binding to the general uniform target leaves the indexed
// binding points alone.
void Device::UploadRegisters() {
    if (m_vertexDirtyLow < m_vertexDirtyHigh) {
        m_api.BindBuffer(GL_UNIFORM_BUFFER, m_registerBuffers[0]);
        m_api.BufferSubData(GL_UNIFORM_BUFFER, m_vertexDirtyLow, m_vertexDirtyHigh - m_vertexDirtyLow,
                            m_vertexRegisters + m_vertexDirtyLow);
        m_vertexDirtyLow = m_vertexDirtyHigh = 0;
    }
    if (m_pixelDirtyLow < m_pixelDirtyHigh) {
        m_api.BindBuffer(GL_UNIFORM_BUFFER, m_registerBuffers[1]);
        m_api.BufferSubData(GL_UNIFORM_BUFFER, m_pixelDirtyLow, m_pixelDirtyHigh - m_pixelDirtyLow,
                            m_pixelRegisters + m_pixelDirtyLow);
        m_pixelDirtyLow = m_pixelDirtyHigh = 0;
    }
}

// Samplers.

void Device::PrepareSamplers() {
    // Textures and sampler states have separate dirty masks, so a texture change does not send the
    // filters again. The bit set by BindForUpload is served here as well.
    if (m_textureBindDirty != 0) {
        for (uint32_t unit = 0; unit < kPixelSamplerCount; ++unit) {
            if ((m_textureBindDirty & (1u << unit)) == 0)
                continue;
            m_api.ActiveTexture(GL_TEXTURE0 + unit);
            TextureCore* core = CoreOf(m_textures[unit]);
            if (core != nullptr) {
                m_api.BindTexture(core->target, core->name);
            } else {
                // An empty slot has no target of its own, so all three are unbound on the unit; a
                // texture left on another target could otherwise still be sampled.
                m_api.BindTexture(GL_TEXTURE_2D, 0);
                m_api.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
                m_api.BindTexture(GL_TEXTURE_3D, 0);
            }
        }
        m_textureBindDirty = 0;
    }
    while (m_samplerDirty != 0) {
        const uint32_t unit = static_cast<uint32_t>(__builtin_ctz(m_samplerDirty));
        // Clears the lowest set bit, the one just read: 0b1010 gives unit 1 and leaves 0b1000 for
        // the next pass.
        m_samplerDirty &= m_samplerDirty - 1;
        const uint32_t* s = m_samplerStates[unit];
        auto value = [s](SamplerState state) { return s[SamplerStateSlot(static_cast<uint32_t>(state))]; };
        const GLuint sampler = m_samplers[unit];
        const SamplerState addresses[3] = {SamplerState::kAddressU, SamplerState::kAddressV, SamplerState::kAddressW};
        const GLenum wraps[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
        for (uint32_t i = 0; i < 3; ++i) {
            // Wrap mode 0 to 2 covers u, v and w in turn. Values without a case fall back to
            // repeating.
            GLint mode = GL_REPEAT;
            switch (static_cast<TextureAddress>(value(addresses[i]))) {
                case TextureAddress::kMirror:
                    mode = GL_MIRRORED_REPEAT;
                    break;
                case TextureAddress::kClamp:
                    mode = GL_CLAMP_TO_EDGE;
                    break;
                case TextureAddress::kBorder:
                    mode = GL_CLAMP_TO_BORDER;
                    break;
                case TextureAddress::kMirrorOnce:
                    if (m_caps.mirrorOnce) {
                        mode = GL_MIRROR_CLAMP_TO_EDGE;
                    } else {
                        mode = GL_MIRRORED_REPEAT;
                        // The warning is given once for the device, while the fallback applies
                        // each time.
                        if (!m_warnedMirrorOnce)
                            Trace::Printf(TT_Render, TL_Warning, "gl: no mirror-once address mode; mirroring instead");
                        m_warnedMirrorOnce = true;
                    }
                    break;
                default:
                    break;
            }
            m_api.SamplerParameteri(sampler, wraps[i], mode);
        }
        const uint32_t border = value(SamplerState::kBorderColour);
        // The packed colour has alpha in the top byte, then red, green and blue, while GL wants
        // red first. 0x80FF0000 becomes (1, 0, 0, 0.502).
        const float borderColour[4] = {float((border >> 16) & 0xFF) / 255.0f, float((border >> 8) & 0xFF) / 255.0f,
                                       float(border & 0xFF) / 255.0f, float(border >> 24) / 255.0f};
        m_api.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, borderColour);
        const auto mag = static_cast<TextureFilter>(value(SamplerState::kMagFilter));
        const auto min = static_cast<TextureFilter>(value(SamplerState::kMinFilter));
        const auto mip = static_cast<TextureFilter>(value(SamplerState::kMipFilter));
        m_api.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                                mag == TextureFilter::kPoint || mag == TextureFilter::kNone ? GL_NEAREST : GL_LINEAR);
        const bool minLinear = min == TextureFilter::kLinear || min == TextureFilter::kAnisotropic;
        // GL puts the minifying and mip filters into one value. With no mip filter the plain mode
        // stays and only the base level is sampled; linear with a point mip filter gives
        // GL_LINEAR_MIPMAP_NEAREST.
        GLint minMode = minLinear ? GL_LINEAR : GL_NEAREST;
        if (mip == TextureFilter::kPoint)
            minMode = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (mip == TextureFilter::kLinear || mip == TextureFilter::kAnisotropic)
            minMode = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        m_api.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minMode);
        if (m_caps.anisotropic) {
            float anisotropy = 1.0f;
            // Anisotropy is raised above 1 only when one of the filters asks for it. The value is
            // then held between 1 and the device's limit: 0 becomes 1, and 16 on a device limited
            // to 8 becomes 8. The plain 1 is sent too, which resets a sampler that used more
            // before.
            if (min == TextureFilter::kAnisotropic || mag == TextureFilter::kAnisotropic) {
                anisotropy = static_cast<float>(value(SamplerState::kMaxAnisotropy));
                anisotropy = anisotropy < 1.0f ? 1.0f : anisotropy > m_caps.maxAnisotropy ? m_caps.maxAnisotropy
                                                                                         : anisotropy;
            }
            m_api.SamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, anisotropy);
        }
        // Decoding is chosen in the sampler, so one sRGB texture can be read either way without
        // being made again.
        if (m_caps.srgbDecode)
            m_api.SamplerParameteri(sampler, GL_TEXTURE_SRGB_DECODE_EXT,
                                    value(SamplerState::kSrgbTexture) != 0 ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT);
    }
}

// Vertex arrays.

GLuint Device::PrepareVertexArray(const Program& program, uint32_t& instances, uint64_t& vertexLimit) {
    // Finds or builds the vertex array for the current declaration, streams and integer inputs. It
    // also reports the instance count and how many vertices the per-vertex streams can supply. A
    // return of 0 means that a stream the declaration needs is missing, has no stride or holds too
    // few instances, and both draws refuse it.
    VertexArray key;
    key.declaration = m_declaration->serial;
    key.integerInputs = program.integerInputs;
    instances = 1;
    // The instance count is carried in the frequency of a stream with the indexed-data flag;
    // removing the flag leaves the number. If several streams have it, the last one counts.
    for (const Stream& stream : m_streams)
        if (stream.frequency & kStreamIndexedData)
            instances = stream.frequency & ~kStreamIndexedData;
    // Starts as no limit at all, and each per-vertex stream can only lower it.
    vertexLimit = ~uint64_t(0);
    const uint32_t elementCount = m_declaration->ElementCount();
    const VertexElement* elements = m_declaration->Elements();
    uint32_t usedStreams = 0;
    // Only streams named by an element matter. The others are neither checked nor put into the
    // key, so changing one of them does not lead to a new array.
    for (uint32_t i = 0; i < elementCount; ++i)
        usedStreams |= 1u << elements[i].stream;
    for (uint32_t s = 0; s < kMaxStreams; ++s) {
        if ((usedStreams & (1u << s)) == 0)
            continue;
        const Stream& stream = m_streams[s];
        if (stream.buffer == nullptr || stream.stride == 0)
            return 0;
        // Serials stand for the buffers because GL can reuse a deleted buffer's name, and an old
        // array would then match the wrong buffer.
        key.buffers[s] = stream.buffer->core.serial;
        key.offsets[s] = stream.offset;
        key.strides[s] = stream.stride;
        const uint32_t size = stream.buffer->core.Desc().size;
        // Whole strides after the offset: 100 bytes with offset 4 and stride 32 hold 3 vertices.
        // An offset at or past the end gives 0, and the test keeps the unsigned subtraction from
        // wrapping.
        const uint64_t count = size > stream.offset ? (size - stream.offset) / stream.stride : 0;
        if (stream.frequency & kStreamInstanceData) {
            key.instanced |= 1u << s;
            // An instance stream moves on once per instance, so it must hold at least that many
            // entries. It does not count towards the vertex limit.
            if (count < instances)
                return 0;
        } else if (count < vertexLimit) {
            vertexLimit = count;
        }
    }
    for (const VertexArray& known : m_vertexArrays)
        if (known.declaration == key.declaration && known.instanced == key.instanced &&
            known.integerInputs == key.integerInputs &&
            std::memcmp(known.buffers, key.buffers, sizeof key.buffers) == 0 &&
            std::memcmp(known.offsets, key.offsets, sizeof key.offsets) == 0 &&
            std::memcmp(known.strides, key.strides, sizeof key.strides) == 0)
            return known.name;
    // The cache is emptied as a whole, before the new array gets its name, so the one about to be
    // returned is not among those deleted.
    if (m_vertexArrays.Count() >= kMaxVertexArrays) {
        for (VertexArray& old : m_vertexArrays)
            m_api.DeleteVertexArrays(1, &old.name);
        m_vertexArrays.Clear();
    }
    m_api.GenVertexArrays(1, &key.name);
    m_api.BindVertexArray(key.name);
    for (uint32_t i = 0; i < elementCount; ++i) {
        const VertexElement& e = elements[i];
        const int32_t location = VertexAttributeLocation(e.usage, e.usageIndex);
        // An element whose usage has no attribute location is left out of the array.
        if (location < 0)
            continue;
        const Stream& stream = m_streams[e.stream];
        const AttributeFormat format = FormatOf(e.type);
        // The pointer calls below record the buffer bound here, so it must be bound before each of
        // them. The array keeps that link after the binding changes.
        m_api.BindBuffer(GL_ARRAY_BUFFER, stream.buffer->core.name);
        m_api.EnableVertexAttribArray(static_cast<GLuint>(location));
        // With a buffer bound, GL reads the pointer as a byte offset: a stream offset of 256 and
        // an element offset of 12 give 268.
        const uint64_t offset = uint64_t(stream.offset) + e.offset;
        const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
        const bool integerType = format.type == GL_UNSIGNED_BYTE || format.type == GL_SHORT;
        // The integer call passes raw values through and has no normalising, so it is used only
        // when the shader input is an integer and the format is plain bytes or shorts. Everything
        // else is converted to float.
        if ((key.integerInputs & (1u << location)) && integerType && !format.normalised)
            m_api.VertexAttribIPointer(static_cast<GLuint>(location), format.size, format.type,
                                       static_cast<GLsizei>(stream.stride), pointer);
        else
            m_api.VertexAttribPointer(static_cast<GLuint>(location), format.size, format.type, format.normalised,
                                      static_cast<GLsizei>(stream.stride), pointer);
        // A divisor of 1 moves the attribute on once per instance, and 0 once per vertex.
        m_api.VertexAttribDivisor(static_cast<GLuint>(location), (key.instanced & (1u << e.stream)) ? 1 : 0);
    }
    m_vertexArrays.PushBack(key);
    ++m_counters.vertexArrays;
    return key.name;
}

// Draws.

void Device::SetDrawUniforms(Program& program) {
    // Just under half a pixel: a whole half would put an edge that the source
    // API fills exactly on this API's pixel centres, where the fill rule drops
    // the row or column.
    constexpr float kShift = 63.0f / 64.0f;
    // Clip space is 2 units wide, so one pixel is 2 / width and this shift is 63/128 of a pixel.
    // The y part is negative because y points up in clip space and the shift goes down. An empty
    // viewport gives 0, which avoids dividing by zero.
    const float offset[2] = {m_viewport.width != 0 ? kShift / float(m_viewport.width) : 0.0f,
                             m_viewport.height != 0 ? -kShift / float(m_viewport.height) : 0.0f};
    // GL keeps uniforms per program, so the last values sent are kept there as well and unchanged
    // ones are skipped. The program must already be in use, which PrepareProgram has seen to.
    if (program.pixelOffset >= 0 && (offset[0] != program.lastOffset[0] || offset[1] != program.lastOffset[1])) {
        m_api.Uniform2f(program.pixelOffset, offset[0], offset[1]);
        program.lastOffset[0] = offset[0];
        program.lastOffset[1] = offset[1];
    }
    const auto slotValue = [this](RenderState state) {
        return m_renderStates[RenderStateSlot(static_cast<uint32_t>(state))];
    };
    // A disabled alpha test is sent as the function that always passes, so the shader needs no
    // separate switch.
    const uint32_t alphaFunc = slotValue(RenderState::kAlphaTestEnable) != 0 ? slotValue(RenderState::kAlphaFunc)
                                                                             : uint32_t(Compare::kAlways);
    // Only the low byte counts, which gives the 0 to 255 scale that the shader's rounded alpha
    // uses.
    const float alphaRef = float(slotValue(RenderState::kAlphaRef) & 0xFF);
    if (program.alphaFunc >= 0 && (alphaFunc != program.lastAlphaFunc || alphaRef != program.lastAlphaRef)) {
        m_api.Uniform1i(program.alphaFunc, static_cast<GLint>(alphaFunc));
        m_api.Uniform1f(program.alphaRef, alphaRef);
        program.lastAlphaFunc = alphaFunc;
        program.lastAlphaRef = alphaRef;
    }
    // Six bits for the six planes that the vertex epilogue tests.
    const uint32_t clipMask = slotValue(RenderState::kClipPlaneEnable) & 0x3Fu;
    if (program.clipMask >= 0 && clipMask != program.lastClipMask) {
        m_api.Uniform1i(program.clipMask, static_cast<GLint>(clipMask));
        program.lastClipMask = clipMask;
    }
}

// Draws vertices straight from the streams. The program must come before the vertex array, whose
// key includes the program's integer inputs, and the array before the draw call, since it supplies
// the limit for the range check.
Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    if (!Enter("DrawPrimitive"))
        return Result::kInvalidCall;
    ProcessDeferred();
    const uint64_t vertexCount = PrimitiveIndexCount(type, primitiveCount);
    if (vertexCount == 0 || m_declaration == nullptr)
        return Result::kInvalidCall;
    Program* program = nullptr;
    // A missing or failed program is not an error for the caller: the draw is counted, skipped and
    // reported as successful.
    if (!PrepareProgram(program)) {
        ++m_counters.drawsWithoutProgram;
        return Result::kOk;
    }
    if (!PrepareTargets("DrawPrimitive"))
        return Result::kInvalidCall;
    uint32_t instances = 1;
    uint64_t vertexLimit = 0;
    const GLuint vertexArray = PrepareVertexArray(*program, instances, vertexLimit);
    // GL reads past a buffer's end otherwise.
    if (vertexArray == 0 || uint64_t(startVertex) + vertexCount > vertexLimit) {
        ++m_counters.drawsRefused;
        Trace::Printf(TT_Render, TL_Error, "gl: DrawPrimitive refused: its vertices pass the bound ones (%llu)",
                      static_cast<unsigned long long>(vertexLimit));
        return Result::kInvalidCall;
    }
    PrepareSamplers();
    UploadRegisters();
    m_api.BindVertexArray(vertexArray);
    SetDrawUniforms(*program);
    m_api.DrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
    ++m_counters.draws;
    return Result::kOk;
}

// Prepares the same state as DrawPrimitive, but has two ranges to check: the indices must lie
// inside the index buffer, and the vertices they name inside the streams.
Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                    uint32_t startIndex, uint32_t primitiveCount) {
    if (!Enter("DrawIndexedPrimitive"))
        return Result::kInvalidCall;
    ProcessDeferred();
    const uint64_t indexCount = PrimitiveIndexCount(type, primitiveCount);
    if (indexCount == 0 || m_declaration == nullptr || m_indices == nullptr)
        return Result::kInvalidCall;
    Program* program = nullptr;
    if (!PrepareProgram(program)) {
        ++m_counters.drawsWithoutProgram;
        return Result::kOk;
    }
    if (!PrepareTargets("DrawIndexedPrimitive"))
        return Result::kInvalidCall;
    uint32_t instances = 1;
    uint64_t vertexLimit = 0;
    const GLuint vertexArray = PrepareVertexArray(*program, instances, vertexLimit);
    // Indices must stay inside the vertices the streams hold: GL reads past
    // a buffer's end otherwise.
    const BufferCore& indices = m_indices->core;
    const BufferDesc indexDesc = indices.Desc();
    const uint32_t indexBytes = indexDesc.format == Format::kIndex32 ? 4 : 2;
    // A negative base is refused before it is widened to an unsigned type, where it would become
    // huge. The index range is counted in bytes: 3 indices of 16 bits from index 6 need 18 bytes.
    bool inRange = vertexArray != 0 && baseVertex >= 0 &&
                   (uint64_t(startIndex) + indexCount) * indexBytes <= indexDesc.size;
    // The cheap test comes first. With base 100, a largest index of 49 and a limit of 150, the
    // highest vertex is 149 and nothing has to be scanned.
    if (inRange && uint64_t(baseVertex) + indices.maxIndex >= vertexLimit) {
        // The buffer's largest index is too large; the draw's own may not be.
        uint32_t high = 0;
        // The byte range has already passed by now, so the loop stays inside the buffer's
        // contents.
        const uint8_t* data = indices.Contents() + uint64_t(startIndex) * indexBytes;
        for (uint64_t i = 0; i < indexCount; ++i) {
            uint32_t index = 0;
            // The copy fills the low bytes of a zeroed value, so on a little-endian machine 16-bit
            // and 32-bit indices share this code. It also needs no alignment.
            std::memcpy(&index, data + i * indexBytes, indexBytes);
            high = index > high ? index : high;
        }
        inRange = uint64_t(baseVertex) + high < vertexLimit;
    }
    if (!inRange) {
        ++m_counters.drawsRefused;
        Trace::Printf(TT_Render, TL_Error,
                      "gl: DrawIndexedPrimitive refused: its indices reach past the bound vertices (%llu)",
                      static_cast<unsigned long long>(vertexLimit));
        return Result::kInvalidCall;
    }
    PrepareSamplers();
    UploadRegisters();
    m_api.BindVertexArray(vertexArray);
    // The element buffer binding belongs to the vertex array, so it has to follow BindVertexArray.
    // Cached arrays do not have the index buffer in their key, so it is bound for each draw.
    m_api.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.name);
    SetDrawUniforms(*program);
    const GLenum indexType = indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    // A byte offset into the element buffer in the form of a pointer: index 6 of a 16-bit buffer
    // is byte 12.
    const auto* first = reinterpret_cast<const void*>(static_cast<uintptr_t>(uint64_t(startIndex) * indexBytes));
    if (instances > 1)
        m_api.DrawElementsInstancedBaseVertex(PrimitiveMode(type), static_cast<GLsizei>(indexCount), indexType, first,
                                              static_cast<GLsizei>(instances), baseVertex);
    else
        m_api.DrawRangeElementsBaseVertex(PrimitiveMode(type), minIndex,
                                          numVertices != 0 ? minIndex + numVertices - 1 : minIndex,
                                          static_cast<GLsizei>(indexCount), indexType, first, baseVertex);
    ++m_counters.draws;
    return Result::kOk;
}

}  // namespace Yx::gfx::gl
