/*
 * Loads and writes a terrain tile's ambient meshes in munged form and offers loaded tiles to the
 * scene grid. ConstructFromData creates a tile and has Read fill it: layers first, then the mesh
 * list, the grid and the patches, which refer back to the earlier parts; BuildView then derives
 * the grid's table from the patches. Write produces the same order, so the two must change
 * together. A reading error is logged and returns false up the chain, and ConstructFromData
 * destroys the partly filled tile. The grid gets a tile through ResolveTile, and drawing finds the
 * patch again with PatchOf.
 */
#include "render/terrain/amb_tile_data.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/memory.h"
#include "core/trace.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/device/buffer_chunks.h"
#include "render/device/graphics_manager.h"
#include "render/device/material.h"
#include "render/device/mesh_rs_mgr.h"
#include "render/device/munged_stream.h"
#include "render/device/render_enums.h"
#include "render/device/vertex_buffer.h"
#include "render/scene/render_residency.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

YX_RECORD_DEFINE(AmbMeshData)
YX_RECORD_DEFINE(AmbTileData)

namespace {

// The fewest bytes of each block after the parts a codec reads.
constexpr uint64_t kLayerValueBytes = 4 + 4 + 4 + 4 + 4;  // name length, channel, scale, mesh count, tag
constexpr uint64_t kMeshBlockBytes = 4 + 1 + 4 + 4;       // tag, wind byte, two counts
// Tag, height scale, six box floats, two 16-bit counts, the vertex chunk's part in the main stream
// and the end tag. Entries are left out, so this is the least a patch can take.
constexpr uint64_t kPatchBytes = 4 + 4 + 24 + 2 + 2 + kVertexChunkBytes + 4;
// The 16-bit count, the mesh count byte and four floats: 19 bytes before any mesh of the entry.
constexpr uint64_t kEntryBytes = 2 + 1 + 16;
constexpr uint64_t kEntryMeshBytes = 2 + 4 + 4 + 4;
constexpr uint32_t kMaxTileNameBytes = 1024;

// Returns false so that a reader can log and fail in one return statement.
bool RefuseAmb(const char* what, const char* why) {
    Trace::Printf(TT_Render, TL_Error, "AmbTileData %s: %s; the tile is refused", what, why);
    return false;
}

// The name for log messages: the instance manager's name for the row, or the descriptor's own name
// when there is no manager or no such name.
const char* TileResourceName(uint32_t row, const Rs_Descriptor& descriptor) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    const char* name = resources != nullptr ? resources->GetName(row) : nullptr;
    return name != nullptr ? name : descriptor.name;
}

// One bulk read; a big-endian stream (the tests' swapping reader) then swaps
// each float.
bool ReadInstances(MungedReader& in, bool swap, Array<AmbMeshInstance>& list) {
    if (!in.Bytes(list.Data(), uint64_t(list.Count()) * sizeof(AmbMeshInstance)))
        return false;
    for (uint32_t i = 0; swap && i < list.Count(); ++i)
        for (float& value : list[i].values) {
            // The swap goes through an integer copy, so a byte-reversed pattern is never handled
            // as a float value on the way.
            uint32_t word = 0;
            std::memcpy(&word, &value, 4);
            word = __builtin_bswap32(word);
            std::memcpy(&value, &word, 4);
        }
    return true;
}

