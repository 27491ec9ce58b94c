// RndTileData: the render data of one terrain tile (resource "RndTileData",
// munged only): the shader's textures, the terrain-material layers blended
// onto the tile, a quadtree saying which layers each part of the tile uses,
// and the height samples just outside the tile's border taken from its eight
// neighbours, so that edge normals need no neighbour resident. A tile's
// TileData names it; the terrain renderer reads it.
//
// The munged record (little-endian, or swapped for a big-endian target):
//   version (1; 0 carries one more texture reference, read and dropped),
//   levels, blendTexelRatio, [obsolete texture], combinedBlend, occlusion,
//   macro, blendCount, blendCount x {material reference, DiffuseExtent,
//   AutoProject byte, Rotation (3 floats)}, QuadNodeCount(levels) x 6 words,
//   the tag "d50b", t, 6t + 9 16-bit border samples.
//
// The reader trusts nothing: levels is at most 8, every count is checked
// against the bytes left (64-bit products) before anything is allocated,
// and a node whose counts are impossible refuses the record. Layer indices
// past the blend list are kept: drawing skips such a layer.
//
// Presentation data only: nothing in the Game world reads it.
// Ownership: the resource system creates and destroys records through
// RndRsManager; a record owns its tree, border block and blend list.
// Threading: built on the thread the type is bound to (the device thread).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "navigation/object_data.h"
#include "navigation/path_tile_data.h"
#include "physics/terrain/heightfield.h"
#include "render/terrain/terrain_material.h"
#include "render/terrain/terrain_ref_codec.h"
#include "resources/rs_manager.h"
#include "resources/rs_munge_params.h"

namespace Yx {

// Nodes of a full quadtree of levels levels stored level by level:
// 1 + 4 + ... + 4^(levels - 1) (0 for 0 levels). The node of a sub-tile at
// depth d with Morton index m is QuadNodeCount(d) + m.
constexpr uint64_t QuadNodeCount(uint32_t levels) {
    return levels >= 32 ? UINT64_MAX : ((uint64_t(1) << (2 * levels)) - 1) / 3;
}

// One node of the layer quadtree: six 32-bit words in memory and file.
struct LayerNode {
    // Layers drawn on the node's area (low byte used, 0 to 4).
    uint32_t materialCount = 0;
    // Indices into the tile's blend list; the first materialCount count.
    uint32_t layers[4] = {0, 0, 0, 0};
    // How many of those layers are auto-projected (low byte used).
    uint32_t autoProjectCount = 0;

    bool operator==(const LayerNode&) const = default;
};
static_assert(sizeof(LayerNode) == 24);

// The layer quadtree: allocated as one record beside its nodes.
struct LayerTree {
    LayerNode* nodes = nullptr;
    uint32_t levels = 0;
};

// The eight runs of the border block, in block order.
enum class BorderRun : uint32_t { North, South, East, West, NorthWest, NorthEast, SouthWest, SouthEast };

// Where each run starts in a block of run length t, in samples. North:
// z = -1, x = 0..t-1 (t samples). South: z = t then t + 1, each x = 0..t-1
// (2t). East: x = t and t + 1 for each z = 0..t-1, element 2z + (x - t)
// (2t). West: x = -1 for each z (t). NorthWest: (-1, -1). NorthEast: (t, -1),
// (t + 1, -1). SouthWest: (-1, t), (-1, t + 1). SouthEast: element
// 2(z - t) + (x - t) for x, z in {t, t + 1}.
constexpr uint64_t BorderRunOffset(BorderRun run, uint64_t t) {
    switch (run) {
        case BorderRun::North: return 0;
        case BorderRun::South: return t;
        case BorderRun::East: return 3 * t;
        case BorderRun::West: return 5 * t;
        case BorderRun::NorthWest: return 6 * t;
        case BorderRun::NorthEast: return 6 * t + 1;
        case BorderRun::SouthWest: return 6 * t + 3;
        case BorderRun::SouthEast: return 6 * t + 5;
    }
    return 0;
}
constexpr uint64_t BorderSampleCount(uint64_t t) { return 6 * t + 9; }

struct RndTileData {
    static Rs_Descriptor& StaticRsDescriptor();

    RndTileData() = default;
    ~RndTileData();
    RndTileData(const RndTileData&) = delete;
    RndTileData& operator=(const RndTileData&) = delete;

    uint32_t NodeCount() const { return layerTree != nullptr ? uint32_t(QuadNodeCount(levels)) : 0; }
    const LayerNode* Nodes() const { return layerTree != nullptr ? layerTree->nodes : nullptr; }

