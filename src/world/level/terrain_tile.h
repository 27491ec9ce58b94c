// Terrain tiles: TileBase, the object scope of one tile of a tiled level
// (its placed objects' data, registered under the tile's own coordinates and
// owned by the tile manager), and TerrainTile, the live tile: its heightfield
// shape and fixed body in the Game world's physics world, the terrain entity
// "Terrain_<c>x<r>" that holds the body, and the ground queries the physics
// world asks through PhysicsTerrainTile, and the tile's node set of the
// high-level navigation graph.
//
// Everything a tile builds is simulation state: the heightfield and placed
// objects are obtained blocking when used, never from whether a prefetch
// finished.
//
// Ownership: the tile manager makes, activates and deletes tiles.
// Threading: main thread; the ground queries only read.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "object/entity/entity_handle.h"
#include "physics/terrain/heightfield.h"
#include "physics/world/physics_world_seams.h"
#include "world/level/object_scope.h"

namespace Yx {

class CollisionShape;
class HLGTile;
class PkRigidBody;
class TileData;
class TileManager;
class YxSampledHeightFieldShape;
class YxStitchedSampledHeightFieldShape;

// Every change to navigation node sets is made with the global high-level
// search torn down: the bracket tears it down for its scope and rebuilds it
// at the end, unless an enclosing bracket (or caller) has it torn down
// already or no navigation grid is set up (then no node set exists).
class NavSearchBracket {
public:
    NavSearchBracket();
    ~NavSearchBracket();
    NavSearchBracket(const NavSearchBracket&) = delete;
    NavSearchBracket& operator=(const NavSearchBracket&) = delete;

private:
    bool m_owns = false;
};

class TileBase : public ObjectScope {
    YX_RTTI_DECLARE(TileBase)
public:
    TileBase(const TileData* data, int32_t column, int32_t row);
    int32_t Column() const { return m_column; }
    int32_t Row() const { return m_row; }
    const TileData* GetTileData() const { return m_tileData; }
    // The variant in force and its placed objects.
    void SetTileData(const TileData* data);

protected:
    const TileData* m_tileData;
    int32_t m_column;
    int32_t m_row;
};

class TerrainTile : public TileBase, public PhysicsTerrainTile {
    YX_RTTI_DECLARE(TerrainTile)
public:
    // The terrain body's collision filter info (the terrain layer) and
    // restitution; the ground queries' tolerance outside the tile.
    static constexpr uint32_t kTerrainFilterInfo = 17;
    static constexpr float kTerrainRestitution = 0.1f;
    static constexpr float kEdgeTolerance = 0.0175f;

    // tiles may be null (world frame). The heightfield is acquired here.
    TerrainTile(const TileData* data, int32_t column, int32_t row, TileManager* tiles);
    ~TerrainTile() override;

    // Builds the shape, the fixed body (in the local frame) and the terrain
    // entity at position (the tile's world centre), then the navigation node
    // set (inactive). A tile without a heightfield or with a zero extent gets
    // no shape, body or entity.
    bool Activate(const vec3& position);
    // A new node set for the tile data in force (a game-state switch): the
    // old one is deactivated and unregistered; the new one is activated when
    // the old one was active. Nothing while path finding is disabled.
    void RebuildNavTile();
    // The node set, or null (path finding disabled, no or refused data).
    HLGTile* NavTile() const { return m_navTile; }
    // Static collision and the effects, lights and sounds of the placed
    // objects' data.
    void CreateStaticObjects();
    // The placed entities and occluders in a domain of the tile's own.
    void CreatePlacedEntities();
    // Takes the bodies out of the physics world and gives up the domain.
    void DetachFromPhysics();
    // The placed entities' domain is marked for deletion and forgotten.
    void ReleaseDomain();
    // The tile position from the body (follows a shift of the local frame).
    void UpdatePositionFromBody();
    // The largest sample height of the tile's own cells, at least 0.
    float ComputeMaxHeight() const;
    // Surface material at a world point: kPMT_Dirt (2) without a map.
    uint8_t GetSurfaceMaterialAt(const vec3& worldPos) const;

    // PhysicsTerrainTile.
    bool GetHeightAt(const vec3& worldPos, float* height) const override;
    bool GetHeightAndNormalAt(const vec3& worldPos, float* height, vec3* normal) const override;
    int32_t GetMaterialAt(const vec3& worldPos) const override { return GetSurfaceMaterialAt(worldPos); }
    // The lowest and highest sample of the tile's own cells; false without a
    // shape.
    bool GetHeightRange(float* lowest, float* highest) const override;

    // Null for a null heightfield, a zero extent or samples the shape refuses.
    static YxSampledHeightFieldShape* CreateHeightfieldShape(const Heightfield* heightfield, const vec3& extent);

    YxStitchedSampledHeightFieldShape* Shape() const { return m_shape; }
    PkRigidBody* Body() const { return m_body; }
    EntityHandle TerrainEntity() const { return m_entity; }
    const vec3& Position() const { return m_position; }
    const vec3& Extent() const { return m_extent; }

private:
    // The body origin of a tile centred at position.
    vec3 BodyOffset() const;
    // The node set from the tile data at the body origin, linked back to
    // this tile; none while path finding is disabled.
    void CreateNavTile();
    // Deactivated (bracketed) when active, then unregistered.
    void ReleaseNavTile();
    // The tile data's prebuilt terrain shape (locked, one reference taken,
    // its samples made ready under the process-wide preparation lock) when
    // the heightfield step is 1 and the tile's scale is the level's exactly;
    // else null.
    YxStitchedSampledHeightFieldShape* PrebuiltShape();
    // The local point of a world point relative to the body; false outside
    // the tile beyond the tolerance (clamped inside it).
    bool LocalPoint(const vec3& worldPos, float* x, float* z, int32_t* i, int32_t* j) const;

    TileManager* m_tiles;
    vec3 m_extent{0, 0, 0};
    vec3 m_position{0, 0, 0};
    int32_t m_shift = 0;
    uint32_t m_samples = 0;
    HeightfieldRef m_heightfield;
    bool m_heightfieldLocked = false;
    YxStitchedSampledHeightFieldShape* m_shape = nullptr;
    PkRigidBody* m_body = nullptr;
    EntityHandle m_entity = kNoEntity;
    HLGTile* m_navTile = nullptr;
    bool m_terrainShapeLocked = false;
};

}  // namespace Yx