// Reads one layer in the field order WriteLayer uses. On failure the layer stays partly filled,
// which is fine because the whole tile is then given up.
bool ReadLayer(AmbMeshData& layer, BinaryStream& stream, TerrainRefCodec& refs, const char* what) {
    MungedReader in(stream);
    uint32_t ref = kRsNullRef;
    if (!refs.ReadRef(stream, AmbMeshDefinition::StaticRsDescriptor(), ref))
        return RefuseAmb(what, "a layer's definition cannot be read");
    layer.definition = RsRef<AmbMeshDefinition>(ref);
    // The name is dropped; its length word is bounded by the stream.
    char name[AmbMeshRsManager::kTextureNameBytes];
    if (stream.ReadString(sizeof name, name) < 0)
        return RefuseAmb(what, "a density texture's name is cut short");
    // The texture is not kept from the munged form, so a tile that was read and is written again
    // gets a zero name length here.
    layer.densityTexture = RsRef<Texture>();
    if (!in.U32(layer.densityChannel) || !in.F32(layer.densityScale) || !in.U32(layer.numMesh))
        return RefuseAmb(what, "a layer is cut short");
    // Checked before the loop because numMesh indexes the fixed arrays of kMeshSlots elements.
    if (layer.numMesh > AmbMeshData::kMeshSlots)
        return RefuseAmb(what, "a layer has more than 3 meshes");
    for (uint32_t i = 0; i < layer.numMesh; ++i) {
        uint32_t tag = 0;
        if (!in.U32(tag) || tag != AmbMeshRsManager::kMeshTag)
            return RefuseAmb(what, "the \"dhsm\" tag is wrong or missing");
        uint8_t wind = 0;
        uint32_t count = 0;
        if (!refs.ReadRef(stream, Mesh::StaticRsDescriptor(), ref) || !in.U8(wind) || !in.U32(count))
            return RefuseAmb(what, "a layer's mesh block is cut short");
        layer.meshes[i] = RsRef<Mesh>(ref);
        layer.hasWindResponse[i] = wind != 0;
        // The byte count is worked out in 64 bits and held against what is left in the stream
        // before memory is asked for, so a damaged count can neither wrap nor cause a huge
        // allocation.
        if (uint64_t(count) * sizeof(AmbMeshInstance) > in.Left() || !layer.instances[i].TryResize(count))
            return RefuseAmb(what, "an instance list is past the stream's end");
        // count is reused: once the instances are read it takes the length of the 16-bit list that
        // follows.
        if (!ReadInstances(in, stream.Swaps(), layer.instances[i]) || !in.U32(count))
            return RefuseAmb(what, "an instance list is cut short");
        if (uint64_t(count) * 2 > in.Left() || !layer.values16[i].TryResize(count) ||
            !in.U16s(layer.values16[i].Data(), count))
            return RefuseAmb(what, "a 16-bit list is cut short or past the stream's end");
    }
    uint32_t tag = 0;
    if (!in.U32(tag) || tag != AmbMeshRsManager::kLayerTag)
        return RefuseAmb(what, "the \"dmma\" tag is wrong or missing");
    return true;
}

// Writes one layer as ReadLayer expects it. Errors gather in out.ok, which the caller tests later,
// so an early return here leaves a cut-off stream that must not be used.
void WriteLayer(const AmbMeshData& layer, BinaryStream& stream, MungedWriter& out, TerrainRefCodec& refs) {
    if (!out.ok || !refs.WriteRef(stream, layer.definition.Value())) {
        out.ok = false;
        return;
    }
    // A missing or empty name is written as a bare zero length word, which keeps the field present
    // for the reader.
    const char* name = layer.densityTexture.IsValid() ? layer.densityTexture.GetName() : nullptr;
    if (name == nullptr || name[0] == 0)
        out.U32(0);
    else
        out.ok = out.ok && stream.WriteString(name) > 0;
    out.U32(layer.densityChannel);
    out.F32(layer.densityScale);
    // The count written is the clamped one, since ReadLayer refuses more slots than the arrays
    // hold.
    const uint32_t slots = std::min(layer.numMesh, AmbMeshData::kMeshSlots);
    out.U32(slots);
    for (uint32_t i = 0; i < slots; ++i) {
        out.U32(AmbMeshRsManager::kMeshTag);
        if (!out.ok || !refs.WriteRef(stream, layer.meshes[i].Value())) {
            out.ok = false;
            return;
        }
        out.U8(layer.hasWindResponse[i] ? 1 : 0);
        out.U32(layer.instances[i].Count());
        for (const AmbMeshInstance& instance : layer.instances[i])
            for (float value : instance.values)
                out.F32(value);
        out.U32(layer.values16[i].Count());
        out.U16s(layer.values16[i].Data(), layer.values16[i].Count());
    }
    out.U32(AmbMeshRsManager::kLayerTag);
}

