/*
 * Turns an instance into a snapshot that one frame can draw, and draws it. Prepare runs first: it
 * settles the mesh level and materials, builds foliage motion, merges the flags and enters the
 * snapshot in the frame's lists. Draw and DrawDepth come later and read what Prepare stored,
 * checking again that the mesh is resident before they fill a draw record and submit it. Shared
 * templates do the common part and call back into the draw methods of the snapshot's own kind.
 */
#include "render/scene/mesh_snapshot.h"

#include <algorithm>
#include <cmath>

#include "object/reflection/attribute_modifier.h"
#include "render/device/material.h"
#include "render/device/mesh_set.h"
#include "render/device/render_context.h"
#include "render/device/shader_id.h"
#include "render/device/shader_var.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/frame_arena.h"
#include "render/scene/material_list.h"
#include "render/scene/mesh_instance.h"
#include "render/scene/scene_frame.h"

namespace Yx {

namespace {

// Instance render-flag bit i becomes snapshot flag kInstanceMap[i].
constexpr uint32_t kInstanceMap[11] = {0x2, 0x4, 0x8, 0x10, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x8000, 0x40000};

}  // namespace

// Bits above 10 are dropped. For example 0x11, bits 0 and 4, becomes 0x2 | 0x200 = 0x202.
uint32_t RenderSnapshot::MapInstanceFlags(uint32_t renderFlags) {
    uint32_t mapped = 0;
    for (uint32_t bit = 0; bit < 11; ++bit)
        if ((renderFlags & (1u << bit)) != 0)
            mapped |= kInstanceMap[bit];
    return mapped;
}

uint32_t RenderSnapshot::MapMaterialFlags(uint32_t renderFlags) {
    // Bit 0 is not carried, bit 3 is both blended bits, bit 10 stays out.
    uint32_t mapped = MapInstanceFlags(renderFlags & 0x3F6u);
    if ((renderFlags & 0x8u) != 0)
        mapped |= kFlag_Blended | kFlag_BlendedLate;
    return mapped;
}

void RenderSnapshot::Prepare(SceneFrame& frame, const vec3&, TaskDispatcher*, FrameArena&) { owner = &frame; }

void MeshSnapshot::AddShadowCaster(SceneFrame& frame, const Sphere& sphere, float reach) {
    owner = &frame;
    castsShadow = 1;
    shadowSphere = sphere;
    shadowReach = reach;
}

// Fills one slot per list entry, null where the material is not resident. Returns the mapped flags
// of the modified copies alone, so 0 when nothing is modified; FinishMesh merges them into the
// snapshot's flags.
uint32_t MeshSnapshot::ResolveMaterials(MeshInstance& instance, SceneFrame& frame) {
    const MaterialList* list = instance.CurrentMaterials();
    const uint32_t count = list != nullptr ? list->Count() : 0;
    materials.Resize(count);
    for (uint32_t i = 0; i < count; ++i)
        materials[i] = (*list)[i].GetIfResident();
    MaterialModifierBlock& block = instance.CurrentModifiers();
    if (block.compiled.Count() == 0)
        return 0;
    // Modifiers advance one time step per call, before any slot is looked at, so they keep running
    // even if no slot ends up using them.
    for (uint32_t g = 0; g < block.compiled.Count(); ++g)
        for (AttributeModifier* modifier : block.compiled[g].value) {
            modifier->Update(frame.timeStep);
            modifier->SetWeight(block.weight);
        }
    // With this set each slot looks up the same group, stored under an empty MaterialRef, instead
    // of the group for its own material.
    const bool everySlot = instance.ModifiesAllMaterials();
    uint32_t result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Array<AttributeModifier*>* group = block.compiled.Find(everySlot ? MaterialRef() : (*list)[i]);
        if (group == nullptr || materials[i] == nullptr)
            continue;
        // Out of room: the slot keeps the shared material.
        Material* copy = frame.Place<Material>(*materials[i]);
        if (copy == nullptr)
            continue;
        // If the frame's list does not take the copy, its destructor is run here and the slot
        // keeps the shared material.
        if (frame.modifiedMaterials.PushBack(copy) < 0) {
            copy->~Material();
            continue;
        }
        // Applied to the copy, because the shared material may serve other instances. The flags
        // are read afterwards so that they reflect the changes.
        for (const AttributeModifier* modifier : *group)
            modifier->Apply(copy);
        materials[i] = copy;
        result |= MapMaterialFlags(Material::GetRenderFlags(copy));
    }
    return result;
}

