/*
 * Registers the renderer's enum constants (texture types and formats, blend modes, material debug
 * modes and vertex formats) with the enum registry, so that text data can refer to them by name.
 * One public function runs a helper for each group, and the initializer of a static constant at
 * the end calls it while the program's statics are being set up. The order of such initializers
 * across source files is not fixed, so the registry must work before its own file's statics have
 * been initialized. The helpers keep no state of their own.
 */
#include "render/device/render_enums.h"

#include "object/reflection/enum_registry.h"
#include "render/device/mesh_rs_mgr.h"
#include "render/device/texture_rs_mgr.h"

namespace Yx {

namespace {

// The list is written out by hand, not derived from the enum: a constant added to the enum without
// a line here is not registered by this function.
void RegisterTextureEnums() {
    YX_REGISTER_ENUM(kTEXTYPE_Bitmap);
    YX_REGISTER_ENUM(kTEXTYPE_Cubemap);
    YX_REGISTER_ENUM(kTEXTYPE_Volume);

    YX_REGISTER_ENUM(kTEXFMT_8888);
    YX_REGISTER_ENUM(kTEXFMT_0888);
    YX_REGISTER_ENUM(kTEXFMT_4444);
    YX_REGISTER_ENUM(kTEXFMT_1555);
    YX_REGISTER_ENUM(kTEXFMT_0555);
    YX_REGISTER_ENUM(kTEXFMT_565);
    YX_REGISTER_ENUM(kTEXFMT_A16B16G16R16);
    YX_REGISTER_ENUM(kTEXFMT_A8);
    YX_REGISTER_ENUM(kTEXFMT_L8);
    YX_REGISTER_ENUM(kTEXFMT_DXT1);
    YX_REGISTER_ENUM(kTEXFMT_DXT3);
    YX_REGISTER_ENUM(kTEXFMT_DXT5);
    YX_REGISTER_ENUM(kTEXFMT_DXN);
    YX_REGISTER_ENUM(kTEXFMT_CTX1);
    YX_REGISTER_ENUM(kTEXFMT_DXT5A);
    YX_REGISTER_ENUM(kTEXFMT_Q8W8V8U8);
    YX_REGISTER_ENUM(kTEXFMT_G8R8);
    YX_REGISTER_ENUM(kTEXFMT_X8L8V8U8);
    YX_REGISTER_ENUM(kTEXFMT_V16U16);
    YX_REGISTER_ENUM(kTEXFMT_L16);
    YX_REGISTER_ENUM(kTEXFMT_R16F);
    YX_REGISTER_ENUM(kTEXFMT_G16R16F);
    YX_REGISTER_ENUM(kTEXFMT_A16B16G16R16F);
    YX_REGISTER_ENUM(kTEXFMT_R32F);
    YX_REGISTER_ENUM(kTEXFMT_A32B32G32R32F);
    YX_REGISTER_ENUM(kTEXFMT_A2R10G10B10);
    YX_REGISTER_ENUM(kTEXFMT_A2B10G10R10F);
    YX_REGISTER_ENUM(kTEXFMT_X2R10G10B10);
    YX_REGISTER_ENUM(kTEXFMT_D24X8);
    YX_REGISTER_ENUM(kTEXFMT_D24S8);
    YX_REGISTER_ENUM(kTEXFMT_D24FS8);
    YX_REGISTER_ENUM(kTEXFMT_G16R16);
    YX_REGISTER_ENUM(kTEXFMT_G32R32F);
    // The swizzled variants are constants of their own, so data has to name the exact variant;
    // naming the plain format does not select one.
    YX_REGISTER_ENUM(kTEXFMT_DXT1_SWIZZLE_GGGA);
    YX_REGISTER_ENUM(kTEXFMT_DXT1_SWIZZLE_111G);
    YX_REGISTER_ENUM(kTEXFMT_DXT5A_SWIZZLE_111G);
    YX_REGISTER_ENUM(kTEXFMT_DXN_SWIZZLE_GGGR);
}

// Covers two separate sets of constants, told apart by their prefixes kBLEND_ and kLBM_.
void RegisterMaterialEnums() {
    YX_REGISTER_ENUM(kBLEND_Default);
    YX_REGISTER_ENUM(kBLEND_Opaque);
    YX_REGISTER_ENUM(kBLEND_BinaryAlpha);
    YX_REGISTER_ENUM(kBLEND_Alpha);
    YX_REGISTER_ENUM(kBLEND_Additive);
    YX_REGISTER_ENUM(kBLEND_Multiply);
    YX_REGISTER_ENUM(kBLEND_Subtractive);
    YX_REGISTER_ENUM(kBLEND_Min);

    YX_REGISTER_ENUM(kLBM_AlphaDecal);
    YX_REGISTER_ENUM(kLBM_LuminanceMask);
}

// The using directive lets the constants be written without their namespace. It is kept inside
// this function so that the names of ShaderVars do not spill into the rest of the file, where they
// could clash with others.
void RegisterMaterialDebugEnum() {
    using namespace ShaderVars;
    YX_REGISTER_ENUM(kMDT_None);
    YX_REGISTER_ENUM(kMDT_Wireframe);
    YX_REGISTER_ENUM(kMDT_NoAlbedo);
    YX_REGISTER_ENUM(kMDT_NoGloss);
    YX_REGISTER_ENUM(kMDT_NoLayers);
    YX_REGISTER_ENUM(kMDT_NoNormal1Tex);
    YX_REGISTER_ENUM(kMDT_NoNormal2Tex);
    YX_REGISTER_ENUM(kMDT_NoDetail);
    YX_REGISTER_ENUM(kMDT_NoOcclusion);
    YX_REGISTER_ENUM(kMDT_NoDiffuse);
    YX_REGISTER_ENUM(kMDT_NoSpecular);
    YX_REGISTER_ENUM(kMDT_NoEnvMap);
    YX_REGISTER_ENUM(kMDT_NoRimLight);
    YX_REGISTER_ENUM(kMDT_Grid);
    YX_REGISTER_ENUM(kMDT_SubsetColor);
    YX_REGISTER_ENUM(kMDT_LODColor);
    YX_REGISTER_ENUM(kMDT_VShaderCycles);
    YX_REGISTER_ENUM(kMDT_PShaderCycles);
    YX_REGISTER_ENUM(kMDT_ShadowCaster);
    YX_REGISTER_ENUM(kMDT_DebugColor);
    YX_REGISTER_ENUM(kMDT_Xray);
    YX_REGISTER_ENUM(kMDT_Normals);
    YX_REGISTER_ENUM(kMDT_BumpedNormals);
    YX_REGISTER_ENUM(kMDT_Tangents);
    YX_REGISTER_ENUM(kMDT_FrameMirroring);
    YX_REGISTER_ENUM(kMDT_VertexColor1);
    YX_REGISTER_ENUM(kMDT_VertexColor2);
    YX_REGISTER_ENUM(kMDT_Albedo);
    YX_REGISTER_ENUM(kMDT_Gloss);
    YX_REGISTER_ENUM(kMDT_Translucence);
    YX_REGISTER_ENUM(kMDT_Incandescence);
    YX_REGISTER_ENUM(kMDT_Normal1Tex);
    YX_REGISTER_ENUM(kMDT_Normal2Tex);
    YX_REGISTER_ENUM(kMDT_Detail);
    YX_REGISTER_ENUM(kMDT_Transparency);
    YX_REGISTER_ENUM(kMDT_Layer1);
    YX_REGISTER_ENUM(kMDT_DepthTexture);
    YX_REGISTER_ENUM(kMDT_AmbOcc);
    YX_REGISTER_ENUM(kMDT_ShadowMap);
    YX_REGISTER_ENUM(kMDT_SSAO);
    // In spite of its ending this is an ordinary entry and not the size of the list, as more
    // constants follow it.
    YX_REGISTER_ENUM(kMDT_TerrainMtrlCount);
    YX_REGISTER_ENUM(kMDT_AmbmeshFadeDebug);
    YX_REGISTER_ENUM(kMDT_ShaderLOD);
    YX_REGISTER_ENUM(kMDT_TintDecal);
    YX_REGISTER_ENUM(kMDT_TintDetail);
    YX_REGISTER_ENUM(kMDT_TintSpecular);
    YX_REGISTER_ENUM(kMDT_TintEnvMap);
    YX_REGISTER_ENUM(kMDT_TintGlow);
    YX_REGISTER_ENUM(kMDT_TintNormal1);
    YX_REGISTER_ENUM(kMDT_TintNormal2);
    YX_REGISTER_ENUM(kMDT_TintLayer1);
    YX_REGISTER_ENUM(kMDT_TintLayer2);
    YX_REGISTER_ENUM(kMDT_TintRimLight);
}

void RegisterVertexFormatEnum() {
    YX_REGISTER_ENUM(kVERTTYPE_Munge);
    YX_REGISTER_ENUM(kVERTTYPE_Mesh_Expand);
    YX_REGISTER_ENUM(kVERTTYPE_Mesh_Console);
    YX_REGISTER_ENUM(kVERTTYPE_Skin_Expand);
    YX_REGISTER_ENUM(kVERTTYPE_Skin_Console);
    // The format the screen quad's vertices and declaration use.
    YX_REGISTER_ENUM(kVERTTYPE_Position);
    YX_REGISTER_ENUM(kVERTTYPE_Morph);
    YX_REGISTER_ENUM(kVERTTYPE_DebugTri);
    YX_REGISTER_ENUM(kVERTTYPE_DebugLine);
    YX_REGISTER_ENUM(kVERTTYPE_Utility);
    YX_REGISTER_ENUM(kVERTTYPE_QuadTerrain);
    YX_REGISTER_ENUM(kVERTTYPE_QuadTerrain_Console);
    YX_REGISTER_ENUM(kVERTTYPE_Particle);
    YX_REGISTER_ENUM(kVERTTYPE_Ribbon);
    YX_REGISTER_ENUM(kVERTTYPE_Fur);
    YX_REGISTER_ENUM(kVERTTYPE_AmbMesh_Expand);
    YX_REGISTER_ENUM(kVERTTYPE_AmbMesh_Console);
    YX_REGISTER_ENUM(kVERTTYPE_MemExport);
    YX_REGISTER_ENUM(kVERTTYPE_DeferredLight);
    YX_REGISTER_ENUM(kVERTTYPE_Lighting);
    // The constant for no format is registered like the others, so it too has a name.
    YX_REGISTER_ENUM(kVERTTYPE_NONE);
}

}  // namespace

// The two StaticType calls drop their results and are made only for their effect, before any
// constant is registered. Nothing here guards against a second run: a call made after start-up
// goes through every registration again, so the registry has to accept a repeated constant. If
// this file is linked from a static library, the initializer below runs only when the linker takes
// the object in, which a reference to this function brings about.
void RegisterRenderEnums() {
    (void)TextureRsMgr::MungeParams::StaticType();
    (void)MeshRsMgr::MungeParams::StaticType();
    // The helpers are local to this file, so other files can reach them only through this
    // function. A new group needs its own call here, or its names are never registered.
    RegisterTextureEnums();
    RegisterMaterialEnums();
    RegisterMaterialDebugEnum();
    RegisterVertexFormatEnum();
}

namespace {
// Text data read before start-up finishes (tests, tools) already names these.
[[maybe_unused]] const bool s_renderEnumNames = (RegisterRenderEnums(), true);
}  // namespace

}  // namespace Yx
