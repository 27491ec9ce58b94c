// The level generator: makes every file of a level (level data and tile
// data text, object data binaries, raw heightfields) from a compact
// description, through the engine's own writers, into an in-memory file
// that the resource system mounts like a pack. The worldgen tool writes the
// entries out for packing; tests and benchmarks load levels straight from
// the mounted file.
//
// Names: "Worlds/<name>/<name>.LevelData" for the level; a tile's files are
// "Worlds/<name>/Tile_<column>_<row>.TileData" and ".Heightfield" (with
// path tiles ".CollisionShape" and ".PathTileData") and
// "..._Placed.ObjectData" and "..._Visual.ObjectData"; the other object
// data "Worlds/<name>/<what>.ObjectData". With render data (render_data.h)
// a tile also has ".RndTileData", and the level its terrain materials and
// macro tiles; a painted level (terrain_paint.h) also its textures,
// "Blend_<column>_<row>.Txtr" and "Baked<level>_<x>_<z>.Txtr". The level
// data names its climate and audio environment, which live in the game's
// pack. The resource system tells names
// apart without their extensions, so each stem names one file per type.
//
// Threading: main thread, with the resource system started (Rs_Init) and
// the prototypes the objects name in the prototype table; path tiles also
// need the physics kit, and use the high-level graph while they are made
// (so no level may be loaded).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/vec2.h"
#include "core/vec3.h"
#include "physics/terrain/physical_material_type.h"
#include "resources/rs_mem_file.h"
#include "world/level/level_data.h"