// Writes the foliage motion inputs into one arena block, which SetFoliageConstants later sends in
// parts. Without memory swayBlock stays as it was. Lengths are multiplied by the instance's scale,
// frequencies and wavelengths are not.
void MeshSnapshot::BuildSwayBlock(const FoliageSimParams& p, const SceneFrame& frame, FrameArena& arena) {
    float* block = static_cast<float*>(arena.Place(kSwayFloats * sizeof(float)));
    if (block == nullptr)
        return;
    const float t = frame.worldTime;
    const vec3 at = drawMatrix.GetTranslation();
    // Sine plus cosine plus 2 lies between 0 and 4, so the wind stays between 0 and 4/3 of its
    // magnitude and never reverses. At time 0 and the origin the factor is (0 + 1 + 2) / 3 = 1.
    // The position terms put neighbours out of step.
    const float wind =
        (std::sin(p.windResponseFreq.x * t + 0.1f * at.x) + std::cos(p.windResponseFreq.y * t + 0.15f * at.z) + 2.0f) *
        (1.0f / 3.0f) * p.windResponseMag;
    const float s = scale;
    const float ex = frame.viewA.position.x;
    const float ey = frame.viewA.position.y;
    block[0] = block[1] = block[2] = 0.0f;
    block[3] = p.branchFreq * t * 0.3f + ex * p.branchWavelength + 0.5f;
    block[4] = p.branchFreq * t * 1.2f + ey * p.branchWavelength;
    block[5] = p.leafFreq * t * 0.3f + ex * p.leafWavelength + 0.5f;
    block[6] = p.leafFreq * t * 1.2f + ey * p.leafWavelength;
    block[7] = p.windDirection.x * wind * s;
    block[8] = p.windDirection.y * wind * s;
    block[9] = p.windDirection.z * wind * s;
    block[10] = p.branchBendRange.x * s;
    // Ranges are stored as start and width: 0.2 to 0.5 at scale 2 becomes 0.4 and 0.6.
    block[11] = (p.branchBendRange.y - p.branchBendRange.x) * s;
    block[12] = p.leafBendRange.x * s;
    block[13] = (p.leafBendRange.y - p.leafBendRange.x) * s;
    block[14] = p.branchFreq;
    block[15] = std::max(p.branchFlutter, 1.0f);
    block[16] = p.branchWavelength;
    block[17] = p.branchWindResponseMag * s;
    block[18] = p.leafFreq;
    block[19] = std::max(p.leafFlutter, 1.0f);
    block[20] = p.leafWavelength;
    block[21] = 0.0f;
    swayBlock = block;
}

namespace {

bool Drawable(const MeshInstance& instance) {
    const MaterialList* list = instance.CurrentMaterials();
    return instance.CurrentMesh().GetIfResident() != nullptr && list != nullptr && list->IsReady();
}

}  // namespace

// Returns false, with the instance marked as not ready, if there is nothing to draw; Prepare then
// leaves the snapshot out of the frame's lists.
bool MeshSnapshot::BeginMesh(SceneFrame& frame, MeshInstance& instance) {
    owner = &frame;
    // Only an instance that has been drawn before falls back; a new one waits for the level it
    // asked for.
    if (!Drawable(instance) && instance.drawn != 0) {
        // Fall back to a ready level for this frame, keeping the wish.
        const int32_t requested = instance.RequestedLevel();
        instance.RequestLevel(instance.FindReadyLOD(requested));
        instance.ApplyLevelIfChanged();
        instance.RequestLevel(requested);
    }
    if (!Drawable(instance)) {
        instance.MarkNotReady(frame.buildTime);
        return false;
    }
    instance.drawn = 1;
    mesh = instance.CurrentMesh();
    level = instance.CurrentLevel();
    fade *= instance.FadeFactor(frame.buildTime);
    return true;
}

