// AmbTileData: the ambient meshes of one terrain tile (resource
// "AmbTileData", munged only). Authored: its layers (AmbMeshData: which
// definition, density texture and channel, density scale), its terrain
// scale and its TileData. Munged: the result of placement, which only the
// tools do: per layer the instance lists, a grid of 32 x 32-unit cells over
// the tile (patch index per cell, -1 for none) and per occupied cell an
// AmbMeshPatch: a device instance buffer and per layer the draw ranges.
//
// The munged record is two streams. The main stream: layerCount, the layer
// blocks, "tdma", TerrainScale, the TileData name, "tbma", the mesh list
// (entry 0 the null reference), gridWidth, gridHeight, patchCount, the grid,
// the patch blocks, "dne_". The secondary stream: each patch's instance
// bytes in patch order ("dne_" alone without patches). Tags are stored as
// their little-endian words ("dhsm" is 0x6d736864).
//
// The instance vertex (kVERTTYPE_AmbMesh_Expand, 24 bytes): a colour (the
// tint), three floats (the position inside the cell in units of
// g_vInstanceScale from g_vInstanceOrigin), two half floats (scale, and
// rotation about y in turns), a colour whose first byte is the layer index.
//
// The reader trusts nothing: every count is checked against the bytes left
// (64-bit products) before anything is allocated; more than three mesh
// slots, a mesh index outside the mesh list, a grid cell naming no patch,
// more patch entries than layers, or instance counts past a patch's buffer
// refuse the file.
//
// Presentation data only: nothing in the Game world reads it.
// Ownership: the resource system creates and destroys tiles through
// AmbMeshRsManager; a tile owns its patches, a patch its instance buffer
// (handed to the graphics manager's release lists on Clear).
// Threading: built and destroyed on the thread the type is bound to (the
// device's); afterwards read by the scene graph and the render thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"
#include "navigation/path_tile_data.h"
#include "object/reflection/object.h"
#include "render/device/mesh.h"
#include "render/device/texture.h"
#include "render/scene/data/ambient_tile_data.h"
#include "render/terrain/amb_mesh_definition.h"
#include "render/terrain/terrain_ref_codec.h"
#include "resources/rs_manager.h"

namespace Yx {

class GraphicsManager;
class VertexBufferRecord;

// One placed instance as the munge step keeps it (twelve floats, its own
// meaning); the renderer draws from the patches and never reads it.
struct AmbMeshInstance {
    float values[12] = {};
};
static_assert(sizeof(AmbMeshInstance) == 48);

// One layer of a tile.
class AmbMeshData : public Object {
    YX_RECORD_DECLARE(AmbMeshData)
public:
    static constexpr uint32_t kMeshSlots = 3;
    static const AttributeList& GetAttributeList();

    RsRef<AmbMeshDefinition> definition;
    // Authoring only: the munged form drops it.
    RsRef<Texture> densityTexture;
    uint32_t densityChannel = 0;
    float densityScale = 1.0f;
    // Mesh slots in use (0-3).
    uint32_t numMesh = 0;
    RsRef<Mesh> meshes[kMeshSlots];
    Array<AmbMeshInstance> instances[kMeshSlots] = {Array<AmbMeshInstance>(kMEMTAG_AmbMesh),
                                                    Array<AmbMeshInstance>(kMEMTAG_AmbMesh),
                                                    Array<AmbMeshInstance>(kMEMTAG_AmbMesh)};
    Array<uint16_t> values16[kMeshSlots] = {Array<uint16_t>(kMEMTAG_AmbMesh), Array<uint16_t>(kMEMTAG_AmbMesh),
                                            Array<uint16_t>(kMEMTAG_AmbMesh)};
    bool hasWindResponse[kMeshSlots] = {false, false, false};
};

// Layer i of a tile in one cell.
struct AmbMeshPatchEntry {
    // 0: the layer has nothing here.
    uint16_t count = 0;
    uint8_t meshCount = 0;
    float fadeDistance = 0.0f;  // [Units: wu]
    float fadeRange = 0.0f;     // [Units: wu]
    float rangeLow = 0.0f;
    float rangeHigh = 0.0f;
    uint16_t meshInstances[3] = {0, 0, 0};
    // Per mesh slot: terrain, then ambient-occlusion influence.
    float influence[3][2] = {};
    RsRef<Mesh> mesh[3];
};

// The instances of one occupied cell: entry by entry, within an entry mesh
// slot by mesh slot, meshInstances[k] each.
struct AmbMeshPatch {
    vec3 boxMin{0.0f, 0.0f, 0.0f};
    vec3 boxMax{0.0f, 0.0f, 0.0f};
    // The y of the instance scale (x and z are the cell size).
    float heightScale = 0.0f;
    uint16_t instanceCount = 0;
    uint16_t entryCount = 0;
    Array<AmbMeshPatchEntry> entries = Array<AmbMeshPatchEntry>(kMEMTAG_AmbMesh);
    VertexBufferRecord* vertexBuffer = nullptr;
};

// One instance of kVERTTYPE_AmbMesh_Expand, laid out as described above.
struct AmbMeshInstanceVertex {
    uint32_t tint = 0xFFFFFFFFu;
    float cell[3] = {};
    // Half floats: the scale, and the turn about y.
    uint16_t scaleTurn[2] = {};
    uint32_t layer = 0;
};
static_assert(sizeof(AmbMeshInstanceVertex) == 24);

class AmbTileData : public Object {
    YX_RECORD_DECLARE(AmbTileData)
public:
    static constexpr float kCellSize = 32.0f;
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    AmbTileData() = default;
    ~AmbTileData();
    AmbTileData(const AmbTileData&) = delete;
    AmbTileData& operator=(const AmbTileData&) = delete;

