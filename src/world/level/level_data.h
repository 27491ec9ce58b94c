// LevelData: the resource that describes one level (resource "LevelData",
// extension "Level"): its grid of tiles and their data, the tiles that
// replace them while a game state is in force, the objects placed when the
// level loads and per game state, its object scopes (pods), and the sizes
// and heights the loader and the tile manager work with. SaveData: a game
// state name and a list of entity fix-ups, carried for the save system.
//
// PostRead aggregates copies of every tile's data (and every state's
// replacement tiles) into tables and computes the tile ranges, walking the
// tables in slot order, which depends only on keys and growth, so every
// peer builds the same tables.
//
// Ownership: the resource system owns loaded instances; the level holds its
// LevelData from load until unload. Read-only after PostRead; the loader
// and the tile manager keep pointers into the aggregate tables.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/pair.h"
#include "core/range.h"
#include "core/string.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "navigation/navigation_system_graph.h"
#include "navigation/object_data.h"
#include "object/prototype/prototype_ref.h"
#include "object/reflection/rtti_object.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"
#include "world/climate/climate.h"
#include "world/level/tile_data.h"
#include "world/level/tile_resource_types.h"

namespace Yx {

enum TerrainTilingType : int32_t {
    kTTT_None = 0,
    kTTT_RecenterOrigin = 1,
};

// Registers the value names; start-up, and again harmlessly.
void RegisterTerrainTilingTypeNames();

using TileKey = Pair<int32_t>;
using ObjectDataRef = RsRef<ObjectData>;
using TileTable = HashTable<TileKey, TileDataRef>;
using TileCopyTable = HashTable<TileKey, TileData>;
using StateObjectTable = HashTable<Name, ObjectDataRef>;

class LevelData : public RTTIObject {
    YX_RTTI_DECLARE(LevelData)
public:
    static constexpr uint32_t kAggregateTilesCapacity = 293;
    static constexpr uint32_t kAggregateOverrideTilesCapacity = 147;

    LevelData();

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // After the text is read: FixUp.
    void PostRead(TextInputDataStream& stream) override;
    // Aggregates the tile tables and computes the ranges (blocking loads of
    // the tile data); nothing once WasCached is set.
    void FixUp();

    // The scope's object data for the state (empty: "Base"), else its "Base"
    // entry; null for an unknown scope.
    ObjectDataRef GetPodScope(const Name& scope, const Name& state) const;
    // The replacement tile of the state at (column, row), or null.
    const TileData* FindStateTileData(const Name& state, int32_t column, int32_t row) const;

    // Limits a level must keep before anything is made from it: tile
    // coordinates fit the 16-bit halves of the tile key, the heightfield
    // pool side (TileSize.x) stays bounded, and no size divides by zero or
    // turns NaN into a tile coordinate.
    static constexpr int32_t kMaxTileCoordinate = 32767;
    static constexpr int32_t kMaxPoolSide = 4096;
    static constexpr int32_t kMaxHeightfieldStepShift = 16;
    // Checks the level as PostRead left it: finite positive Scale and
    // TileSize, a pool side of 1 to kMaxPoolSide, a step shift of 0 to
    // kMaxHeightfieldStepShift, every tile coordinate within
    // ±kMaxTileCoordinate, and every aggregate key within XRange/ZRange (a
    // cached file's aggregate tables are taken as read). False with the
    // first fault in error (when given).
    bool Validate(String* error) const;

    // Declaration order.
    RsRef<Climate> climate;
    Array<RsRef<QuadTileData>> quadTileLevel0;
    Array<RsRef<QuadTileData>> quadTileLevel1;
    Array<RsRef<QuadTileData>> quadTileLevel2;
    Array<RsRef<QuadTileData>> quadTileLevel3;
    RsRef<NavigationSystemGraph> navigationSystemGraph;
    RsRef<AudioEnvironment> defaultAudioEnvironment;
    RsRef<OceanData> ocean;
    TileTable tiles{kMEMTAG_Level};
    HashTable<Name, TileTable> overrideTiles{kMEMTAG_Level};
    TileTable defaultTiles{kMEMTAG_Level};
    TerrainTilingType tiling = kTTT_None;
    int32_t activeWindowSize = 0;
    int32_t visualWindowSize = 0;
    int32_t precacheWindowSize = 0;
    uint32_t maxNumPlayers = 2;
    uint32_t maxNumFactions = 2;
    TileCopyTable aggregateTiles{kMEMTAG_Level};
    HashTable<Name, TileCopyTable> aggregateOverrideTiles{kMEMTAG_Level};
    Range<int32_t> xRange;
    Range<int32_t> zRange;
    float terrainHeightOffset = 0.0f;
    vec3 scale{1, 1, 1};
    vec2 tileSize{1, 1};
    vec2 originOffset{0, 0};
    float waterPlaneHeight = -100.0f;
    float maxFlyHeight = 0.0f;
    ObjectDataRef globalObjects;
    StateObjectTable worldStateGlobalObjects{kMEMTAG_Level};
    HashTable<Name, StateObjectTable> podScopes{kMEMTAG_Level};
    // Exponent k: 2^k multiplies the heightfield cell size; no text sets it.
    int32_t heightfieldStepShift = 0;
    bool wasCached = false;
};

using LevelDataRef = RsRef<LevelData>;

class SaveData : public Object {
    YX_RECORD_DECLARE(SaveData)
public:
    class Fixup : public Object {
        YX_RECORD_DECLARE(Fixup)
    public:
        static const AttributeList& GetAttributeList();
        Name entity;
        PrototypeRef prototype;
    };

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    Name gameState;
    Array<Fixup> fixups;
};

}  // namespace Yx