void MeshSnapshot::FinishMesh(SceneFrame& frame, MeshInstance& instance, uint32_t kindFlags) {
    const uint32_t modified = ResolveMaterials(instance, frame);
    // Read before the merge, so the kind and fading flags play no part in the drawable test below.
    const uint32_t previous = flags;
    const uint32_t mapped = MapInstanceFlags(instance.flags & MeshInstance::kFlag_RenderFlags);
    flags |= modified | mapped | kindFlags | (fade < 1.0f ? uint32_t(kFlag_Fading) : 0u);
    // Too faint for colour: the snapshot enters none of the lists below, but castsShadow is
    // untouched.
    if (colour != 0 && fade < kMinFade)
        colour = 0;
    if (colour == 0)
        return;
    if (((modified | previous | mapped) & kFlag_Drawable) != 0) {
        frame.drawables.PushBack(this);
        // Left out if it is not near and has kFlag_DepthUnlessNear. FillColourRecord applies the
        // opposite test to force a depth write in the colour draw.
        if (nearByte != 0 || (flags & kFlag_DepthUnlessNear) == 0)
            frame.depthList.PushBack(this);
    }
    if ((flags & kFlag_Glow) != 0)
        frame.glow.PushBack(this);
    if ((flags & kFlag_List1000) != 0)
        frame.list1000.PushBack(this);
}

void StaticMeshSnapshot::Prepare(SceneFrame& frame, const vec3&, TaskDispatcher*, FrameArena& arena) {
    owner = &frame;
    if (instance == nullptr || !BeginMesh(frame, *instance))
        return;
    if (foliage != nullptr)
        BuildSwayBlock(*foliage, frame, arena);
    FinishMesh(frame, *instance, kFlag_StaticSnapshot | kFlag_StaticMesh);
}

void MeshSnapshot::NoteDrawn(const Mesh& data, bool colour) const {
    if (owner != nullptr)
        owner->NoteMeshDrawn(data, colour);
}

// White textures take the place of the shadow targets when the object receives no shadows or a
// target is missing, so those of an earlier draw are not sampled.
void RenderSnapshot::SetShadowReceiving(RenderContext& context, bool receives) const {
    context.SetShaderBool(ShaderVars::g_bShadowRec, receives);
    Texture* white = context.defaultTextures[kDefaultTextureWhite];
    Texture* overlay = white;
    Texture* atlas = white;
    if (receives && owner != nullptr) {
        if (owner->targets.shadowOverlay != nullptr)
            overlay = owner->targets.shadowOverlay;
        if (owner->targets.shadowAtlas != nullptr)
            atlas = owner->targets.shadowAtlas;
    }
    // Nothing to bind leaves the sampler as it was rather than unbinding it.
    if (overlay != nullptr)
        context.SetShaderTexture(ShaderVars::g_samShadowOverlay, overlay);
    if (atlas != nullptr)
        context.SetShaderTexture(ShaderVars::g_samShadowMapAtlas, atlas);
}

void MeshSnapshot::BindReceiverState(RenderContext& context) const {
    SetShadowReceiving(context, nearByte != 0);
    if (owner == nullptr)
        return;
    constexpr uint32_t kBlendedPasses = 2 | 4;
    // Masks with bit 2 or 4 bind the object's lights; others reset them, so one object's lights do
    // not carry over to the next. Mask 14 has both bits, so lights are bound before Combined
    // splits the passes.
    if ((context.passMask & kBlendedPasses) != 0 || (flags & kFlag_LightsEveryPass) != 0)
        owner->BindObjectLights(*this, context);
    else
        owner->ResetObjectLights(context);
}

// Forgets the bound material and program, so the next draw sets them again. Combined needs this
// when it changes the pass mask.
void MeshSnapshot::ResetPassCaches(RenderContext& context) {
    context.currentMaterial = nullptr;
    context.SetProgramBound(false);
}

