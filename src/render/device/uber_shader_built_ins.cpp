// The seventeen built-in uber shaders: their defaults and branches, in
// branch order (which is also the suffix order of permutation names).
#include <initializer_list>

#include "core/assert.h"
#include "render/device/uber_shader.h"

namespace Yx {

namespace {

// ORs one bit per flag, so a flag listed twice changes nothing and an empty list gives 0. Being
// constexpr, it costs the tables below no run-time state.
constexpr uint64_t UberBits(std::initializer_list<uint32_t> flags) {
    uint64_t bits = 0;
    for (uint32_t flag : flags)
        bits |= ShaderBranchBit(flag);
    return bits;
}

// One row of a branch table. The rows use designated initializers, which C++ requires in
// declaration order, so moving a field here means reordering each row that names it. A field left
// out keeps its default: no mask bits, no text of its own. The activates mask need not name the
// row's own flag, since the branch already holds that bit when the row is merged in.
struct UberBranchSource {
    uint32_t flag;
    bool performance = false;
    uint64_t activates = 0;
    uint64_t excludes = 0;
    const char* vertexShader = nullptr;
    const char* pixelShader = nullptr;
    const char* stateBlock = nullptr;
    const char* modifier = nullptr;
    const char* vertexFormat = nullptr;
    // These two masks settle which branch names the pixel shader when two of them do. In the mesh
    // tables Bin names a depth shader only together with Dep, and Dep names its own only without
    // Bin, so for any key at most one of the pair applies. Draw-time key building does not read
    // them.
    uint64_t pixelShaderRequirements = 0;
    uint64_t pixelShaderExclusions = 0;
};

// The defaults of one kind. These rows are filled by position, so the field order matters here
// too; modifiers and vertexFormat may be null.
struct UberKindSource {
    uint32_t id;
    const char* vertexShader;
    const char* pixelShader;
    const char* stateBlock;
    const char* modifiers;
    const char* vertexFormat;
};

constexpr const char* kUberMeshFormat = "kVERTTYPE_Mesh_Console";
constexpr const char* kUberSkinFormat = "kVERTTYPE_Skin_Console";
constexpr const char* kUberTerrainFormat = "kVERTTYPE_QuadTerrain_Console";

// Builds one kind and hands ownership to the caller. Only the text pointers are stored, so each
// string must outlive the shader, as the literals in these tables do. The masks are copied exactly
// as listed, holding direct links only; chains between branches are left for ResolveActivations.
UberShader* MakeUberKind(const UberKindSource& kind, std::initializer_list<UberBranchSource> branches) {
    // The class's operator new is noexcept and may return null, in which case the constructor is
    // skipped and the slot stays null.
    auto* shader = new UberShader(ShaderId::BuiltIn(kind.id));
    if (shader == nullptr)
        return nullptr;  // the kind draws with its base program alone
    shader->DefaultVertexShader = kind.vertexShader;
    shader->DefaultPixelShader = kind.pixelShader;
    shader->DefaultStateBlock = kind.stateBlock;
    shader->DefaultModifiers = kind.modifiers;
    shader->DefaultVertexFormat = kind.vertexFormat;
    for (const UberBranchSource& source : branches) {
        UberShaderBranch* branch = shader->AddBranch(source.flag, source.performance);
        YX_ASSERT(branch != nullptr);  // the table names each flag once, at most 27 per kind
        if (branch == nullptr)
            continue;
        // Merged with OR because AddBranch has already put the branch's own bit in this mask; a
        // plain assignment would lose it, and choosing the branch would no longer set its bit in
        // the key.
        branch->activations |= source.activates;
        branch->exclusions = source.excludes;
        branch->VertexShader = source.vertexShader;
        branch->PixelShader = source.pixelShader;
        branch->StateBlock = source.stateBlock;
        branch->Modifier = source.modifier;
        branch->VertexFormat = source.vertexFormat;
        branch->pixelShaderRequirements = source.pixelShaderRequirements;
        branch->pixelShaderExclusions = source.pixelShaderExclusions;
    }
    return shader;
}

// Both particle kinds share one branch list, so their keys mean the same and one selection
// function serves them. They differ in their defaults and in whether Sft and Uvd bring a pixel
// shader of their own.
UberShader* MakeParticleUberKind(const UberKindSource& kind, bool vposOverrides) {
    using namespace ShaderBranches;
    const char* vpos = vposOverrides ? "ParticleAdvancedVposPS" : nullptr;
    // Lta activates Lit because it is a special case of it: lighting model 1 sets both bits, any
    // other nonzero model sets Lit alone. Blm excludes Dbg, while Dbg excludes five branches and
    // activates Bil and Ocn.
    return MakeUberKind(
        kind, {
                  {.flag = Anm},
                  {.flag = Bil, .performance = true},
                  {.flag = Blm, .excludes = UberBits({Dbg}), .stateBlock = "ParticleBloomStateBlock"},
                  {.flag = Dbg, .activates = UberBits({Bil, Ocn}), .excludes = UberBits({Anm, Lit, Lta, Sft, Uvd})},
                  {.flag = Lit},
                  {.flag = Lta, .activates = UberBits({Lit})},
                  {.flag = Ocn},
                  {.flag = Sft, .pixelShader = vpos},
                  {.flag = Uvd, .pixelShader = vpos},
              });
}

}  // namespace

// Fills the slots with unresolved masks. ResolveActivations must run next and
// EnumeratePermutations after it, because the enumeration and the draw-time keys both rely on
// completed masks. A slot is null when its kind could not be allocated, so users of Get have to
// expect null even for a valid id.
void UberShaderTable::BuildBuiltIns() {
    using namespace ShaderBranches;
    // The table owns its kinds, so an earlier set has to go before the slots are overwritten;
    // otherwise a second build would leak it.
    Destroy();
    // Bloom, debug and depth each switch on all seven of these. Whatever subset a material uses,
    // the listed masks then give the same seven bits, so 2^7 = 128 combinations share one
    // permutation.
    const uint64_t meshDetail = UberBits({La1, Lmk, Nm1, Nm2, Rim, Shr, Spc});
    // Row order is suffix order, so moving a row renames permutations and the library's programs
    // are no longer found under their names. Links are direct only: Shd names Shc, Shc names Dep,
    // and Dep names the detail set. An exclusion removes just the bits it lists. By the masks as
    // written, binary alpha on a decal drops Dec but keeps the Nm1, Rim, Shr and Trn that Dec
    // brought in.
    m_slots[ShaderIds::RenderMesh] = MakeUberKind(
        {ShaderIds::RenderMesh, "RenderMeshVS", "RenderMeshPS", "OpaqueStateBlock", nullptr, kUberMeshFormat},
        {
            {.flag = Bin,
             .excludes = UberBits({Dec}),
             .pixelShader = "RenderMeshPSDepth",
             .modifier = "AlphaTestEnable = true",
             .pixelShaderRequirements = UberBits({Dep})},
            {.flag = Blm,
             .activates = meshDetail,
             .excludes = UberBits({Bin, Dbg, Dec, Env, Inc, Lusc, Pnt, Prj, Trn}),
             .stateBlock = "BloomStateBlock"},
            {.flag = Dbg, .activates = meshDetail, .excludes = UberBits({Env, Pnt, Prj})},
            {.flag = Dec, .activates = UberBits({Nm1, Rim, Shr, Trn})},
            {.flag = Dep,
             .activates = meshDetail,
             .excludes = UberBits({Blm, Dbg, Dec, Env, Inc, Lusc, Trn}),
             .vertexShader = "RenderMeshVSDepth",
             .pixelShader = "RenderMeshPSDepth",
             .stateBlock = "DefaultStateBlock",
             .modifier = "ColorWriteEnable = 0",
             .pixelShaderExclusions = UberBits({Bin})},
            {.flag = DpC, .activates = UberBits({Dep}), .modifier = "ColorWriteEnable = 15"},
            {.flag = Env, .excludes = UberBits({Dec})},
            {.flag = Flg, .excludes = UberBits({Dec, Skn})},
            {.flag = Fld, .activates = UberBits({Flg, Nm1})},
            {.flag = Inc, .excludes = UberBits({Dec})},
            {.flag = La1, .activates = UberBits({Shr})},
            {.flag = Lmk, .performance = true, .activates = UberBits({La1})},
            {.flag = Nm1, .performance = true, .activates = UberBits({Shr})},
            {.flag = Nm2, .performance = true, .activates = UberBits({Nm1})},
            {.flag = Pnt, .activates = UberBits({Nm2, Trn})},
            {.flag = Prj, .activates = UberBits({Nm2, Trn})},
            {.flag = Rgd, .activates = UberBits({Skn})},
            {.flag = Rim},
            {.flag = Shc,
             .activates = UberBits({Dep}),
             .stateBlock = "DefaultStateBlock",
             .modifier = "ZFunc = LessEqual"},
            {.flag = Shd, .activates = UberBits({Shc}), .modifier = "ColorWriteEnable = 15"},
            {.flag = Shr, .performance = true},
            {.flag = Skn, .vertexFormat = kUberSkinFormat},
            {.flag = Spc, .performance = true, .activates = UberBits({Shr})},
            {.flag = Lusc, .activates = UberBits({Inc, Nm1, Rim}), .excludes = UberBits({Dec})},
            {.flag = Trn, .activates = UberBits({Spc}), .stateBlock = "AlphaBlendStateBlock"},
        });
    // Dep activates Sho and SM0 excludes it, so by these masks a depth draw with SM0 chosen ends
    // as Dep and SM0 without Sho. Dep also excludes Fad, so a fading mesh uses the same depth
    // permutation as a solid one. Unlike the main mesh, Dep here writes colour (ColorWriteEnable =
    // 15).
    m_slots[ShaderIds::RenderAmbMesh] =
        MakeUberKind({ShaderIds::RenderAmbMesh, "RenderAmbMeshVS", "RenderAmbMeshPS", "DefaultStateBlock",
                      "Cullmode = None", nullptr},
                     {
                         {.flag = Bin,
                          .pixelShader = "RenderAmbMeshDepthPS",
                          .modifier = "AlphaTestEnable = true",
                          .pixelShaderRequirements = UberBits({Dep})},
                         {.flag = Dbg, .activates = UberBits({Wnd}), .excludes = UberBits({SM0})},
                         {.flag = Dep,
                          .activates = UberBits({Sho}),
                          .excludes = UberBits({Dbg, Fad}),
                          .vertexShader = "RenderAmbMeshDepthVS",
                          .pixelShader = "RenderAmbMeshDepthPS",
                          .stateBlock = "DefaultStateBlock",
                          .modifier = "ColorWriteEnable = 15",
                          .pixelShaderExclusions = UberBits({Bin})},
                         {.flag = Fad},
                         {.flag = Sho},
                         {.flag = SM0, .excludes = UberBits({Sho})},
                         {.flag = Wnd},
                     });
    // With a single branch there are just two possible keys: 0 and the Lrp bit.
    m_slots[ShaderIds::RenderSkyBox] = MakeUberKind(
        {ShaderIds::RenderSkyBox, "RenderSkyBoxVS", "RenderSkyBoxPS", "DefaultStateBlock", nullptr, nullptr},
        {{.flag = Lrp}});
    // Passing true gives Sft and Uvd the Vpos pixel shader. The normal-mapped kind below passes
    // false, and those two branches then name no pixel shader.
    m_slots[ShaderIds::RenderParticleAdvanced] =
        MakeParticleUberKind({ShaderIds::RenderParticleAdvanced, "ParticleAdvancedVS", "ParticleAdvancedPS",
                              "ParticleAdditiveStateBlock", nullptr, nullptr},
                             true);
    m_slots[ShaderIds::RenderParticleNormalAdvanced] =
        MakeParticleUberKind({ShaderIds::RenderParticleNormalAdvanced, "ParticleNormalAdvancedVS",
                              "ParticleNormalAdvancedPS", "ParticleAdditiveStateBlock", nullptr, nullptr},
                             false);
    // A reduced particle list without the billboard, lighting, softness and ocean branches. Its
    // Dbg therefore has only Anm and Uvd to exclude and nothing to activate.
    m_slots[ShaderIds::RenderRibbonAdvanced] =
        MakeUberKind({ShaderIds::RenderRibbonAdvanced, "RibbonAdvancedVS", "RibbonAdvancedPS",
                      "ParticleAdditiveStateBlock", nullptr, nullptr},
                     {
                         {.flag = Anm},
                         {.flag = Blm, .excludes = UberBits({Dbg}), .stateBlock = "ParticleBloomStateBlock"},
                         {.flag = Dbg, .excludes = UberBits({Anm, Uvd})},
                         {.flag = Uvd, .pixelShader = "RibbonAdvancedPSVPOS"},
                     });
    // The material branches form a chain, Mt3 to Mt2 to Mt1. Selection adds only the one matching
    // the material count, so with four materials it adds Mt3 and the completed masks must supply
    // Mt2 and Mt1. Au2 activates Mt1 as well, so two auto-projected materials always come with the
    // second material's branch.
    m_slots[ShaderIds::RenderQuadTerrainDynamic] =
        // Terrain winds counter-clockwise from above: the terrain block culls
        // the undersides where the opaque one would cull the tops.
        MakeUberKind({ShaderIds::RenderQuadTerrainDynamic, "RenderQuadTerrainVS", "RenderQuadTerrainPS",
                      "TerrainStateBlock", nullptr, kUberTerrainFormat},
                     {
                         {.flag = Au1},
                         {.flag = Au2, .activates = UberBits({Mt1, Au1})},
                         {.flag = Dbg, .activates = UberBits({Env, Nm1, Shr, Mac, Mt1, Mt2, Mt3})},
                         {.flag = Env, .performance = true},
                         {.flag = Mac, .performance = true},
                         {.flag = Mt1},
                         {.flag = Mt2, .activates = UberBits({Mt1})},
                         {.flag = Mt3, .activates = UberBits({Mt2})},
                         {.flag = Nm1, .performance = true, .activates = UberBits({Shr})},
                         {.flag = Shr, .performance = true},
                     });
    // Parallel arrays: entry i of one belongs to entry i of the other. The two static kinds differ
    // only in id and vertex shader.
    const uint32_t staticTerrain[] = {ShaderIds::RenderQuadTerrainStatic, ShaderIds::RenderQuadTerrainStaticMesh};
    const char* staticVertex[] = {"RenderQuadTerrainStaticVS", "RenderQuadTerrainStaticMeshVS"};
    for (uint32_t i = 0; i < 2; ++i) {
        m_slots[staticTerrain[i]] = MakeUberKind({staticTerrain[i], staticVertex[i], "RenderQuadTerrainStaticPS",
                                                  "DefaultStateBlock", nullptr, kUberTerrainFormat},
                                                 {{.flag = Dbg, .activates = UberBits({Fad})}, {.flag = Fad}});
    }
    // No branch here excludes another and no activation chain is longer than one step, so the key
    // is simply the union of the chosen branches, plus Trn for Pnt and Prj.
    m_slots[ShaderIds::RenderHair] = MakeUberKind(
        {ShaderIds::RenderHair, "RenderHairVS", "RenderHairPS", "OpaqueStateBlock", nullptr, kUberMeshFormat},
        {
            {.flag = Bin, .modifier = "AlphaTestEnable = true"},
            {.flag = Dbg},
            {.flag = Edg},
            {.flag = Nm1},
            {.flag = Pnt, .activates = UberBits({Trn})},
            {.flag = Prj, .activates = UberBits({Trn})},
            {.flag = Skn, .vertexFormat = kUberSkinFormat},
            {.flag = Trn, .stateBlock = "AlphaBlendStateBlock"},
        });
    // Kinds whose only option is skinning, which swaps the mesh vertex format for the skinned one.
    // A kind added here also needs a case in UberShader::SelectionKey; without one its key stays 0
    // and Skn is never chosen.
    const UberKindSource skinned[] = {
        {ShaderIds::RenderLight, "RenderLightVS", "RenderLightPS", "AdditiveStateBlock", nullptr, kUberMeshFormat},
        {ShaderIds::RenderLightFalloff, "RenderSoftLightVS", "RenderLightFalloffPS", "AdditiveStateBlock", nullptr,
         kUberMeshFormat},
        {ShaderIds::RenderLightFalloffBillboard, "RenderSoftLightBillboardVS", "RenderLightFalloffBillboardPS",
         "AdditiveStateBlock", nullptr, kUberMeshFormat},
        {ShaderIds::RenderLavaNew, "RenderLavaNewVS", "RenderLavaNewPS", "DefaultStateBlock", nullptr, kUberMeshFormat},
        {ShaderIds::RenderSimpleVolumeFog, "RenderSimpleVolumeFogVS", "RenderSimpleVolumeFogPS", "DefaultStateBlock",
         nullptr, kUberMeshFormat},
        {ShaderIds::RenderVideoScreen, "RenderVideoScreenVS", "RenderVideoScreenPS", "DefaultStateBlock", nullptr,
         kUberMeshFormat},
        {ShaderIds::RenderStream, "RenderStreamVS", "RenderStreamPS", "DefaultStateBlock", nullptr, kUberMeshFormat},
    };
    for (const UberKindSource& kind : skinned)
        m_slots[kind.id] = MakeUberKind(kind, {{.flag = Skn, .vertexFormat = kUberSkinFormat}});
}

}  // namespace Yx