    // Frees the patches (their buffers to graphics' release lists; with no
    // manager, the buffers are left to it), the grid, the layers and the
    // mesh list.
    void Clear(GraphicsManager* graphics);
    // Asks, for every resident mesh of the list, whether its materials are
    // ready (which requests what is missing).
    void RequestMeshMaterials() const;
    // The scene grid's view of the patches (AmbientTile per patch, entry i
    // = layer i); false when memory runs out.
    bool BuildView();
    // The view as the scene grid reads it.
    AmbientTileTable View() const;
    // The patch a view tile stands for, or null.
    static const AmbMeshPatch* PatchOf(const AmbientTile& tile, const AmbTileData*& owner);

    Array<AmbMeshData> meshData = Array<AmbMeshData>(kMEMTAG_Container);
    vec3 terrainScale{0.0f, 0.0f, 0.0f};
    // The tile's record lives above this library: named by its type's name.
    TileDataNameRef tileData;
    Array<RsRef<Mesh>> meshList = Array<RsRef<Mesh>>(kMEMTAG_AmbMesh);
    uint32_t gridWidth = 0;
    uint32_t gridHeight = 0;
    // gridWidth x gridHeight patch indices, row-major; -1: none.
    Array<int32_t> grid = Array<int32_t>(kMEMTAG_AmbMesh);
    // Owned.
    Array<AmbMeshPatch*> patches = Array<AmbMeshPatch*>(kMEMTAG_AmbMesh);

private:
    Array<AmbientTile> m_view = Array<AmbientTile>(kMEMTAG_AmbMesh);
    Array<AmbientTileMesh> m_viewMeshes = Array<AmbientTileMesh>(kMEMTAG_AmbMesh);
};

class AmbMeshRsManager final : public RsManager {
public:
    static constexpr uint32_t kMeshTag = 0x6d736864;     // "dhsm"
    static constexpr uint32_t kLayerTag = 0x616d6d64;    // "dmma"
    static constexpr uint32_t kTileTag = 0x616d6474;     // "tdma"
    static constexpr uint32_t kListTag = 0x616d6274;     // "tbma"
    static constexpr uint32_t kPatchTag = 0x616d6250;    // "Pbma"
    static constexpr uint32_t kEndTag = 0x5f656e64;      // "dne_"
    // The longest density-texture name kept (the rest is skipped).
    static constexpr uint32_t kTextureNameBytes = 260;
    static constexpr int kMeshLoadLevel = 1;  // priority 100

    static AmbMeshRsManager& Instance();

    // Reads a tile from the main stream in and the instance bytes of data,
    // making the patches' buffers through graphics (null: a tile with
    // patches is refused). False (logged, naming what) on any refusal; the
    // caller then destroys the tile. Every valid mesh is requested.
    static bool Read(GraphicsManager* graphics, AmbTileData& tile, BinaryStream& in, BinaryStream& data,
                     TerrainRefCodec& refs, const char* what);
    // Writes the tile in out's byte order. False when the grid does not hold
    // gridWidth x gridHeight cells (the output is then incomplete), a patch
    // has no buffer, or a stream fails.
    static bool Write(const AmbTileData& tile, BinaryStream& out, BinaryStream& data, TerrainRefCodec& refs);
    // What memory accounting reports: 80 + per patch 164 + 56 + instances
    // x 24 (x 16 for a big-endian target). A 32-bit layout, for statistics.
    static uint64_t ObjectSize(const AmbTileData& tile, bool bigEndian);
    // Clears and frees the tile. Nothing for null.
    static void Destroy(GraphicsManager* graphics, AmbTileData* tile);

    bool IsReady() override;
    void* CreateObject(const Rs_Descriptor&) override;
    void DestroyObject(const Rs_Descriptor&, void* instance) override;
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    // The instance bytes need WriteMungedParts; this writes the main part.
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;
    void WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper, File& extra,
                          File& data, RsHashRecord& hash) override;
    void FillBuffers(uint32_t ref, const RsHashRecord* hash, uint64_t unpackedSize, Array<RsBuffer>& out) override;
    void ReleaseBuffers(Array<RsBuffer>& buffers) override;
    uint64_t GetSize(const void* instance) override;
    void OnWait(uint32_t ref, const Rs_Descriptor& descriptor) override;
};

// Fills the scene grid's services from resident tiles (at start-up).
void InstallAmbientTileServices();

}  // namespace Yx