// Reads one patch, with its fields from stream and its vertex data through both streams. The
// tile's layers and mesh list must already be read, because entries are checked against the first
// and index the second. The patch is already in the tile's list, so whatever it has gained when a
// check fails is released with the tile.
bool ReadPatch(GraphicsManager* graphics, AmbTileData& tile, AmbMeshPatch& patch, BinaryStream& stream,
               BinaryStream& data, const char* what) {
    MungedReader in(stream);
    uint32_t tag = 0;
    if (!in.U32(tag) || tag != AmbMeshRsManager::kPatchTag)
        return RefuseAmb(what, "the \"Pbma\" tag is wrong or missing");
    if (!in.F32(patch.heightScale) || !in.F32(patch.boxMin.x) || !in.F32(patch.boxMin.y) ||
        !in.F32(patch.boxMin.z) || !in.F32(patch.boxMax.x) || !in.F32(patch.boxMax.y) || !in.F32(patch.boxMax.z) ||
        !in.U16(patch.instanceCount) || !in.U16(patch.entryCount))
        return RefuseAmb(what, "a patch is cut short");
    // Entry i draws layer i: never more entries than layers.
    if (patch.entryCount > tile.meshData.Count())
        return RefuseAmb(what, "a patch has more entries than the tile has layers");
    // Ten entries need at least 190 bytes. The test comes before the resize, so the count is not
    // trusted with memory until the stream could hold it.
    if (uint64_t(patch.entryCount) * kEntryBytes > in.Left() || !patch.entries.TryResize(patch.entryCount))
        return RefuseAmb(what, "a patch's entries are past the stream's end");
    // Summed in 64 bits: 65535 entries of three slots with 65535 instances each come to about 12.9
    // billion, which would wrap a 32-bit sum and could slip under the instance count below.
    uint64_t instances = 0;
    for (AmbMeshPatchEntry& entry : patch.entries) {
        entry = AmbMeshPatchEntry();
        if (!in.U16(entry.count) || !in.U8(entry.meshCount) || !in.F32(entry.fadeDistance) ||
            !in.F32(entry.fadeRange) || !in.F32(entry.rangeLow) || !in.F32(entry.rangeHigh))
            return RefuseAmb(what, "a patch entry is cut short");
        if (entry.meshCount > 3)
            return RefuseAmb(what, "a patch entry has more than 3 meshes");
        for (uint32_t k = 0; k < entry.meshCount; ++k) {
            uint32_t index = 0;
            if (!in.U16(entry.meshInstances[k]) || !in.F32(entry.influence[k][0]) ||
                !in.F32(entry.influence[k][1]) || !in.U32(index))
                return RefuseAmb(what, "a patch entry's mesh is cut short");
            // The file stores a position in the tile's mesh list, not a reference, so it must be
            // in range before it is used.
            if (index >= tile.meshList.Count())
                return RefuseAmb(what, "a patch entry names a mesh outside the mesh list");
            entry.mesh[k] = tile.meshList[index];
            instances += entry.meshInstances[k];
            // Loading starts while the tile is still being read, so the meshes may be resident
            // sooner when the patch is first drawn.
            if (entry.mesh[k].IsValid())
                entry.mesh[k].RequestLoad(AmbMeshRsManager::kMeshLoadLevel);
        }
    }
    // Reached once for each patch, so a tile without patches can be read with no graphics manager.
    if (graphics == nullptr)
        return RefuseAmb(what, "there is no graphics manager for the instance buffers");
    const char* why = nullptr;
    // The buffer is stored in the patch at once, so when a later check refuses the patch, Clear
    // still finds the buffer to release it.
    patch.vertexBuffer = ReadVertexChunk(*graphics, stream, data, kMEMTAG_AmbMesh, why);
    if (patch.vertexBuffer == nullptr)
        return RefuseAmb(what, why);
    // Every drawn range lies inside the buffer.
    if (patch.vertexBuffer->VertexType() != kVERTTYPE_AmbMesh_Expand ||
        patch.vertexBuffer->VertexCount() != patch.instanceCount || instances > patch.instanceCount)
        return RefuseAmb(what, "a patch's buffer is not its instance count of instance vertices, or the entries "
                               "count more instances than it holds");
    if (!in.U32(tag) || tag != AmbMeshRsManager::kEndTag)
        return RefuseAmb(what, "a patch's \"dne_\" tag is wrong or missing");
    return true;
}

// Finds a mesh's place in the list Write builds, by row, or -1 when it is not there yet. The
// search starts at 1 because entry 0 is kept for the null reference.
int32_t IndexIn(const Array<RsRef<Mesh>>& list, const RsRef<Mesh>& mesh) {
    // A null reference of any word is entry 0.
    if (!mesh.IsValid())
        return 0;
    for (uint32_t i = 1; i < list.Count(); ++i)
        if (list[i].Row() == mesh.Row())
            return int32_t(i);
    return -1;
}

}  // namespace

// ---- The tile.

