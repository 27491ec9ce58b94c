// PathTileData: the navigation resource of one world tile ("PathTileData",
// "PthTd", "Pathing Tile"): the tile's identity and placement, its terrain
// shape and heightfield, and the runtime block (HLGTile) its reader builds
// from the graph and high-level sections. TileDataLite and PathInput
// describe what path tiles are made from; nothing reads them at run time.
//
// Binary form (every 32-bit value in the stream's byte order; a tag's
// characters spell its name from the most significant byte down): "pHdr",
// 0xFFFFFFFF, the unique id, tile x and z, the interior flag, the origin,
// the two sample counts, the terrain shape and heightfield references,
// "pLLG" and the graph section, "pHLG" and the high-level section, "pEnd".
// The older form has no 0xFFFFFFFF and no sample counts: its counts come
// from the terrain shape, which a reader (perhaps on the resource thread)
// must not load, so its sections are kept and the block is built by
// HLGTile::Create on the main thread.
//
// The reader refuses (logged) tile coordinates outside -16..15, a unique id
// other than the table slot (tile z + 16) x 32 + (tile x + 16), sample
// counts that are not positive or give more than 4096 patches, a non-finite
// origin, and whatever the sections' readers refuse; no block remains.
//
// Ownership: the resource system owns loaded objects; an object owns its
// block. Threading: read on the loading thread; the block is used on the
// main thread once registered.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/pair.h"
#include "core/vec3.h"
#include "navigation/object_data.h"
#include "object/reflection/object.h"
#include "physics/terrain/heightfield.h"
#include "physics/world/collision_shape.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_manager.h"
#include "resources/rs_named_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class BinaryStream;
class HLGTile;

// A reference to a "TileData" resource: the type is the world's, above
// navigation, so it is named by its type's name.
struct TileDataTypeName {
    static constexpr const char* kTypeName = "TileData";
};
using TileDataNameRef = RsNamedRef<TileDataTypeName>;

// What a path tile is made from, per tile of a 3 x 3 block.
class TileDataLite : public Object {
    YX_RECORD_DECLARE(TileDataLite)
public:
    static const AttributeList& GetAttributeList();

    RsRef<CollisionShape> terrainShape;
    HeightfieldRef heightfield;
    TextureRef paintedPathValidity;
};

class PathInput : public Object {
    YX_RECORD_DECLARE(PathInput)
public:
    static const AttributeList& GetAttributeList();

    bool interiorTile = false;
    vec3 scale{0, 0, 0};
    Pair<int32_t, int32_t> tileCoord{0, 0};
    float waterPlaneHeight = 0.0f;
    RsRef<ObjectData> pathObjects;
    TileDataLite centerTile;
    TileDataLite nTile;
    TileDataLite neTile;
    TileDataLite nwTile;
    TileDataLite eTile;
    TileDataLite wTile;
    TileDataLite sTile;
    TileDataLite seTile;
    TileDataLite swTile;
};

class PathTileData : public Object {
    YX_RECORD_DECLARE(PathTileData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    PathTileData() = default;
    ~PathTileData();
    PathTileData(const PathTileData&) = delete;
    PathTileData& operator=(const PathTileData&) = delete;

    // The block, or null (not yet built in the older form).
    HLGTile* Tile() const { return tile; }
    // Whether the sections wait for the terrain shape's sample counts.
    bool IsDeferred() const { return !deferredSections.IsEmpty(); }
    // The older form's block, built from the terrain shape's sample counts
    // (loading it at priority 1000). Main thread. False (logged, nothing
    // built) when the shape or the sections are refused.
    bool BuildDeferredTile();

    Pair<int32_t, int32_t> tileCoord{INT32_MIN, INT32_MIN};
    HLGTile* tile = nullptr;
    uint32_t uniqueId = 0;
    bool interiorTile = false;
    vec3 origin{-1, -1, -1};
    // -1 while unknown (the older form).
    int32_t sampleCountX = -1;
    int32_t sampleCountZ = -1;
    RsRef<CollisionShape> terrainShape;
    HeightfieldRef heightfield;
    TileDataNameRef centerTile;
    RsRef<ObjectData> globalObjects;
    TileDataNameRef nTile;
    TileDataNameRef neTile;
    TileDataNameRef nwTile;
    TileDataNameRef eTile;
    TileDataNameRef wTile;
    TileDataNameRef sTile;
    TileDataNameRef seTile;
    TileDataNameRef swTile;
    // The older form's sections ("pLLG" onwards) and their byte order.
    Array<uint8_t> deferredSections = Array<uint8_t>(kMEMTAG_Navigation);
    bool deferredSwap = false;
};

class PathTileManager final : public RsManager {
public:
    static constexpr uint32_t kTagHeader = 0x70486472u;     // "pHdr"
    static constexpr uint32_t kTagGraphs = 0x704C4C47u;     // "pLLG"
    static constexpr uint32_t kTagHighLevel = 0x70484C47u;  // "pHLG"
    static constexpr uint32_t kTagEnd = 0x70456E64u;        // "pEnd"
    static constexpr uint32_t kCurrentForm = 0xFFFFFFFFu;

    static PathTileManager& Get();

    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;

    // The object of the binary form in the stream's byte order; null
    // (logged) for data that fails a check.
    static PathTileData* Read(BinaryStream& stream);
    // The current form (the older form's object, not yet built, writes back
    // as it was read); false when a write failed.
    static bool Write(BinaryStream& stream, const PathTileData& data);
    static void Destroy(PathTileData* data);
};

}  // namespace Yx
