// The OpenGL 3.3 core entry points the GL backend calls, loaded through the
// context provider's address lookup (internal to the layer: no engine
// header includes it). Names are the GL functions without their "gl" prefix.
//
// Threading: a table is filled once per device and read-only afterwards;
// the calls themselves need the device's context current on the caller.
#pragma once
#include <GL/glcorearb.h>

namespace Yx::gfx::gl {

// Required entry points: every one must load.
#define YX_GL_REQUIRED(X)                                                              \
    X(PFNGLGETSTRINGPROC, GetString)                                                   \
    X(PFNGLGETSTRINGIPROC, GetStringi)                                                 \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                               \
    X(PFNGLGETFLOATVPROC, GetFloatv)                                                   \
    X(PFNGLGETERRORPROC, GetError)                                                     \
    X(PFNGLENABLEPROC, Enable)                                                         \
    X(PFNGLDISABLEPROC, Disable)                                                       \
    X(PFNGLVIEWPORTPROC, Viewport)                                                     \
    X(PFNGLSCISSORPROC, Scissor)                                                       \
    X(PFNGLDEPTHRANGEPROC, DepthRange)                                                 \
    X(PFNGLCLEARBUFFERFVPROC, ClearBufferfv)                                           \
    X(PFNGLCLEARBUFFERFIPROC, ClearBufferfi)                                           \
    X(PFNGLCLEARBUFFERIVPROC, ClearBufferiv)                                           \
    X(PFNGLCLEARBUFFERUIVPROC, ClearBufferuiv)                                         \
    X(PFNGLCOLORMASKIPROC, ColorMaski)                                                 \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                   \
    X(PFNGLSTENCILMASKSEPARATEPROC, StencilMaskSeparate)                               \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                   \
    X(PFNGLCULLFACEPROC, CullFace)                                                     \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                   \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                               \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                                   \
    X(PFNGLBLENDEQUATIONPROC, BlendEquation)                                           \
    X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate)                               \
    X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)                                   \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                               \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                         \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                               \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                           \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                 \
    X(PFNGLTEXIMAGE3DPROC, TexImage3D)                                                 \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                           \
    X(PFNGLTEXSUBIMAGE3DPROC, TexSubImage3D)                                           \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)                             \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC, CompressedTexSubImage2D)                       \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE3DPROC, CompressedTexSubImage3D)                       \
    X(PFNGLCOMPRESSEDTEXIMAGE3DPROC, CompressedTexImage3D)                             \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                           \
    X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                                         \
    X(PFNGLGETTEXIMAGEPROC, GetTexImage)                                               \
    X(PFNGLGETCOMPRESSEDTEXIMAGEPROC, GetCompressedTexImage)                           \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                               \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                 \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                           \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                 \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                 \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                           \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                         \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                       \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                 \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                       \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                       \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                               \
    X(PFNGLVERTEXATTRIBDIVISORPROC, VertexAttribDivisor)                               \
    X(PFNGLVERTEXATTRIBIPOINTERPROC, VertexAttribIPointer)                             \
    X(PFNGLGETACTIVEATTRIBPROC, GetActiveAttrib)                                       \
    X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)                                   \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                       \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                 \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                       \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                             \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                       \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                         \
    X(PFNGLDRAWBUFFERSPROC, DrawBuffers)                                               \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                                 \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                       \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                     \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                               \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                     \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample)         \
    X(PFNGLCREATESHADERPROC, CreateShader)                                             \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                             \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                           \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                               \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                     \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                             \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                           \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                             \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                               \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                             \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                   \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                           \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                 \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                 \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                   \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                   \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                                   \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)                             \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)                               \
    X(PFNGLGENSAMPLERSPROC, GenSamplers)                                               \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                         \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                               \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                   \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                                   \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                                 \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                 \
    X(PFNGLDRAWRANGEELEMENTSBASEVERTEXPROC, DrawRangeElementsBaseVertex)               \
    X(PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC, DrawElementsInstancedBaseVertex)       \
    X(PFNGLFLUSHPROC, Flush)                                                           \
    X(PFNGLFINISHPROC, Finish)

// Entry points of extensions or later versions: null when absent.
#define YX_GL_OPTIONAL(X) X(PFNGLCLIPCONTROLPROC, ClipControl)

// The sRGB forms of the S3TC formats (EXT_texture_sRGB), which the core
// header lacks.
inline constexpr GLenum kCompressedSrgbDxt1 = 0x8C4D;
// DXT3 packs each 4x4 texel block into 16 bytes, twice the 8 of DXT1, so a 256x256 level is 64 *
// 64 * 16 = 65536 bytes. The sRGB curve applies to the colour only; the explicit four-bit alpha of
// each texel stays linear.
inline constexpr GLenum kCompressedSrgbDxt3 = 0x8C4E;
// DXT5 has the same 16-byte blocks as DXT3 but stores alpha as two end points and a three-bit
// index per texel. Because the sizes agree, GL's size check cannot tell the two apart: data
// uploaded under the other constant raises no error and shows wrong alpha.
inline constexpr GLenum kCompressedSrgbDxt5 = 0x8C4F;

// The members come from the same two lists that LoadApi walks, so one new list entry both declares
// a pointer and loads it, and the two cannot drift apart. A fresh table is all null. After a
// failed load it is only partly filled: entries before the reported name are set, the reported one
// is null, and the rest, optional ones included, keep their earlier values, so the table must not
// be used for drawing. After a successful load every required member is non-null and can be called
// without a test, while ClipControl still has to be compared with null first.
struct Api {
// Turns a list entry into a member declaration: X(PFNGLENABLEPROC, Enable) becomes PFNGLENABLEPROC
// Enable = nullptr; and is then called as api.Enable(...). The semicolon belongs to the macro
// because the lists put nothing but white space between entries. The null initialiser matters for
// a load that stops early, since members it never reached would otherwise hold indeterminate
// addresses. The macro is undefined again after the lists, which keeps it out of the files that
// include this header.
#define YX_GL_MEMBER(type, name) type name = nullptr;
    // The macro's name is handed to the list as X, and the list applies it to each of its entries,
    // so members are declared in list order. Both lists go through the same macro, so nothing in a
    // member's type shows whether it may be null; that difference exists only in LoadApi. Moving
    // an entry from the required list to the optional one therefore still compiles everywhere, but
    // each call through it then needs a null test. A name may stand in one list only, as a second
    // entry would declare the member twice.
    YX_GL_REQUIRED(YX_GL_MEMBER)
    YX_GL_OPTIONAL(YX_GL_MEMBER)
#undef YX_GL_MEMBER
};

using ProcLookup = void* (*)(const char* name);

// Fills api through lookup. Answers null, or the name of the first required
// entry point that did not load.
const char* LoadApi(Api& api, ProcLookup lookup);

}  // namespace Yx::gfx::gl
