/*
 * Turns a visible run-time sub-tile into a frame snapshot and draws it, in full or depth only.
 * Init copies what drawing needs from the sub-tile, its tile and the layer data, and asks for
 * materials and textures that are not yet loaded. Prepare then picks the stitched index buffer, a
 * step kept apart because it depends on the neighbours' levels of detail. Draw and DrawDepth read
 * those results and return false if the geometry was never set. The sub-tile has to outlive
 * Prepare, since the snapshot keeps a pointer to it.
 */
#include <cmath>

#include "core/hash_table.h"
#include "core/trace.h"
#include "platform/gfx/gfx_device.h"
#include "platform/os/os_sync.h"
#include "render/device/index_buffer.h"
#include "render/device/render_context.h"
#include "render/device/shader_id.h"
#include "render/device/shader_var.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/quad_level_dynamic.h"
#include "render/terrain/terrain_renderer.h"
#include "render/terrain/tile_snapshots.h"

namespace Yx {

namespace {

// Below this magnitude an extent tiles as 1e9 (no division by ~0).
constexpr float kSmallestExtent = 1.0f / 8388608.0f;

// This table and the ones below are indexed by layer slot, so entry i of each must name the
// variable of the same layer.
const uint32_t kAlbedoVars[4] = {ShaderVars::g_samTerrainAlbedo0, ShaderVars::g_samTerrainAlbedo1,
                                 ShaderVars::g_samTerrainAlbedo2, ShaderVars::g_samTerrainAlbedo3};
const uint32_t kNormalVars[4] = {ShaderVars::g_samTerrainNormal0, ShaderVars::g_samTerrainNormal1,
                                 ShaderVars::g_samTerrainNormal2, ShaderVars::g_samTerrainNormal3};
const uint32_t kAlbedoMatrixVars[4] = {ShaderVars::g_mCamWorldToAlbedo0, ShaderVars::g_mCamWorldToAlbedo1,
                                       ShaderVars::g_mCamWorldToAlbedo2, ShaderVars::g_mCamWorldToAlbedo3};
const uint32_t kDiffuseVars[4] = {ShaderVars::g_vDiffuseColor0, ShaderVars::g_vDiffuseColor1,
                                  ShaderVars::g_vDiffuseColor2, ShaderVars::g_vDiffuseColor3};
const uint32_t kSpecularVars[4] = {ShaderVars::g_vSpecularColor0, ShaderVars::g_vSpecularColor1,
                                   ShaderVars::g_vSpecularColor2, ShaderVars::g_vSpecularColor3};
const uint32_t kGlossVars[4] = {ShaderVars::g_vGlossMask0, ShaderVars::g_vGlossMask1, ShaderVars::g_vGlossMask2,
                                ShaderVars::g_vGlossMask3};

// A render tile data whose layer tree is too shallow for its sub-tiles is
// reported once per resource.
OsCriticalSection g_reportedLock;
// Used as a set of resource reference values; the stored byte carries no meaning. Entries stay for
// the life of the program.
HashTable<uint32_t, uint8_t> g_reported{kMEMTAG_Terrain};

void ReportShallowTree(const RsRef<RndTileData>& data, uint64_t node, uint32_t nodes) {
    {
        // Lookup and insertion share one hold of the lock, so two threads cannot both report the
        // same resource. The message itself is printed after the lock is released.
        OsLock hold(g_reportedLock);
        if (g_reported.Contains(data.Value()))
            return;
        g_reported.Set(data.Value(), 1);
    }
    const char* name = data.GetName();
    Trace::Printf(TT_Render, TL_Warning,
                  "Terrain: %s has %u layer nodes, none for node %llu of a sub-tile; it is drawn without layers",
                  name != nullptr ? name : "a render tile data", nodes, static_cast<unsigned long long>(node));
}

void SetColour(RenderContext& context, uint32_t var, const vec3& colour) {
    const float values[3] = {colour.x, colour.y, colour.z};
    context.SetShaderVector3(var, values);
}

}  // namespace

// Height is ignored, and a point within the box's x and z range gives 0. For a box from 0 to 64 on
// both axes and p at x = 67, z = -4, the offsets are 3 and -4 and the result is 5.
float QuadTileDynamicSnapshot::NearestDistance(const Box3& box, const vec3& p) {
    const float dx = p.x - std::clamp(p.x, box.min.x, box.max.x);
    const float dz = p.z - std::clamp(p.z, box.min.z, box.max.z);
    return std::sqrt(dx * dx + dz * dz);
}

// False when the render tile data is not resident or the sub-tile has no vertex buffer; the caller
// then leaves the snapshot off the frame's list.
bool QuadTileDynamicSnapshot::Init(SceneFrame& frame, float distance, QuadSubTile& sub) {
    const QuadDynamicTile& tile = *sub.tile;
    renderTileData = tile.renderTileData;
    const RndTileData* data = renderTileData.GetIfResident();
    if (data == nullptr || sub.vertexBuffer == nullptr)
        return false;
    const TerrainRenderer& renderer = *tile.renderer;
    flags &= ~uint32_t(kFlag_Colour);
    owner = &frame;
    bounds = sub.bounds;
    sortDepth = distance;
    sortKey = TruncateToKey64(double(distance) * kFixedPointOne);
    worldToBlend = tile.worldToBlend;
    // Measured from the view's position, unlike the distance argument, which QuadSubTile::Submit
    // measures from its focus point. Draw uses this one to switch off normal maps.
    viewDistance = NearestDistance(bounds, frame.viewA.position);
    viewSortKey = TruncateToKey64(double(viewDistance) * kFixedPointOne);

    // A node outside the tree (a tree too shallow for the sub-tile) gives
    // no layers; at most four layer slots are written.
    const uint64_t node = QuadNodeCount(uint32_t(sub.nodeDepth)) + uint64_t(sub.nodeIndex);
    // Zeroed first, so a sub-tile without a layer node is drawn with no layers.
    layerCount = 0;
    autoProjectCount = 0;
    const LayerNode* layers = nullptr;
    // The depth is tested as well as the node, because a negative depth would wrap to a huge
    // unsigned value in the node's sum.
    if (sub.nodeDepth >= 0 && node < data->NodeCount()) {
        layers = &data->Nodes()[node];
        // Only the low byte of the stored word is the count, and it is capped at the slots the
        // arrays have. The auto-projected count is capped by this result in turn, so it cannot
        // exceed the layers drawn.
        layerCount = uint8_t(std::min<uint32_t>(layers->materialCount & 0xFFu, kLayers));
        autoProjectCount = uint8_t(std::min<uint32_t>(layers->autoProjectCount & 0xFFu, layerCount));
    } else {
        ReportShallowTree(renderTileData, node, data->NodeCount());
    }
    blendTexelRatio = data->blendTexelRatio;
    blendTexture = data->combinedBlend;
    occlusionTexture = data->occlusion;
    macroTexture = data->macro;

    const Matrix44& camWorldToWorld = frame.viewA.matrices[SceneView::kCameraWorldToWorld];
    for (uint32_t i = 0; i < layerCount; ++i) {
        const uint32_t entry = layers->layers[i];
        // An index outside the blend list writes nothing to the slot, though the slot still counts
        // in layerCount. Draw passes over a slot whose material is null.
        if (entry >= data->blends.Count())
            continue;
        const TerrainBlendData& blend = data->blends[entry];
        const TerrainMaterial* material = blend.material.GetIfResident();
        if (material != nullptr) {
            // A resident material can still lack its textures, so they are requested here and Draw
            // uses default textures until they arrive.
            material->diffuseTexture.RequestAtClass(1, Texture::StaticRsDescriptor());
            material->normalTexture.RequestAtClass(1, Texture::StaticRsDescriptor());
        } else {
            // Until the material is loaded the layer uses the renderer's default one, with the
            // tiling and rotation of its own blend entry.
            blend.material.RequestAtClass(1, TerrainMaterial::StaticRsDescriptor());
            material = &renderer.DefaultMaterial();
        }
        layerMaterials[i] = material;
        // The reciprocal spares the shader a division: an extent of 4 gives 0.25, and an extent of
        // 0 gives 1e9 and not infinity.
        inverseTiling[i] = std::fabs(blend.diffuseExtent) < kSmallestExtent ? 1e9f : 1.0f / blend.diffuseExtent;
        // With row vectors the left matrix applies first: camera world to world, then the layer's
        // rotation.
        camWorldToAlbedo[i] = camWorldToWorld * blend.rotationMatrix;
    }
    // Fixed here and used again by PrepareGeometry to choose the index buffer, so the sub-tile's
    // vertex buffer must keep this level until then.
    lod = uint8_t(sub.vertexBuffer->lod);
    subTile = &sub;
    // The size of one grid step at this level: lod 0 gives 1 and lod 3 gives 8.
    lodScale = float(int32_t(1) << lod);
    heightScale = renderer.HeightScale();
    receivesShadows = 1;
    return true;
}

void QuadTileDynamicSnapshot::PrepareGeometry() {
    if (subTile == nullptr || subTile->vertexBuffer == nullptr)
        return;
    // Computed now and not in Init, because a sub-tile submitted later in the frame can still
    // leave the LOD map and so change what its neighbours must stitch to.
    const uint32_t mask = subTile->ComputeStitchMask();
    subTile->stitchMask = int32_t(mask);
    declaration = subTile->vertexBuffer->declaration;
    vertexBuffer = subTile->vertexBuffer->vertexBuffer;
    // The level and the mask together choose the indices; the vertices stay the same whatever the
    // neighbours are.
    indexBuffer = subTile->tile->renderer->StitchedIndexBuffer(lod, mask);
}

void QuadTileDynamicSnapshot::Prepare(SceneFrame& frame, const vec3&, TaskDispatcher*, FrameArena&) {
    owner = &frame;
    PrepareGeometry();
}

void QuadTileDynamicSnapshot::SetPlacement(RenderContext& context) const {
    // Elements 12 to 14 are the translation row of a row-vector matrix.
    const float* o = &context.worldToCamWorld[12];
    const float scale[3] = {lodScale, heightScale, lodScale};
    // Adding the offset to the tile's corner keeps the numbers small near the camera, where floats
    // are precise. With o[0] = -1000 and a corner at x = 1024 the translation is 24. Heights start
    // from 0, so y takes the offset alone.
    const float translate[3] = {bounds.min.x + o[0], o[1], bounds.min.z + o[2]};
    context.SetShaderVector3(ShaderVars::g_vModelScale, scale);
    context.SetShaderVector3(ShaderVars::g_vModelTranslate, translate);
    // camera world → world is the inverse of the context's translation.
    Matrix44 camWorldToWorld;
    // Only the translation row is written; the rest relies on a new Matrix44 being the identity.
    camWorldToWorld.m[3][0] = -o[0];
    camWorldToWorld.m[3][1] = -o[1];
    camWorldToWorld.m[3][2] = -o[2];
    const Matrix44 camWorldToBlend = camWorldToWorld * worldToBlend;
    context.SetShaderMatrix(ShaderVars::g_mCamWorldToBlend, &camWorldToBlend.m[0][0]);
}

// The callers check the three pointers first, as they are used here without a test.
bool QuadTileDynamicSnapshot::DrawGeometry(RenderContext& context) const {
    context.SetGeometry(*vertexBuffer, *declaration, indexBuffer);
    context.BindShader();
    context.DrawIndexed(indexBuffer->Primitive(), indexBuffer->Count(), 0, vertexBuffer->VertexCount());
    // Clears the state that Draw tests, so that a later Draw sets up its own shader and constants
    // and does not take this one as already bound.
    context.SetProgramBound(false);
    // A declaration with instance data may leave a stream frequency set on the device; stream 0
    // goes back to 1 so that later plain draws are not affected.
    if (declaration->Instance() != nullptr)
        if (gfx::Device* device = context.Device())
            device->SetStreamSourceFreq(0, 1);
    return true;
}

bool QuadTileDynamicSnapshot::Draw(RenderContext& context) {
    SetShadowReceiving(context, receivesShadows != 0);
    SetPlacement(context);
    // With a program already bound by the caller, only shadow receiving and placement are set, and
    // the material set-up is skipped.
    if (!context.ProgramBound()) {
        // An override that is not bound means this tile is not drawn at all, and the terrain
        // shader does not take its place.
        if (context.shaderOverride != nullptr)
            return false;
        Texture* const* defaults = context.defaultTextures;
        const Texture* blend = blendTexture.GetIfResident();
        const Texture* macro = macroTexture.GetIfResident();
        const Texture* occlusion = occlusionTexture.GetIfResident();
        context.SetShaderBool(ShaderVars::g_bMacroTexture, macro != nullptr);
        context.SetShaderTexture(ShaderVars::g_samBlend, blend != nullptr ? blend : defaults[kDefaultTextureBlack]);
        context.SetShaderTexture(ShaderVars::g_samQTMacro, macro != nullptr ? macro : defaults[kDefaultTextureGray]);
        context.SetShaderTexture(ShaderVars::g_samQTOcclusion,
                                 occlusion != nullptr ? occlusion : defaults[kDefaultTextureWhite]);

        // Start values for slots without a material: no environment map or specular, and a factor
        // of 1 for tiling, occlusion and normals. The vectors are uploaded whole, so unused slots
        // need defined values.
        float tiling[4] = {1, 1, 1, 1}, envIntensity[4] = {0, 0, 0, 0}, ao[4] = {1, 1, 1, 1};
        float power[4] = {0, 0, 0, 0}, index[4] = {0, 0, 0, 0}, normalScale[4] = {1, 1, 1, 1};
        float m = 1.0f;
        bool anyEnvMap = false;
        const SceneLightingTerms& lighting = context.lighting;
        for (uint32_t i = 0; i < layerCount; ++i) {
            const TerrainMaterial* material = layerMaterials[i];
            if (material == nullptr)
                continue;
            // The largest scale among the layers wins, and the start value of 1 keeps the reach at
            // 128 or more.
            m = std::max(m, material->normalLodScale);
            anyEnvMap = anyEnvMap || material->HasEnvMap();
            const Texture* albedo = material->diffuseTexture.GetIfResident();
            const Texture* normal = material->normalTexture.GetIfResident();
            context.SetShaderTexture(kAlbedoVars[i], albedo != nullptr ? albedo : defaults[kDefaultTextureWhite]);
            context.SetShaderTexture(kNormalVars[i], normal != nullptr ? normal : defaults[kDefaultTextureNormal]);
            context.SetShaderMatrix(kAlbedoMatrixVars[i], &camWorldToAlbedo[i].m[0][0]);
            SetColour(context, kDiffuseVars[i], material->diffuseColor);
            // The level indexes sunFactors, so it is held to 0 to 7 whatever the material says.
            const int32_t level = std::clamp(material->SpecularLevel(), 0, 7);
            SetColour(context, kSpecularVars[i],
                      material->specularColor * (material->specularIntensity * lighting.sunFactors[level]));
            SetColour(context, kGlossVars[i], material->glossMask);
            tiling[i] = inverseTiling[i];
            envIntensity[i] = material->GetEnvMapIntensity();
            ao[i] = material->aoStrength;
            power[i] = material->SpecularPower();
            index[i] = material->SpecularIndex();
            normalScale[i] = material->normalScale;
        }
        context.RequestShader(&ShaderId::BuiltIn(ShaderIds::RenderQuadTerrainDynamic));
        const float reach = 128.0f * m;
        // From 64 units past the reach the normal scales are zeroed for the whole tile. With m = 1
        // that is from 192 units, with m = 2 from 320. The test uses the tile's nearest point, so
        // no part of it is closer.
        if (viewDistance >= reach + 64.0f)
            for (float& s : normalScale)
                s *= 0.0f;
        context.SetShaderVector2(ShaderVars::g_vQTNormalCulling, reach, 1.0f / 64.0f);
        context.SetShaderFloat(ShaderVars::g_fBlendTexelRatio, blendTexelRatio);
        context.SetShaderTexture(ShaderVars::g_samEnvironmentCubemap, lighting.environmentCube.GetIfResident());
        const float noColour[3] = {0, 0, 0};
        // Black when no layer has an environment map, which takes the cube map's colour out of the
        // result.
        context.SetShaderVector3(ShaderVars::g_vEnvironmentMapColor,
                                 anyEnvMap ? lighting.environmentColour : noColour);
        context.SetShaderVector4(ShaderVars::g_vQTEnvironmentMapIntensity, envIntensity);
        context.SetShaderVector4(ShaderVars::g_vQTDiffuseTiling, tiling);
        context.SetShaderVector4(ShaderVars::g_vQTNormalScale, normalScale);
        context.SetShaderVector4(ShaderVars::g_vQTAOStrength, ao);
        context.SetShaderVector4(ShaderVars::g_vQTSpecularPower, power);
        context.SetShaderVector4(ShaderVars::g_vQTSpecularIndex, index);
        context.SetShaderInt(ShaderVars::g_iQTMaterialCount, layerCount);
        context.SetShaderInt(ShaderVars::g_iQTAutoProjectMaterialCount, autoProjectCount);

        float sun[3], sky[3];
        for (int k = 0; k < 3; ++k) {
            sun[k] = lighting.sunDiffuse[k] * lighting.sunFactors[0];
            sky[k] = lighting.skyDiffuse[k] * lighting.skyFactors[0];
        }
        context.SetShaderVector3(ShaderVars::g_vSunLightDiffuseColor, sun);
        context.SetShaderVector3(ShaderVars::g_vSunLightSpecularColor, lighting.sunSpecular);
        context.SetShaderVector3(ShaderVars::g_vSkyLightDiffuseColor, sky);
        context.SetShaderVector3Raw(ShaderVars::g_vFogColor, context.fogColour);
        context.SetShaderVector3Raw(ShaderVars::g_vFogSunColorDelta, context.fogSunColourDelta);
    }
    // Null when Prepare has not run or found no vertex buffer. The check also covers the path with
    // a program already bound.
    if (declaration == nullptr || vertexBuffer == nullptr || indexBuffer == nullptr)
        return false;
    return DrawGeometry(context);
}

bool QuadTileDynamicSnapshot::DrawDepth(RenderContext& context) {
    SetPlacement(context);
    if (declaration == nullptr || vertexBuffer == nullptr || indexBuffer == nullptr)
        return false;
    // Chosen on each call without looking at ProgramBound, unlike Draw. Depth needs no layers or
    // textures, so placement is the only other state set.
    context.SelectShader(&ShaderId::BuiltIn(ShaderIds::RenderQuadTerrainDynamicDepth));
    return DrawGeometry(context);
}

}  // namespace Yx