// Scales motion by size on screen. Halfway between the first two ramp points a is 0.5 and the wind
// is halved with it; b follows the other two points. Colour and depth draws both call this, so
// that their shapes match.
void MeshSnapshot::SetFoliageConstants(const MeshDrawRecord& params, RenderContext& context) const {
    if (swayBlock == nullptr)
        return;
    const float s = screenSize * params.sizeScale;
    // A NaN size takes no motion.
    const float a = std::clamp((s - kFoliageRamp[0]) / (kFoliageRamp[1] - kFoliageRamp[0]), 0.0f, 1.0f);
    const float b = std::clamp((s - kFoliageRamp[2]) / (kFoliageRamp[3] - kFoliageRamp[2]), 0.0f, 1.0f);
    const float* block = swayBlock;
    const float strength[3] = {a, b, b};
    context.SetShaderVector3(ShaderVars::g_vFoliageMotionStrength, strength);
    const float wind[3] = {block[kSway_Wind] * a, block[kSway_Wind + 1] * a, block[kSway_Wind + 2] * a};
    context.SetShaderVector3(ShaderVars::g_vWind, wind);
    context.SetShaderVector4(ShaderVars::g_vFoliageOffset, block + kSway_Offset);
    context.SetShaderVector2(ShaderVars::g_vBranchBendRange, block[kSway_BranchRange], block[kSway_BranchRange + 1]);
    context.SetShaderVector2(ShaderVars::g_vLeafBendRange, block[kSway_LeafRange], block[kSway_LeafRange + 1]);
    context.SetShaderVector4(ShaderVars::g_vBranchParams, block + kSway_BranchParams);
    context.SetShaderVector4(ShaderVars::g_vLeafParams, block + kSway_LeafParams);
}

void MeshSnapshot::FillColourRecord(MeshDrawRecord& params, const RenderContext& context) const {
    // The record points into the snapshot and must not outlive it.
    params.modelMatrix = &drawMatrix.m[0][0];
    // Takes the shader blend; the snapshot's own fade reaches the draw through the modifiers in
    // DrawColour.
    params.fade = shaderBlend;
    params.materials = materials.Data();
    params.materialCount = materials.Count();
    // The pass index counts only when the masks meet; -1 (none) reads as 0.
    params.quality = (context.passMask & passMask) != 0 && passValue > 0 ? uint8_t(passValue) : 0;
    params.flagA = colour;
    params.flagB = castsShadow;
    params.listPresent = (flags & kFlag_List1000) != 0 ? 1 : 0;
    params.flagC = nearByte == 0 && (flags & kFlag_DepthUnlessNear) != 0 ? 1 : 0;
    params.forceDepthWrite = params.flagC;
}

// With depthCastersOnly set, a fading or non-opaque snapshot is refused, as it would leave solid
// depth for something seen through.
bool MeshSnapshot::CastsDepth(const MeshDrawRecord& params) const {
    return params.depthCastersOnly == 0 || ((flags & kFlag_Opaque) != 0 && (flags & kFlag_Fading) == 0);
}

template <class Kind>
bool MeshSnapshot::DrawResident(const Kind& snapshot, RenderContext& context) {
    const Mesh* data = snapshot.mesh.GetIfResident();
    if (data == nullptr)
        return false;
    snapshot.BindReceiverState(context);
    MeshDrawRecord params;
    // 14 is 8 | 6, the two masks Combined runs one after the other.
    if (context.passMask == 14)
        return snapshot.DrawCombined(params, context, *data);
    return snapshot.DrawColour(params, context, *data);
}

template <class Kind>
bool MeshSnapshot::DrawResidentDepth(const Kind& snapshot, RenderContext& context) {
    const Mesh* data = snapshot.mesh.GetIfResident();
    if (data == nullptr)
        return false;
    MeshDrawRecord params;
    params.depthCastersOnly = snapshot.owner != nullptr && snapshot.owner->opaqueDepthOnly ? 1 : 0;
    return snapshot.DrawShadowDepth(params, context, *data);
}

