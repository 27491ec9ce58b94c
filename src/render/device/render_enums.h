// The renderer's reflected enumerations: texture kinds and formats, blend
// modes, the material debug view and the vertex formats. Their value names
// are registered with the enum registry so that text data, material files,
// munge parameters and scripts can name them; code uses the values as plain
// integers.
//
// Threading: RegisterRenderEnums runs during static initialisation (and may
// run again); lookups afterwards from any thread.
#pragma once
#include <cstdint>

namespace Yx {

enum TextureType : int32_t {
    kTEXTYPE_Bitmap = 0,
    kTEXTYPE_Cubemap = 1,
    kTEXTYPE_Volume = 2,
};

// Value 29 has no name.
enum TextureFormat : int32_t {
    kTEXFMT_8888 = 0,
    kTEXFMT_0888 = 1,
    kTEXFMT_4444 = 2,
    kTEXFMT_1555 = 3,
    kTEXFMT_0555 = 4,
    kTEXFMT_565 = 5,
    kTEXFMT_A16B16G16R16 = 6,
    kTEXFMT_A8 = 7,
    kTEXFMT_L8 = 8,
    kTEXFMT_DXT1 = 9,
    kTEXFMT_DXT3 = 10,
    kTEXFMT_DXT5 = 11,
    kTEXFMT_DXN = 12,
    kTEXFMT_CTX1 = 13,
    kTEXFMT_DXT5A = 14,
    kTEXFMT_Q8W8V8U8 = 15,
    kTEXFMT_G8R8 = 16,
    kTEXFMT_X8L8V8U8 = 17,
    kTEXFMT_V16U16 = 18,
    kTEXFMT_L16 = 19,
    kTEXFMT_G16R16 = 20,
    kTEXFMT_R16F = 21,
    kTEXFMT_G16R16F = 22,
    kTEXFMT_G32R32F = 23,
    kTEXFMT_A16B16G16R16F = 24,
    kTEXFMT_R32F = 25,
    kTEXFMT_A32B32G32R32F = 26,
    kTEXFMT_A2R10G10B10 = 27,
    kTEXFMT_A2B10G10R10F = 28,
    kTEXFMT_X2R10G10B10 = 30,
    kTEXFMT_D24X8 = 31,
    kTEXFMT_D24S8 = 32,
    kTEXFMT_D24FS8 = 33,
    kTEXFMT_DXT1_SWIZZLE_GGGA = 34,
    kTEXFMT_DXT1_SWIZZLE_111G = 35,
    kTEXFMT_DXT5A_SWIZZLE_111G = 36,
    kTEXFMT_DXN_SWIZZLE_GGGR = 37,
};

// How a material (or a particle technique) blends with what is behind it.
// Value 7 has no name.
enum BlendModes : int32_t {
    kBLEND_Default = 0,
    kBLEND_Opaque = 1,
    kBLEND_BinaryAlpha = 2,
    kBLEND_Alpha = 3,
    kBLEND_Additive = 4,
    kBLEND_Multiply = 5,
    kBLEND_Subtractive = 6,
    kBLEND_Min = 8,
};

// How a material's first layer is blended.
enum LayerBlendMode : int32_t {
    kLBM_AlphaDecal = 0,
    kLBM_LuminanceMask = 1,
};

namespace ShaderVars {

// The material debug view: the values of the shader variable
// g_eMaterialDebugType.
enum MaterialDebugType : int32_t {
    kMDT_None = 0,
    kMDT_Wireframe = 1,
    kMDT_NoAlbedo = 2,
    kMDT_NoGloss = 3,
    kMDT_NoLayers = 4,
    kMDT_NoNormal1Tex = 5,
    kMDT_NoNormal2Tex = 6,
    kMDT_NoDetail = 7,
    kMDT_NoOcclusion = 8,
    kMDT_NoDiffuse = 11,
    kMDT_NoSpecular = 12,
    kMDT_NoEnvMap = 13,
    kMDT_NoRimLight = 14,
    kMDT_Grid = 15,
    kMDT_SubsetColor = 50,
    kMDT_LODColor = 51,
    kMDT_VShaderCycles = 52,
    kMDT_PShaderCycles = 53,
    kMDT_ShadowCaster = 54,
    kMDT_ShaderLOD = 55,
    kMDT_TerrainMtrlCount = 56,
    kMDT_AmbmeshFadeDebug = 57,
    kMDT_TintDecal = 58,
    kMDT_TintDetail = 59,
    kMDT_TintEnvMap = 60,
    kMDT_TintGlow = 61,
    kMDT_TintLayer1 = 62,
    kMDT_TintLayer2 = 63,
    kMDT_TintNormal1 = 64,
    kMDT_TintNormal2 = 65,
    kMDT_TintRimLight = 66,
    kMDT_TintSpecular = 67,
    kMDT_DebugColor = 100,
    kMDT_Xray = 101,
    kMDT_Normals = 102,
    kMDT_BumpedNormals = 103,
    kMDT_Tangents = 104,
    kMDT_FrameMirroring = 105,
    kMDT_VertexColor1 = 106,
    kMDT_VertexColor2 = 107,
    kMDT_Albedo = 108,
    kMDT_Gloss = 109,
    kMDT_Translucence = 110,
    kMDT_Incandescence = 111,
    kMDT_Normal1Tex = 112,
    kMDT_Normal2Tex = 113,
    kMDT_Detail = 114,
    kMDT_Transparency = 115,
    kMDT_Layer1 = 116,
    kMDT_DepthTexture = 118,
    kMDT_AmbOcc = 119,
    kMDT_ShadowMap = 121,
    kMDT_SSAO = 122,
};

}  // namespace ShaderVars

// The vertex layout of a vertex buffer: each value selects one of the static
// formats of vertex_format.h. Value 18 has no name but selects the format
// of kVERTTYPE_MemExport.
enum VertexFormatType : int32_t {
    kVERTTYPE_NONE = -1,
    kVERTTYPE_Munge = 0,
    kVERTTYPE_Mesh_Expand = 1,
    kVERTTYPE_Mesh_Console = 2,
    kVERTTYPE_Skin_Expand = 3,
    kVERTTYPE_Skin_Console = 4,
    kVERTTYPE_Position = 5,
    kVERTTYPE_Morph = 6,
    kVERTTYPE_DebugTri = 7,
    kVERTTYPE_DebugLine = 8,
    kVERTTYPE_Utility = 9,
    kVERTTYPE_QuadTerrain = 10,
    kVERTTYPE_QuadTerrain_Console = 11,
    kVERTTYPE_Particle = 12,
    kVERTTYPE_Ribbon = 13,
    kVERTTYPE_Fur = 14,
    kVERTTYPE_AmbMesh_Expand = 15,
    kVERTTYPE_AmbMesh_Console = 16,
    kVERTTYPE_MemExport = 17,
    kVERTTYPE_DeferredLight = 19,
    kVERTTYPE_Lighting = 20,
};

// Vertex types 0 to kVertexFormatTypeCount - 1 select a format.
inline constexpr int32_t kVertexFormatTypeCount = 21;
inline constexpr bool IsVertexFormatType(int32_t type) { return type >= 0 && type < kVertexFormatTypeCount; }

// Makes sure the texture and mesh munge-parameter types are registered, then
// registers the value names of TextureType, TextureFormat, BlendModes,
// LayerBlendMode, ShaderVars::MaterialDebugType and VertexFormatType, in
// that order. Repeatable.
void RegisterRenderEnums();

}  // namespace Yx
