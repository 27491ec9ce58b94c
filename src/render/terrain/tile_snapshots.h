// The terrain tiles' snapshots beside the static tile the scene draws
// itself: QuadTileSnapshot, their common base, and QuadTileDynamicSnapshot,
// one 64-unit sub-tile of the run-time level drawn with its pooled vertex
// buffer, a stitched index buffer and up to four blended terrain materials.
// Init copies everything the draw needs (matrices, counts, references), so
// the draw touches only the snapshot, its materials and the context.
//
// Ownership: the frame's arena (16-byte aligned); a snapshot refers to its
// sub-tile and renderer until its frame is drawn. Threading: made and
// prepared on the render thread while the frame is prepared, drawn on the
// render thread.
#pragma once
#include <cstdint>

#include "core/matrix44.h"
#include "render/device/texture.h"
#include "render/scene/render_snapshot.h"
#include "render/terrain/rnd_tile_data.h"
#include "resources/rs_ref.h"

namespace Yx {

class IndexBufferRecord;
class TerrainMaterial;
class TerrainRenderer;
class VertexBufferRecord;
class VertexDeclarationRecord;
struct QuadSubTile;

class QuadTileSnapshot : public RenderSnapshot {
public:
    int32_t word = -1;
};

class QuadTileDynamicSnapshot : public QuadTileSnapshot {
public:
    static constexpr uint32_t kLayers = 4;

    // Fills the snapshot from sub-tile (which holds geometry) with the sort
    // distance distance. False when the tile's render data is not loaded.
    bool Init(SceneFrame& frame, float distance, QuadSubTile& sub);
    // The stitch mask from the LOD map (kept in the sub-tile), the
    // sub-tile's buffers and the index buffer [lod][mask]. Once every
    // sub-tile of the frame has its geometry.
    void PrepareGeometry();
    void Prepare(SceneFrame& frame, const vec3& viewPosition, TaskDispatcher* batch, FrameArena& arena) override;
    // "RenderQuadTerrainDynamic": false, drawing nothing, while the context
    // forces a technique of its own or without geometry.
    bool Draw(RenderContext& context) override;
    // "RenderQuadTerrainDynamicDepth".
    bool DrawDepth(RenderContext& context) override;

    // The horizontal distance from p to the nearest point of box (0 above
    // or below it).
    static float NearestDistance(const Box3& box, const vec3& p);

    const TerrainMaterial* layerMaterials[kLayers] = {};
    Matrix44 camWorldToAlbedo[kLayers];
    Matrix44 worldToBlend;
    float inverseTiling[kLayers] = {1.0f, 1.0f, 1.0f, 1.0f};
    float blendTexelRatio = 0.0f;
    uint8_t layerCount = 0;
    uint8_t autoProjectCount = 0;
    uint8_t lod = 0;
    uint8_t receivesShadows = 0;
    RsRef<RndTileData> renderTileData;
    RsRef<Texture> blendTexture;
    RsRef<Texture> occlusionTexture;
    RsRef<Texture> macroTexture;
    float viewDistance = 0.0f;
    int64_t viewSortKey = 0;
    float lodScale = 1.0f;
    float heightScale = 0.0f;
    QuadSubTile* subTile = nullptr;
    const VertexDeclarationRecord* declaration = nullptr;
    const VertexBufferRecord* vertexBuffer = nullptr;
    const IndexBufferRecord* indexBuffer = nullptr;

private:
    void SetPlacement(RenderContext& context) const;
    bool DrawGeometry(RenderContext& context) const;
};

}  // namespace Yx