// Draws in up to two rounds: depth then colour under mask 8 if the snapshot is fading or blended
// late, and colour under mask 6 if it is blended. Depth goes first so that the colour draw finds
// it already laid down. A snapshot with none of these flags draws nothing and returns false.
template <class Kind>
bool MeshSnapshot::Combined(const Kind& snapshot, const MeshDrawRecord& params, RenderContext& context,
                            const Mesh& data) {
    const uint32_t saved = context.passMask;
    bool drew = false;
    if ((snapshot.flags & (kFlag_Fading | kFlag_BlendedLate)) != 0) {
        ResetPassCaches(context);
        context.passMask = 8;
        const ShaderId* savedOverride = context.shaderOverride;
        context.shaderOverride = &ShaderId::BuiltIn(ShaderIds::RenderMesh);
        context.SetShaderBool(ShaderVars::g_bDepth, true);
        // Each draw gets its own copy, because the draw methods write into their record.
        MeshDrawRecord depth = params;
        drew = snapshot.DrawShadowDepth(depth, context, data);
        // Put back before the colour draw, which applies its fade only while no override is set.
        context.shaderOverride = savedOverride;
        context.SetShaderBool(ShaderVars::g_bDepth, false);
        MeshDrawRecord colour = params;
        drew = snapshot.DrawColour(colour, context, data) || drew;
    }
    if ((snapshot.flags & kFlag_Blended) != 0) {
        ResetPassCaches(context);
        context.passMask = 6;
        MeshDrawRecord colour = params;
        drew = snapshot.DrawColour(colour, context, data) || drew;
    }
    // The caller gets its own mask back, and the caches are cleared because the bound state
    // belongs to the last round's mask.
    context.passMask = saved;
    ResetPassCaches(context);
    return drew;
}

// ---- Static meshes.

bool StaticMeshSnapshot::DrawColour(MeshDrawRecord& params, RenderContext& context, const Mesh& data) const {
    FillColourRecord(params, context);
    params.stencilKey = 0;
    SetFoliageConstants(params, context);
    // params.modifiers may point at this local, so the record must not be drawn again after this
    // method returns. A fade of 0.5 sets the full override mask, a fade of 1 leaves it at 0.
    MaterialModifierValues fading;
    if (context.shaderOverride == nullptr && (flags & kFlag_Fading) != 0) {
        fading.transparency = fade;
        fading.passOverrideMask = fade < 1.0f ? 0xFFFFFFFFu : 0u;
        params.modifiers = &fading;
    }
    DrawMesh(params, context, data);
    NoteDrawn(data, true);
    return true;
}

bool StaticMeshSnapshot::DrawShadowDepth(MeshDrawRecord& params, RenderContext& context, const Mesh& data) const {
    if (!CastsDepth(params))
        return false;
    params.modelMatrix = &drawMatrix.m[0][0];
    params.depthParam = scale;
    params.flagA = colour;
    params.flagB = castsShadow;
    params.materials = materials.Data();
    params.materialCount = materials.Count();
    SetFoliageConstants(params, context);
    DrawMeshDepth(data, context, params);
    NoteDrawn(data, false);
    return true;
}

bool StaticMeshSnapshot::DrawCombined(const MeshDrawRecord& params, RenderContext& context, const Mesh& data) const {
    return Combined(*this, params, context, data);
}

bool StaticMeshSnapshot::Draw(RenderContext& context) { return DrawResident(*this, context); }

bool StaticMeshSnapshot::DrawDepth(RenderContext& context) { return DrawResidentDepth(*this, context); }

// The template bodies are in this source file. Static meshes instantiate them through the calls
// above; the dynamic kind is not used here and needs these lines to link.
template bool MeshSnapshot::Combined<DynamicMeshSnapshot>(const DynamicMeshSnapshot&, const MeshDrawRecord&,
                                                          RenderContext&, const Mesh&);
template bool MeshSnapshot::DrawResident<DynamicMeshSnapshot>(const DynamicMeshSnapshot&, RenderContext&);
template bool MeshSnapshot::DrawResidentDepth<DynamicMeshSnapshot>(const DynamicMeshSnapshot&, RenderContext&);

}  // namespace Yx
