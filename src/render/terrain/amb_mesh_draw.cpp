/*
 * Turns one ambient cell snapshot into instanced mesh draws, and hooks that work into the scene
 * code at static initialisation. In the frame stage UpdateAmbientMeshes moves the grid and has it
 * list its cells; the draw hook then enters Draw, which resolves the snapshot to its patch, sets
 * the cell and layer constants and calls DrawMeshInstances for the mesh slots to be drawn. Depth
 * and colour draws share snapshot.depthComplete: a depth draw may set it, and a later colour draw
 * reads it for the non-fading layers and leaves it false.
 */
#include "render/terrain/amb_mesh_draw.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/mesh_draw.h"
#include "render/device/render_context.h"
#include "render/device/render_enums.h"
#include "render/device/shader_id.h"
#include "render/device/shader_var.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"
#include "render/scene/amb_mesh_grid.h"
#include "render/scene/amb_mesh_snapshot.h"
#include "render/scene/frame_services.h"
#include "render/scene/scene_frame.h"
#include "render/scene/shadow_cascades.h"
#include "render/terrain/amb_tile_data.h"

namespace Yx {

namespace AmbMeshDraw {

namespace {

// Bits of the context's pass mask. A layer is drawn only when its own bit is set there, so one
// Draw call can take either kind or both.
constexpr uint32_t kPassNear = 1;
constexpr uint32_t kPassFading = 8;

void SetVector4(RenderContext& context, uint32_t var, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    context.SetShaderVector4(var, v);
}

void SetVector3(RenderContext& context, uint32_t var, const vec3& v) {
    const float xyz[3] = {v.x, v.y, v.z};
    context.SetShaderVector3(var, xyz);
}

// A part's material when it can be drawn; otherwise it is asked for.
const Material* PartMaterial(const Mesh& mesh, const MeshSubset& part, RsRefBase& ref) {
    if (part.materialIndex >= mesh.materials.Count())
        return nullptr;
    // The caller needs the reference as well as the material: the colour draws' stencil value is
    // its row % 31 + 1, which stays in 1 to 31 and is never 0. Row 62 gives 1 and row 40 gives 10.
    ref = mesh.materials[part.materialIndex];
    const RsRef<Material> material(ref.Value());
    const Material* resident = material.GetIfResident();
    if (resident == nullptr && material.IsValid())
        material.RequestLoad(1);
    return resident;
}

}  // namespace

float DensityFraction(const SceneFrame& frame) {
    const float smallest = std::min({frame.ambientDensity[0], frame.ambientDensity[1], frame.ambientDensity[2]});
    // std::min passes a NaN through only from its first argument: test all.
    for (const float scale : frame.ambientDensity)
        if (std::isnan(scale))
            return 1.0f;
    // Scales of 0.8, 0.5 and 2 give 0.5; three scales above 1 give 1, so a slot's count is never
    // raised past its own instances.
    return std::clamp(smallest, 0.0f, 1.0f);
}

uint32_t DrawMeshInstances(RenderContext& context, const Mesh& mesh, bool depth, const VertexBufferRecord& instances,
                           uint32_t first, uint32_t last) {
    GraphicsManager* graphics = GraphicsManager::Get();
    // last is inclusive, so it must stay below the vertex count: a buffer of 100 instances allows
    // 99 at most. A range that does not fit is refused whole, not shortened.
    if (graphics == nullptr || last < first || last >= instances.VertexCount())
        return 0;
    // The box goes to the shader as centre and half extent: 0 to 4 along an axis becomes centre 2,
    // range 2.
    SetVector3(context, ShaderVars::g_vSubsetCenter, (mesh.boxB.min + mesh.boxB.max) * 0.5f);
    SetVector3(context, ShaderVars::g_vSubsetRange, (mesh.boxB.max - mesh.boxB.min) * 0.5f);
    const VertexFormat* instanceFormat = GetVertexFormat(kVERTTYPE_AmbMesh_Expand);
    uint32_t draws = 0;
    for (const MeshSubset* part : mesh.subsets) {
        if (part == nullptr || part->indices == nullptr || part->streams.IsEmpty())
            continue;
        RsRefBase ref;
        const Material* material = PartMaterial(mesh, *part, ref);
        if (material == nullptr)
            continue;
        const bool twoSided = (material->flags & Material::kFlagDoubleSided) != 0;
        context.SetShaderBool(ShaderVars::g_bDoubleSided, twoSided);
        if (depth) {
            const bool alphaTested = material->blendMode == kBLEND_BinaryAlpha || material->blendMode == kBLEND_Alpha;
            if (!SetDepthMaterialConstants(context, *material, alphaTested))
                continue;
        } else if (!SetMaterialConstants(nullptr, context, *material, 1.0f)) {
            // Only the colour draw asks for textures; the part is left out now and can be drawn
            // once its constants can be set.
            material->RequestTextures(true);
            continue;
        }
        context.RequestShader(&ShaderId::BuiltIn(ShaderIds::RenderAmbMesh));
        context.BindShader();
        // Rows are 32-bit: the identifier is the same for a material all run.
        if (!depth && context.DepthTarget() != nullptr)
            context.SetStencilMode(1, uint8_t(ref.Row() % 31 + 1));
        else
            context.SetStencilMode(0, 0);
        context.SetCull(twoSided ? kCullNone : kCullCounterClockwise);
        // The declaration joins the part's own streams with the instance format, so it is looked
        // up for each part and not once for the mesh.
        const VertexDeclarationRecord* declaration =
            graphics->GetVertexDeclarationForStreams(part->streams.Data(), part->streams.Count(), instanceFormat);
        if (declaration == nullptr)
            continue;
        context.DrawInstanced(*declaration, part->streams.Data(), part->streams.Count(), *part->indices, instances,
                              first, last);
        ++draws;
    }
    return draws;
}

bool Draw(AmbMeshSnapshot& snapshot, RenderContext& context, bool depth) {
    if (depth && !snapshot.whollyNear)
        return false;
    const AmbTileData* tile = nullptr;
    const AmbMeshPatch* patch = snapshot.tile != nullptr ? AmbTileData::PatchOf(*snapshot.tile, tile) : nullptr;
    if (patch == nullptr || patch->vertexBuffer == nullptr || snapshot.owner == nullptr) {
        // Cleared so that a later colour draw does not rely on an earlier depth draw of this
        // snapshot.
        snapshot.depthComplete = false;
        return false;
    }
    const SceneFrame& frame = *snapshot.owner;
    // The cell's minimum corner moved by the translation of worldToCamWorld. Only x and z take the
    // corner; y is the translation alone.
    const vec3 origin(snapshot.bounds.min.x + context.worldToCamWorld[12], context.worldToCamWorld[13],
                      snapshot.bounds.min.z + context.worldToCamWorld[14]);
    SetVector3(context, ShaderVars::g_vInstanceOrigin, origin);
    SetVector3(context, ShaderVars::g_vInstanceScale,
               vec3(AmbTileData::kCellSize, patch->heightScale, AmbTileData::kCellSize));
    // The grid sets the phase once a frame; every cell draws with it.
    context.SetShaderFloat(ShaderVars::g_fWindMotion, AmbMeshGrid::windMotion);
    const float fraction = DensityFraction(frame);
    // One and a half times the longer horizontal side: a 32 by 32 cell gives 48.
    const float cellReach = 1.5f * std::max(snapshot.bounds.max.x - snapshot.bounds.min.x,
                                            snapshot.bounds.max.z - snapshot.bounds.min.z);
    // The slots' instances lie end to end in the patch's buffer, in entry and then slot order, and
    // v is where the current slot starts. Slots of 10, 0 and 5 instances start at 0, 10 and 10.
    uint32_t v = 0;
    uint32_t drawn = 0;
    bool skipped = false;
    const uint32_t entries = std::min<uint32_t>(patch->entries.Count(), tile->meshData.Count());
    for (uint32_t i = 0; i < entries; ++i) {
        const AmbMeshPatchEntry& entry = patch->entries[i];
        // Such an entry is passed without moving v, so it must own no instances in the buffer.
        if (entry.count == 0)
            continue;
        const AmbMeshData& layer = tile->meshData[i];
        // A layer without a code reads as 0: it is not drawn, but its slots still move the offset.
        const uint32_t u = i < snapshot.codeCount && snapshot.codes != nullptr ? snapshot.codes[i] : 0;
        const bool fading = (u & AmbMeshGrid::kCode_Fades) != 0;
        const bool close = (u & AmbMeshGrid::kCode_Close) != 0;
        const uint32_t passBit = fading ? kPassFading : kPassNear;
        float c = entry.fadeDistance;
        float d = entry.fadeRange;
        if (frame.ambientNoFade != 0) {
            c = std::numeric_limits<float>::max();
            d = 10.0f;
        }
        if (frame.ambientMinFade != 0)
            c = std::max(c, cellReach);
        // The upper limit comes last so that it also binds the two overrides: with fading switched
        // off c becomes 176, and in a 32-unit cell the minimum raises a distance of 20 to 48.
        c = std::min(c, kMaxFade);
        // Keeps 0 <= low <= high whatever the entry holds; a reversed range collapses to its low
        // end.
        const float low = std::max(entry.rangeLow, 0.0f);
        const float high = std::max(low, entry.rangeHigh);
        context.SetShaderBool(ShaderVars::g_bFade, fading);
        context.SetShaderBool(ShaderVars::g_bShadowOverlay, !fading && snapshot.depthComplete);
        // Tested on the final c, after the overrides and the clamp.
        context.SetShaderBool(ShaderVars::g_bShadowMap0, c <= kShadowCascadeFar[0]);
        SetVector4(context, ShaderVars::g_vInstanceParams, c, 1.0f / d, low, high);
        const bool layerDrawn = (u & AmbMeshGrid::kCode_Drawn) != 0 && (passBit & context.passMask) != 0 &&
                                !(depth && fading);
        const uint32_t slots = std::min<uint32_t>({layer.numMesh, entry.meshCount, 3u});
        for (uint32_t j = 0; j < slots; ++j) {
            const uint32_t r = entry.meshInstances[j];
            if (r == 0)
                continue;
            if (layerDrawn) {
                // Rounds down: 10 instances at a fraction of 0.55 give n = 5, so the range is v to
                // v + 4. Both n = 0 and n = 1 give last = v, a single instance.
                const uint32_t n = uint32_t(float(r) * fraction);
                const uint32_t last = v + (n > 1 ? n - 1 : 0);
                const RsRef<Mesh>& ref = layer.meshes[j];
                if (const Mesh* mesh = ref.GetIfResident()) {
                    context.SetShaderBool(ShaderVars::g_bWindMotion, close && layer.hasWindResponse[j]);
                    SetVector4(context, ShaderVars::g_vTerrainInfluence, entry.influence[j][0], entry.influence[j][1],
                               0.0f, 0.0f);
                    DrawMeshInstances(context, *mesh, depth, *patch->vertexBuffer, v, last);
                    drawn += r;
                } else if (ref.IsValid()) {
                    ref.RequestLoad(1);
                }
            } else if (depth) {
                // A layer with instances was left out of the depth draw, so that draw cannot count
                // as complete for the cell.
                skipped = true;
            }
            v += r;
        }
    }
    snapshot.depthComplete = depth && drawn > 0 && !skipped;
    // Parts set their own culling, so the context is left in one known mode whatever the last part
    // used.
    context.SetCull(kCullClockwise);
    return drawn > 0;
}

void UpdateAmbientMeshes(SceneFrame& frame, RenderContext&) {
    if (frame.ambientMeshes == nullptr)
        return;
    // Update comes first so that the cells listed by Draw follow this frame's view position.
    frame.ambientMeshes->Update(frame.viewB.position);
    frame.ambientMeshes->Draw(frame);
}

namespace {

bool DrawHook(AmbMeshSnapshot& snapshot, RenderContext& context, bool depth) { return Draw(snapshot, context, depth); }

// The constant exists for its initialiser, which installs the hooks once during static
// initialisation, before any frame runs.
const bool g_installed = [] {
    AmbMeshSnapshot::SetDrawHook(&DrawHook);
    SceneFrameHooks().updateAmbientMeshes = &UpdateAmbientMeshes;
    InstallAmbientTileServices();
    return true;
}();

}  // namespace

}  // namespace AmbMeshDraw

}  // namespace Yx