AmbTileData::~AmbTileData() { Clear(GraphicsManager::Get()); }

// Returns the tile to its empty state, and may be called again on an empty tile. Pointers taken
// from View() are dead afterwards, since the arrays behind them are cleared.
void AmbTileData::Clear(GraphicsManager* graphics) {
    for (AmbMeshPatch*& patch : patches) {
        if (patch == nullptr)
            continue;
        if (graphics != nullptr)
            graphics->ReleaseVertexBuffer(patch->vertexBuffer);
        // The patch was built with placement new in memory from Memory::Alloc, so it needs an
        // explicit destructor call and Memory::Free, not delete.
        patch->~AmbMeshPatch();
        Memory::Free(patch);
        patch = nullptr;
    }
    patches.Clear();
    grid.Clear();
    gridWidth = 0;
    gridHeight = 0;
    meshData.Clear();
    meshList.Clear();
    m_view.Clear();
    m_viewMeshes.Clear();
}

// Works on resident meshes only; one that arrives later is passed over until the next call. At
// most the first 64 materials of a mesh are covered, and the answer is dropped because the call is
// made to ask for them, not to wait.
void AmbTileData::RequestMeshMaterials() const {
    for (const RsRef<Mesh>& ref : meshList) {
        const Mesh* mesh = ref.GetIfResident();
        if (mesh == nullptr)
            continue;
        RsRef<Material> materials[64];
        const uint32_t count = std::min<uint32_t>(mesh->materials.Count(), 64);
        for (uint32_t i = 0; i < count; ++i)
            materials[i] = RsRef<Material>(mesh->materials[i].Value());
        (void)RenderResidency::AreMaterialsReady(materials, count);
    }
}

// Builds the table the scene grid reads. A first pass counts the entries so that m_viewMeshes gets
// its full size once; the views keep pointers into it, and a later resize could leave them
// dangling. Patches with 2, 0 and 3 entries give 5 meshes, with the views starting at 0, 2 and 2.
bool AmbTileData::BuildView() {
    uint32_t entries = 0;
    for (const AmbMeshPatch* patch : patches)
        entries += patch != nullptr ? patch->entries.Count() : 0;
    if (!m_view.TryResize(patches.Count()) || !m_viewMeshes.TryResize(entries))
        return false;
    uint32_t next = 0;
    for (uint32_t i = 0; i < patches.Count(); ++i) {
        const AmbMeshPatch* patch = patches[i];
        AmbientTile& view = m_view[i];
        // Reset first, so a null patch still has a view with owner and index but otherwise default
        // values.
        view = AmbientTile();
        view.owner = this;
        view.index = i;
        if (patch == nullptr)
            continue;
        view.minY = patch->boxMin.y;
        view.maxY = patch->boxMax.y;
        view.meshes = m_viewMeshes.Data() + next;
        view.meshCount = patch->entries.Count();
        // Entry order is kept: mesh k of the view belongs to entry k of the patch.
        for (const AmbMeshPatchEntry& entry : patch->entries)
            m_viewMeshes[next++] = AmbientTileMesh{entry.fadeDistance, entry.fadeRange};
    }
    return true;
}

// The table only points into the tile's arrays, so it is valid while the tile lives and is not
// cleared or rebuilt.
AmbientTileTable AmbTileData::View() const {
    AmbientTileTable table;
    table.tiles = m_view.Data();
    table.tileCount = m_view.Count();
    table.cells = grid.Data();
    table.cellCount = grid.Count();
    table.width = gridWidth;
    table.height = gridHeight;
    return table;
}

// The way back from a grid view to its patch. It relies on the owner and index set by BuildView;
// the cast is unchecked, so owner must really be an AmbTileData. The result is null for a missing
// owner, an index past the list or an empty patch slot, and the owner argument is set in each
// case.
const AmbMeshPatch* AmbTileData::PatchOf(const AmbientTile& tile, const AmbTileData*& owner) {
    owner = static_cast<const AmbTileData*>(tile.owner);
    if (owner == nullptr || tile.index >= owner->patches.Count())
        return nullptr;
    return owner->patches[tile.index];
}

// ---- Reflection.