namespace Yx::worldgen {

// A placed object: an entity made from a prototype when the level loads.
struct PlacedObject {
    std::string name;
    // A prototype of the table by name, or a whole prototype record
    // ("Prototype { Parent = ...; Components = [...]; }"); empty: none.
    std::string prototype;
    vec3 position{0, 0, 0};
    // Turn about the vertical axis, in degrees.
    float yaw = 0.0f;
    float scale = 1.0f;
    // Bit 1: the entity may hibernate.
    uint32_t flags = 2;
    // Stands on the shaped ground: position.y is its height above it.
    bool ground = false;
};

// The objects of one object data resource.
struct ObjectList {
    std::vector<PlacedObject> objects;
    // Occluder boxes (half extents) at the given positions.
    std::vector<std::pair<vec3, vec3>> occluders;
};

// Cells of one tile made solid in its path tile: tile (tileX, tileZ), the
// tile's cells x0..x1 by z0..z1 (inclusive).
struct BlockedCells {
    int32_t tileX = 0;
    int32_t tileZ = 0;
    int32_t x0 = 0;
    int32_t z0 = 0;
    int32_t x1 = 0;
    int32_t z1 = 0;
};

// A navigation-mesh bridge: a flat grid of squares over the terrain patch
// (column, row) of tile (tileX, tileZ), linked to it.
struct NavBridge {
    int32_t tileX = 0;
    int32_t tileZ = 0;
    int32_t column = 0;
    int32_t row = 0;
    // Its corner's offset from the patch's corner; y from the tile's base.
    vec3 offset{0, 0, 0};
    int32_t squaresX = 8;
    int32_t squaresZ = 8;
    float squareSize = 2.0f;
    // Its +x side is open onto the terrain instead of a boundary.
    bool openRight = false;
};

// Path tiles: each tile's terrain shape ("Tile_<c>_<r>.CollisionShape")
// and path tile data ("Tile_<c>_<r>.PathTileData"), made from the
// heightfield through the terrain preparation passes and one region update
// over the whole level (entrances, portals, pair costs). Needs the physics
// kit started, square tiles of 32 to 2048 cells and at most 4 x 4 tiles
// (all of them active at once).
struct PathTilePlan {
    bool enabled = false;
    std::vector<BlockedCells> blocked;
    bool bridge = false;
    NavBridge bridgeAt;
};

// The level's route network, written as its navigation system graph
// ("Worlds/<name>/Routes.NavigationSystemGraph", named by the level data):
// each segment a chain of at least two points; each junction the (segment,
// point) pairs that meet there, a point in one junction at most.
struct RoutePlan {
    std::vector<std::vector<vec3>> segments;
    // The points lie on the shaped ground: their y is a height above it.
    bool ground = false;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> junctions;
};

// One kind of ambient mesh scattered on every tile's ground
// (ambient_data.h).
struct AmbientLayerPlan {
    // The mesh's and definition's stem ("Worlds/<level>/<name>.Mesh").
    std::string name = "Tuft";
    // Cross: two upright quads crossed (grass, shrubs); Rock: a squat
    // boulder.
    enum Shape { kCross, kRock };
    Shape shape = kCross;
    // The material resource the meshes are drawn with.
    std::string material;
    // Meshes in a 32 x 32-unit cell, on average over the cells that have
    // any (0 to 32).
    float perCell = 8.0f;
    float scaleMin = 1.0f;
    float scaleMax = 2.0f;
    float fadeDistance = 150.0f;  // [Units: wu]
    float fadeRange = 50.0f;      // [Units: wu]
    uint32_t seed = 1;
    // Sways in the wind near the camera.
    bool wind = true;
    // Kept off the painted paths and rock (the terrain's path and slope
    // layers): a mesh is dropped where their weight passes this.
    float keepOff = 0.35f;
};

// Plants and stones scattered on every tile's ground, a layer each.
struct AmbientPlan {
    bool enabled = false;
    std::vector<AmbientLayerPlan> layers;
};

// A round flat top for something to stand on: the ground inside radius is
// at height (world units), and slopes back to the ground around it over
// falloff.
struct PlateauPlan {
    vec2 centre{0, 0};
    float radius = 20.0f;     // [Units: wu]
    float height = 0.0f;      // [Units: wu]
    float falloff = 20.0f;    // [Units: wu]
};

// How the ground is shaped on top of the hills: lanes sunk along every
// route segment (a flat bottom of width, banks of falloff, depth below
// the ground beside them), then plateaus.
struct ShapePlan {
    std::vector<PlateauPlan> plateaus;
    bool lanes = false;
    float laneWidth = 12.0f;   // [Units: wu]
    float laneDepth = 2.0f;    // [Units: wu]
    float laneFalloff = 8.0f;  // [Units: wu]
};

// One layer painted onto the terrain: its material
// ("Worlds/<level>/<name>.TerrainMaterial").
struct TerrainLayerPlan {
    std::string name;
    // The albedo texture resource (empty: the colour alone).
    std::string diffuse;
    vec3 colour{1, 1, 1};
    // The texture's mean colour: the far, prebuilt tiles are baked from
    // colour times it.
    vec3 average{1, 1, 1};
    // World units one repeat of the texture covers, and its turn about y
    // (degrees).
    float extent = 8.0f;
    float rotation = 0.0f;
    float roughness = 0.5f;
    PhysicalMaterialType physics = kPMT_Dirt;
};

// The terrain's paint: up to four layers, the first the ground's own, and
// rules that paint the others: paths along the routes (full weight within
// width / 2 of a segment, fading over edge), rock on steep ground (slope,
// rise over run, from slopeFrom to slopeTo), and a variation of patches
// from low-frequency noise (its wavelength in world units, amount its
// highest weight). A rule with layer -1 paints nothing. Each tile gets a
// blend map of blendSize texels a side, one channel per layer.
struct TerrainPaintPlan {
    std::vector<TerrainLayerPlan> layers;
    int32_t pathLayer = -1;
    float pathWidth = 8.0f;
    float pathEdge = 4.0f;
    int32_t slopeLayer = -1;
    float slopeFrom = 0.35f;
    float slopeTo = 0.7f;
    int32_t variationLayer = -1;
    float variationWavelength = 40.0f;
    float variationAmount = 0.7f;
    uint32_t variationSeed = 1;
    uint32_t blendSize = 128;
};

struct LevelDescription {
    std::string name = "Sample";
    TerrainTilingType tiling = kTTT_None;
    int32_t activeWindowSize = 0;
    // Tiles per side: columns and rows run from -(tiles - 1) / 2 on.
    uint32_t tiles = 1;
    vec3 scale{512, 200, 512};
    // Tiled levels only; an untiled level takes (Scale.x, Scale.z). Its x
    // is also the heightfields' side, which must be a power of two.
    vec2 tileSize{512, 512};
    vec2 originOffset{0, 0};
    float waterPlaneHeight = -100.0f;
    // The procedural terrain: rolling hills of this height (a fraction of
    // the 16-bit range) and wavelength (world units), around mid-range.
    float hillHeight = 0.2f;
    float hillWavelength = 256.0f;
    ShapePlan shapes;
    // The level's climate, default audio environment and ocean (resource
    // names; empty: none).
    std::string climate;
    std::string audioEnvironment;
    std::string ocean;

