// TileData: one terrain tile of a level (resource "TileData", extension
// "Tile"): the tile's scale, centre and grid index and the references of
// everything the tile is built from. A plain record without behaviour; the
// live tile is built from it.
//
// Text: the writer writes only attributes flagged for writing, so the eight
// neighbour heightfields and PaintedPathValidity never appear in written
// text; the reader takes all 21 attributes.
//
// Ownership: the resource system owns loaded records; level data embeds
// copies, which live as long as the level data. Immutable once loaded.
#pragma once

#include "core/vec2.h"
#include "core/vec3.h"
#include "navigation/object_data.h"
#include "object/reflection/object.h"
#include "physics/terrain/heightfield.h"
#include "physics/terrain/physical_surface_map.h"
#include "physics/world/collision_shape.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"
#include "world/level/tile_resource_types.h"

namespace Yx {

class TileData : public Object {
    YX_RECORD_DECLARE(TileData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Memory order; a new record holds zero vectors and null references.
    vec3 scale{0, 0, 0};
    vec3 center{0, 0, 0};
    vec2 index{0, 0};
    RsRef<Heightfield> nCollision;
    RsRef<Heightfield> sCollision;
    RsRef<Heightfield> eCollision;
    RsRef<Heightfield> wCollision;
    RsRef<Heightfield> nwCollision;
    RsRef<Heightfield> neCollision;
    RsRef<Heightfield> swCollision;
    RsRef<Heightfield> seCollision;
    RsRef<ObjectData> placedObjects;
    RsRef<ObjectData> visualObjects;
    RsRef<CollisionShape> terrainShape;
    RsRef<CollisionShape> staticShape;
    RsRef<PathTileData> pathTileData;
    RsRef<AmbTileData> ambTileData;
    RsRef<RndTileData> rndTileData;
    RsRef<PhysicalSurfaceMap> physicsMaterial;
    RsRef<Heightfield> heightfield;
    RsRef<Texture> paintedPathValidity;
};

using TileDataRef = RsRef<TileData>;

}  // namespace Yx