const AttributeList& AmbMeshData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AmbMeshData, Object>([](AttributeDeclarer<AmbMeshData>& d) {
        using L = AmbMeshData;
        d.Member("Definition", &L::definition);
        d.Member("DensityTexture", &L::densityTexture).ClearFlags(kATTR_WriteDirect);
        d.Member("DensityChannel", &L::densityChannel);
        d.Member("DensityScale", &L::densityScale).SetDescription("Scale value for the density in the AmbMeshDefinition");
        d.Member("_NumMesh", &L::numMesh).AddFlags(kATTR_Extra).ClearFlags(kATTR_Read);
        d.FixedArray("_Meshes", &L::meshes).AddFlags(kATTR_Extra).ClearFlags(kATTR_Read);
        d.FixedArray("_HasWindResponse", &L::hasWindResponse).AddFlags(kATTR_Extra).ClearFlags(kATTR_Read);
    });
}

// The mesh list, grid and patches are not declared here, so reflection does not see them; Read and
// Write carry them.
const AttributeList& AmbTileData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AmbTileData, Object>([](AttributeDeclarer<AmbTileData>& d) {
        using T = AmbTileData;
        d.Member("MeshData", &T::meshData).ClearFlags(kATTR_Member);
        d.Member("TerrainScale", &T::terrainScale);
        d.Member("TileData", &T::tileData);
    });
}

// ---- The munged form.

bool AmbMeshRsManager::Read(GraphicsManager* graphics, AmbTileData& tile, BinaryStream& stream, BinaryStream& data,
                            TerrainRefCodec& refs, const char* what) {
    MungedReader in(stream);
    uint32_t layerCount = 0;
    // kLayerValueBytes is 64-bit, which makes the whole product 64-bit: a large layer count cannot
    // wrap to a small size and pass.
    if (!in.U32(layerCount) || layerCount * (refs.MinRefBytes() + kLayerValueBytes) > in.Left())
        return RefuseAmb(what, "the layer count is cut short or past the stream's end");
    if (!tile.meshData.TryResize(layerCount))
        return RefuseAmb(what, "no memory for the layers");
    for (AmbMeshData& layer : tile.meshData)
        if (!ReadLayer(layer, stream, refs, what))
            return false;
    uint32_t tag = 0;
    if (!in.U32(tag) || tag != kTileTag)
        return RefuseAmb(what, "the \"tdma\" tag is wrong or missing");
    if (!in.F32(tile.terrainScale.x) || !in.F32(tile.terrainScale.y) || !in.F32(tile.terrainScale.z))
        return RefuseAmb(what, "the terrain scale is cut short");
    // The tile's type lives above this library: its reference is its name.
    char name[kMaxTileNameBytes + 1];
    // The buffer has one byte more than the longest accepted name, for the terminator. The
    // returned length is tested against the limit so that a longer name is refused and not kept in
    // shortened form.
    const int64_t length = stream.ReadString(sizeof name, name);
    if (length < 0 || length > int64_t(kMaxTileNameBytes))
        return RefuseAmb(what, "the TileData name is cut short or too long");
    tile.tileData.SetName(name);
    if (!in.U32(tag) || tag != kListTag)
        return RefuseAmb(what, "the \"tbma\" tag is wrong or missing");
    uint32_t meshCount = 0;
    // Each reference takes at least MinRefBytes, so a count the stream cannot hold is refused
    // before the list is sized.
    if (!in.U32(meshCount) || uint64_t(meshCount) * refs.MinRefBytes() > in.Left())
        return RefuseAmb(what, "the mesh list count is cut short or past the stream's end");
    if (!tile.meshList.TryResize(meshCount))
        return RefuseAmb(what, "no memory for the mesh list");
    for (RsRef<Mesh>& mesh : tile.meshList) {
        uint32_t ref = kRsNullRef;
        if (!refs.ReadRef(stream, Mesh::StaticRsDescriptor(), ref))
            return RefuseAmb(what, "a mesh reference cannot be read");
        mesh = RsRef<Mesh>(ref);
    }
    uint32_t patchCount = 0;
    if (!in.U32(tile.gridWidth) || !in.U32(tile.gridHeight) || !in.U32(patchCount))
        return RefuseAmb(what, "the grid header is cut short");
    const uint64_t cells = uint64_t(tile.gridWidth) * tile.gridHeight;
    // Both tests are needed. A grid of 2^31 by 2^31 has 2^62 cells, and four bytes each wrap to 0
    // in 64 bits, which the first test would accept; the second refuses it and also keeps the cast
    // to 32 bits below exact.
    if (cells * 4 + uint64_t(patchCount) * kPatchBytes > in.Left() || cells > UINT32_MAX)
        return RefuseAmb(what, "the grid or the patches are past the stream's end");
    if (!tile.grid.TryResize(uint32_t(cells)) || !tile.patches.TryResize(patchCount))
        return RefuseAmb(what, "no memory for the grid or the patch list");
    // Each slot must be null before the first patch is read: after a refusal Clear walks the whole
    // list and frees whatever is not null. This also means the tile passed in must not own patches
    // yet, or they would be lost.
    for (AmbMeshPatch*& patch : tile.patches)
        patch = nullptr;
    // Cells are signed but are read as raw 32-bit words of the same size, so a word with all bits
    // set becomes -1.
    if (!in.U32s(reinterpret_cast<uint32_t*>(tile.grid.Data()), cells))
        return RefuseAmb(what, "the grid is cut short");
    // A cell is -1 for no patch or an index into the patch list: with 3 patches, -1 to 2 are
    // accepted. The grid comes before the patches in the stream, so it is checked against their
    // count alone.
    for (int32_t cell : tile.grid)
        if (cell < -1 || (cell >= 0 && uint32_t(cell) >= patchCount))
            return RefuseAmb(what, "a grid cell names a patch that does not exist");
    for (AmbMeshPatch*& patch : tile.patches) {
        void* block = Memory::Alloc(sizeof(AmbMeshPatch), alignof(AmbMeshPatch), kMEMTAG_AmbMesh);
        if (block == nullptr)
            return RefuseAmb(what, "no memory for a patch");
        // Stored in the tile's list before it is read, so a refusal inside ReadPatch leaves the
        // patch where Clear will free it.
        patch = new (block) AmbMeshPatch();
        if (!ReadPatch(graphics, tile, *patch, stream, data, what))
            return false;
    }
    if (!in.U32(tag) || tag != kEndTag)
        return RefuseAmb(what, "the final \"dne_\" tag is wrong or missing");
    // The view is built last because it copies boxes and fades out of the finished patches.
    return tile.BuildView() || RefuseAmb(what, "no memory for the grid's view");
}