    ObjectList globalObjects;
    // Placed on every tile (positions relative to the tile's centre).
    ObjectList tileObjects;
    // The render-only objects of every tile.
    ObjectList visualObjects;
    // Scope → state → objects.
    std::map<std::string, std::map<std::string, ObjectList>> podScopes;
    // State → the objects of the WorldState domain.
    std::map<std::string, ObjectList> stateGlobalObjects;
    // State → tiles replaced while it holds (the same ground, these
    // objects).
    std::map<std::string, std::pair<std::vector<std::pair<int32_t, int32_t>>, ObjectList>> overrideTiles;
    PathTilePlan pathTiles;
    RoutePlan routes;
    // The terrain's render data (render_data.h): made with a graphics
    // manager (one is made for the generation when none exists).
    bool renderData = false;
    // Needs renderData. Empty layers: two plain colour materials, no
    // blend maps.
    TerrainPaintPlan paint;
    // Needs renderData.
    AmbientPlan ambient;
};

// One generated resource. content is the record text or the binary; served
// is what the file hands the resource system (record text munged).
// What the generator made of one entry: its text or bytes as written
// (record text is served in its munged frame).
struct Entry {
    std::string name;
    const Rs_Descriptor* descriptor = nullptr;
    bool record = false;
    std::string content;
    // The munged form's extra part (a macro tile's buffer bytes), served
    // beside content; a tool writes such an entry as a munged file.
    std::string extra;
    // Written as a munged file even without an extra part (a texture).
    bool munged = false;
};

// The entries in memory, served like a pack (the served bytes are the
// base's entries).
class WorldFile final : public RsMemFile {
public:
    explicit WorldFile(const char* path) : RsMemFile(path) {}

    const std::vector<worldgen::Entry>& Entries() const { return m_sources; }
    // Bytes of the record and object data entries (what loading the level
    // data and its tiles reads; the heightfields load later).
    uint64_t RecordBytes() const;

private:
    friend class Generator;
    std::vector<worldgen::Entry> m_sources;
};

// "Worlds/<name>/<name>.LevelData".
std::string LevelName(const std::string& name);

// The checked description; empty when it can be generated.
std::string CheckDescription(const LevelDescription& plan);

// Makes the level's files in file, an empty file that it mounts (the
// caller keeps it until the resource system has shut down or emptied its
// mount table). False with error for a bad description or a failed write.
bool Generate(const LevelDescription& plan, WorldFile& file, std::string& error);

// An N x N tiled level of plain objects (no prototypes needed beyond
// "BaseEntity"): tiles of side tileSide, objectsPerTile placed objects each.
LevelDescription TiledDescription(const std::string& name, uint32_t tiles, float tileSide, uint32_t objectsPerTile);

}  // namespace Yx::worldgen
