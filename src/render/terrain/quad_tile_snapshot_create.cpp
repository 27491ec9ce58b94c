/*
 * Turns one tile into a draw record in the frame's own memory. The tile must pass the includer
 * test, have its data resident and find room for two records, and a failure at any of these
 * returns null before a list is touched. Missing data is requested on the way out, so the tile can
 * only appear if a later call finds it loaded. A missing baked texture does not stop the tile,
 * because a default stands in.
 */
#include "render/terrain/quad_tile_snapshot_create.h"

#include <cmath>

#include "render/device/graphics_manager.h"
#include "render/device/texture.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/mesh_culling.h"
#include "render/scene/quad_tile_snapshot.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/quad_level_static.h"
#include "resources/rs_clump.h"

namespace Yx {

namespace {

// The distance from p to the box's corner farthest from it.
float FarthestCornerDistance(const Box3& box, const vec3& p) {
    // Each axis keeps the signed offset to the farther face, and squaring drops the sign. With the
    // box from 0 to 10 and p.x = 3, the offsets are 3 and -7, so dx is -7.
    const float dx = std::fabs(p.x - box.min.x) > std::fabs(p.x - box.max.x) ? p.x - box.min.x : p.x - box.max.x;
    const float dy = std::fabs(p.y - box.min.y) > std::fabs(p.y - box.max.y) ? p.y - box.min.y : p.y - box.max.y;
    const float dz = std::fabs(p.z - box.min.z) > std::fabs(p.z - box.max.z) ? p.z - box.min.z : p.z - box.max.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

QuadTileStaticSnapshot* CreateQuadTileStaticSnapshot(const QuadStaticTile& tile, SceneFrame& frame,
                                                     const vec3& focus) {
    // A frame with no includers culls nothing here.
    if (frame.includerCount > 0 && !OverlapsAnyBox(tile.bounds, frame.includerBoxes, frame.includerCount))
        return nullptr;
    const QuadTileData* data = tile.tileData.GetIfResident();
    if (data == nullptr) {
        tile.tileData.RequestAtClass(1, QuadTileData::StaticRsDescriptor());
        return nullptr;
    }
    // The Contains test keeps the texture from joining the clump twice, and also limits the
    // request to the call that adds it.
    if (tile.clump != nullptr && data->texture.IsValid() && !tile.clump->Contains(data->texture)) {
        tile.clump->AddMember(data->texture);
        data->texture.RequestAtClass(1, Texture::StaticRsDescriptor());
    }
    auto* geometry = frame.Place<QuadTileGeometry>();
    auto* snapshot = geometry != nullptr ? frame.Place<QuadTileStaticSnapshot>() : nullptr;
    // Covers both placements, since the snapshot is only tried once the geometry has its place.
    if (snapshot == nullptr)
        return nullptr;
    geometry->declaration = data->vertexDeclaration;
    geometry->vertices = data->vertexBuffer;
    geometry->indices = data->indexBuffer;
    snapshot->owner = &frame;
    snapshot->geometry = geometry;
    // May still end up null, when there is no graphics manager or the default texture is not
    // resident either.
    const Texture* albedo = data->texture.GetIfResident();
    if (albedo == nullptr)
        if (const GraphicsManager* graphics = GraphicsManager::Get())
            albedo = graphics->DefaultTexture().GetIfResident();
    snapshot->bakedAlbedo = albedo;
    snapshot->bounds = tile.bounds;
    const float distance = tile.bounds.DistanceTo(focus);
    snapshot->sortDepth = distance;
    // The product is taken in double so that scaling does not round to float precision before the
    // truncation.
    snapshot->sortKey = TruncateToKey64(double(distance) * kFixedPointOne);
    snapshot->model = tile.modelToWorld;
    snapshot->modelToBlend[0] = tile.uvScale[0];
    snapshot->modelToBlend[1] = tile.uvScale[1];
    // With a far distance of 2000 the limit is 1744, and a farthest corner at exactly 1744 already
    // fades.
    snapshot->fade = FarthestCornerDistance(tile.bounds, focus) >= frame.viewA.farDistance - kStaticTileFadeReach;
    frame.decals.PushBack(snapshot);
    (snapshot->fade != 0 ? frame.farTiles : frame.nearTiles).PushBack(snapshot);
    return snapshot;
}

}  // namespace Yx