// Writes the form Read takes in. A false return can come after much has been written, so the
// output is then incomplete and must be dropped.
bool AmbMeshRsManager::Write(const AmbTileData& tile, BinaryStream& stream, BinaryStream& data,
                             TerrainRefCodec& refs) {
    MungedWriter out(stream);
    out.U32(tile.meshData.Count());
    for (const AmbMeshData& layer : tile.meshData)
        WriteLayer(layer, stream, out, refs);
    out.U32(kTileTag);
    out.F32(tile.terrainScale.x);
    out.F32(tile.terrainScale.y);
    out.F32(tile.terrainScale.z);
    out.ok = out.ok && stream.WriteString(tile.tileData.GetName().CStr()) > 0;
    // The mesh list is collected afresh from the patch entries, not taken from tile.meshList. It
    // starts with the null reference and adds each mesh at its first use: entries using A, B, A
    // give the list null, A, B and the indices 1, 2, 1.
    Array<RsRef<Mesh>> list(kMEMTAG_AmbMesh);
    list.PushBack(RsRef<Mesh>());
    for (const AmbMeshPatch* patch : tile.patches)
        for (uint32_t e = 0; patch != nullptr && e < patch->entries.Count(); ++e)
            for (uint32_t k = 0; k < patch->entries[e].meshCount && k < 3; ++k)
                if (IndexIn(list, patch->entries[e].mesh[k]) < 0)
                    list.PushBack(patch->entries[e].mesh[k]);
    out.U32(kListTag);
    out.U32(list.Count());
    for (const RsRef<Mesh>& mesh : list)
        if (!out.ok || !refs.WriteRef(stream, mesh.Value()))
            return false;
    out.U32(tile.gridWidth);
    out.U32(tile.gridHeight);
    out.U32(tile.patches.Count());
    // The number of cells is not written; the reader works it out as width times height, so a grid
    // of another length would shift everything after it.
    if (uint64_t(tile.gridWidth) * tile.gridHeight != tile.grid.Count())
        return false;
    out.U32s(reinterpret_cast<const uint32_t*>(tile.grid.Data()), tile.grid.Count());
    // Without patches no vertex chunk reaches the data stream, so one end tag is put there
    // instead. Read uses that stream only for patches and does not look at this word.
    if (tile.patches.IsEmpty()) {
        MungedWriter bytes(data);
        bytes.U32(kEndTag);
        out.ok = out.ok && bytes.ok;
    }
    for (const AmbMeshPatch* patch : tile.patches) {
        // The reader expects a full patch with a buffer for each one counted in the header, so a
        // gap cannot be skipped and fails the write.
        if (patch == nullptr || patch->vertexBuffer == nullptr || !out.ok)
            return false;
        out.U32(kPatchTag);
        out.F32(patch->heightScale);
        for (float v : {patch->boxMin.x, patch->boxMin.y, patch->boxMin.z, patch->boxMax.x, patch->boxMax.y,
                        patch->boxMax.z})
            out.F32(v);
        out.U16(patch->instanceCount);
        out.U16(uint16_t(patch->entries.Count()));
        for (const AmbMeshPatchEntry& entry : patch->entries) {
            // Limited to 3 because ReadPatch refuses more and the entry's arrays are walked by
            // this count.
            const uint8_t slots = std::min<uint8_t>(entry.meshCount, 3);
            out.U16(entry.count);
            out.U8(slots);
            out.F32(entry.fadeDistance);
            out.F32(entry.fadeRange);
            out.F32(entry.rangeLow);
            out.F32(entry.rangeHigh);
            for (uint32_t k = 0; k < slots; ++k) {
                out.U16(entry.meshInstances[k]);
                out.F32(entry.influence[k][0]);
                out.F32(entry.influence[k][1]);
                // The index cannot be -1 here: the list was collected from the same entries and
                // the same slots.
                out.U32(uint32_t(IndexIn(list, entry.mesh[k])));
            }
        }
        if (!out.ok || !WriteVertexChunk(stream, data, *patch->vertexBuffer))
            return false;
        out.U32(kEndTag);
    }
    // Each patch has closed with its own end tag; this further one closes the tile and is the last
    // word Read checks.
    out.U32(kEndTag);
    return out.ok;
}