    // Allocates a tree of levels levels (zeroed nodes) and a border block of
    // run length t (zeroed), replacing what the record held, with the run
    // pointers set. False when memory runs out (the record then holds none).
    bool AllocateTree(uint32_t treeLevels);
    bool AllocateBorder(uint32_t runLength);
    // Frees the tree, the border block and the blend list.
    void Clear();

    LayerTree* layerTree = nullptr;
    uint32_t levels = 0;
    RsRef<Texture> combinedBlend;
    RsRef<Texture> occlusion;
    RsRef<Texture> macro;
    float blendTexelRatio = 0.0f;
    uint16_t* border = nullptr;
    uint32_t t = 0;
    // The runs, pointers into border (null without one), named by run.
    uint16_t* north = nullptr;
    uint16_t* south = nullptr;
    uint16_t* east = nullptr;
    uint16_t* west = nullptr;
    uint16_t* northWest = nullptr;
    uint16_t* northEast = nullptr;
    uint16_t* southWest = nullptr;
    uint16_t* southEast = nullptr;
    Array<TerrainBlendData> blends = Array<TerrainBlendData>(kMEMTAG_Terrain);
};

// The authoring form of a tile's render data: what its munge step reads.
class RndTileDataTxt : public Object {
    YX_RECORD_DECLARE(RndTileDataTxt)
public:
    static const AttributeList& GetAttributeList();

    // The tile's record lives above this library: named by its type's name.
    TileDataNameRef tile;
    RsRef<Heightfield> heightfield;
    RsRef<RndTileData> eastRndTileData;
    RsRef<RndTileData> southRndTileData;
    RsRef<Heightfield> nHeightfield;
    RsRef<Heightfield> sHeightfield;
    RsRef<Heightfield> eHeightfield;
    RsRef<Heightfield> wHeightfield;
    RsRef<Heightfield> nwHeightfield;
    RsRef<Heightfield> neHeightfield;
    RsRef<Heightfield> swHeightfield;
    RsRef<Heightfield> seHeightfield;
    RsRef<Texture> combinedBlend;
    RsRef<Texture> occlusion;
    RsRef<Texture> macro;
    Array<TerrainBlendData> terrainBlends = Array<TerrainBlendData>(kMEMTAG_Terrain);
};

class RndRsManager final : public RsManager {
public:
    // The munge settings of render tile data (none of their own).
    class MungeParams : public RsMungeParams {
        YX_RTTI_DECLARE(MungeParams)
    public:
        static const AttributeList& GetAttributeList();
    };
    // The occlusion munge's settings; the eight neighbours' placed objects
    // are kept in the order N, W, E, S, NW, NE, SW, SE.
    class OccMungeParams : public RsMungeParams {
        YX_RTTI_DECLARE(OccMungeParams)
    public:
        static const AttributeList& GetAttributeList();

        uint32_t resolution = 512;
        uint32_t rays = 8;
        bool useTerrainOccluders = false;
        bool occludeAllCollision = false;
        RsRef<ObjectData> nObjects;
        RsRef<ObjectData> wObjects;
        RsRef<ObjectData> eObjects;
        RsRef<ObjectData> sObjects;
        RsRef<ObjectData> nwObjects;
        RsRef<ObjectData> neObjects;
        RsRef<ObjectData> swObjects;
        RsRef<ObjectData> seObjects;
    };
    // The occlusion munge's input for one tile.
    class OccData : public OccMungeParams {
        YX_RTTI_DECLARE(OccData)
    public:
        static const AttributeList& GetAttributeList();

        TileDataNameRef tileData;
    };

    // The most levels a record may have (a 4096-unit tile needs 7).
    static constexpr uint32_t kMaxLevels = 8;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kBorderTag = 0x62303564;  // "d50b"

    static RndRsManager& Instance();

    // Reads the munged record into a fresh record. False (logged, naming
    // what) on any refusal; the caller then destroys the record.
    static bool Read(RndTileData& record, BinaryStream& in, TerrainRefCodec& refs, const char* what);
    // Writes the munged record in out's byte order. False, with nothing
    // written, for a record without a tree or border block (it could not be
    // read back), or for a failed write.
    static bool Write(const RndTileData& record, BinaryStream& out, TerrainRefCodec& refs);
    // The size memory accounting reports: (QuadNodeCount(levels) x
    // (blendCount + 6) + 3t) x 4 + 94. It counts a 32-bit layout and feeds
    // the statistics alone.
    static uint64_t ObjectSize(const RndTileData& record);

    void* CreateObject(const Rs_Descriptor&) override;
    void DestroyObject(const Rs_Descriptor&, void* instance) override;
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;
    uint64_t GetSize(const void* instance) override;
};

}  // namespace Yx