// Adds fixed amounts for the tile and each patch to the instance bytes; layers, mesh list and grid
// are not counted. One patch of 100 instances gives 80 + 164 + 56 + 2400 = 2700, or 1900 for
// big-endian.
uint64_t AmbMeshRsManager::ObjectSize(const AmbTileData& tile, bool bigEndian) {
    uint64_t size = 80;
    for (const AmbMeshPatch* patch : tile.patches)
        if (patch != nullptr)
            size += 164 + 56 + uint64_t(patch->instanceCount) * (bigEndian ? 16 : 24);
    return size;
}

// Ends a tile made by CreateObject, whether it was finished or refused; null is accepted. Clear
// runs first so that the buffers go back to the manager given here, and the destructor's own Clear
// then finds nothing left.
void AmbMeshRsManager::Destroy(GraphicsManager* graphics, AmbTileData* tile) {
    if (tile == nullptr)
        return;
    tile->Clear(graphics);
    tile->~AmbTileData();
    Memory::Free(tile);
}

// ---- The manager.

AmbMeshRsManager& AmbMeshRsManager::Instance() {
    static AmbMeshRsManager manager;
    return manager;
}

bool AmbMeshRsManager::IsReady() { return GraphicsManager::Get() != nullptr; }

// The tile is placed in tagged memory from Memory::Alloc, so it must be given back through Destroy
// and never with delete. Null means there was no memory.
void* AmbMeshRsManager::CreateObject(const Rs_Descriptor&) {
    void* block = Memory::Alloc(sizeof(AmbTileData), alignof(AmbTileData), kMEMTAG_AmbMesh);
    return block != nullptr ? new (block) AmbTileData() : nullptr;
}

void AmbMeshRsManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    Destroy(GraphicsManager::Get(), static_cast<AmbTileData*>(instance));
}

// Beware of the crossed names: the data file becomes Read's main stream, while the extra file
// becomes the stream Read calls data, which holds the vertex side.
void* AmbMeshRsManager::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor,
                                          const RsHashRecord*, File* extra, File* data, RsFile*) {
    GraphicsManager* graphics = GraphicsManager::Get();
    const char* name = TileResourceName(helper.row, descriptor);
    if (data == nullptr) {
        RefuseAmb(name, "there is no data");
        return nullptr;
    }
    auto* tile = static_cast<AmbTileData*>(CreateObject(descriptor));
    if (tile == nullptr)
        return nullptr;
    // Takes the place of a missing extra file, so a tile that needs no vertex data can still load.
    // It must be declared before the stream that refers to it, so that it outlives that stream.
    MemFile none;
    BinaryStream in(*data, false);
    BinaryStream bytes(extra != nullptr ? *extra : static_cast<File&>(none), false);
    RsTerrainRefCodec refs(helper);
    if (!Read(graphics, *tile, in, bytes, refs, name)) {
        // The tile may hold patches and buffers by now, so it is taken down in full and not just
        // freed.
        Destroy(graphics, tile);
        return nullptr;
    }
    return tile;
}

void AmbMeshRsManager::WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) {
    RsCacheHelper helper;
    MemFile bytes;
    RsHashRecord hash{};
    WriteMungedParts(instance, descriptor, helper, bytes, out, hash);
}

// The counterpart of ConstructFromData, with the same crossing of extra and data. There is no
// result to return, so a failed write shows only in the log and may leave both files partly
// filled.
void AmbMeshRsManager::WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper,
                                        File& extra, File& data, RsHashRecord&) {
    BinaryStream out(data, MungeBigEndian());
    BinaryStream bytes(extra, MungeBigEndian());
    RsTerrainRefCodec refs(helper);
    if (instance == nullptr || !Write(*static_cast<const AmbTileData*>(instance), out, bytes, refs))
        Trace::Printf(TT_Render, TL_Error, "AmbMeshRsManager: %s: the tile cannot be written", descriptor.name);
}

void AmbMeshRsManager::FillBuffers(uint32_t, const RsHashRecord*, uint64_t unpackedSize, Array<RsBuffer>& out) {
    AddRsBuffer(out, unpackedSize, kMEMTAG_AmbMesh);
}

void AmbMeshRsManager::ReleaseBuffers(Array<RsBuffer>& buffers) { FreeRsBuffers(buffers, 0, buffers.Count()); }

uint64_t AmbMeshRsManager::GetSize(const void* instance) {
    return instance != nullptr ? ObjectSize(*static_cast<const AmbTileData*>(instance), MungeBigEndian()) : 0;
}

void AmbMeshRsManager::OnWait(uint32_t, const Rs_Descriptor&) { ServiceRenderPool(); }

Rs_Descriptor& AmbTileData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"AmbTileData",          "amb",         "Tile Ambient Mesh Data",
                                    0,                      kRsCategoryRender, 0x4191,
                                    24,                     kRsKindBinary, &AmbMeshRsManager::Instance()};
    // A function-level static registers the descriptor once, on the first call, so code running
    // earlier in static initialisation can already use it.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Forces that first call during static initialisation, so the type is registered even if nothing
// else asks for its descriptor.
[[maybe_unused]] static const Rs_Descriptor& s_ambTileDataDescriptor = AmbTileData::StaticRsDescriptor();

// ---- The scene grid's services.

namespace {

// Gives the grid a tile's table, or false with out untouched while the tile is not resident. The
// table points into the tile, so it must not be used after the tile is gone.
bool ResolveTile(const RsRefBase& data, AmbientTileTable& out) {
    const AmbTileData* tile = RsRef<AmbTileData>(data.Value()).GetIfResident();
    if (tile == nullptr)
        return false;
    // The grid attaches a cell only when it may be drawn: its meshes'
    // materials are wanted from then on.
    tile->RequestMeshMaterials();
    out = tile->View();
    return true;
}

// Does nothing for an invalid reference or a tile that is already resident, so the grid may repeat
// its request freely.
void RequestTile(const RsRefBase& data, int32_t priority) {
    const RsRef<AmbTileData> tile(data.Value());
    if (!tile.IsValid() || tile.GetIfResident() != nullptr)
        return;
    // Priorities 10, 100, 500 and 1000 are load levels 0-3.
    const int level = priority >= 1000 ? 3 : priority >= 500 ? 2 : priority >= 100 ? 1 : 0;
    // Values in between fall to the lower level: 250 loads at level 1 and 700 at level 2, while
    // anything under 100 is level 0.
    tile.RequestLoad(level);
}

}  // namespace

// Runs during static initialisation, called from the drawing code's installer, so it only hands
// over two function pointers and touches no resource.
void InstallAmbientTileServices() {
    AmbientTileServices services;
    services.resolve = &ResolveTile;
    services.request = &RequestTile;
    SetAmbientTileServices(services);
}

}  // namespace Yx
