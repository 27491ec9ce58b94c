/*
 * Loads, stores and frees the render data of terrain tiles, and declares the reflected settings
 * and authoring types that go with it. Loading runs from ConstructFromData through CreateObject to
 * Read, which fills the record in place by way of AllocateTree and AllocateBorder; a refusal sends
 * the half-filled record to DestroyObject. Write emits the fields in the order Read expects them,
 * so the two have to change together. The single manager instance holds the callbacks, and the
 * type's descriptor points to it.
 */
#include "render/terrain/rnd_tile_data.h"

#include <cstring>

#include "core/memory.h"
#include "core/trace.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/device/mesh_rs_mgr.h"
#include "render/device/munged_stream.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

// The base named for each class here is the same one its GetAttributeList passes to holder.Get,
// and the two have to agree.
YX_RECORD_DEFINE(RndTileDataTxt)
YX_RTTI_DEFINE(RndRsManager::MungeParams, RsMungeParams)
YX_RTTI_DEFINE(RndRsManager::OccMungeParams, RsMungeParams)
YX_RTTI_DEFINE(RndRsManager::OccData, RndRsManager::OccMungeParams)

namespace {

// The fewest bytes one blend entry takes after its reference.
constexpr uint64_t kBlendValueBytes = 4 + 1 + 12;

// Returns false in every case, so that a caller can log and refuse in a single return statement.
bool RefuseTile(const char* what, const char* why) {
    Trace::Printf(TT_Render, TL_Error, "RndTileData %s: %s; the record is refused", what, why);
    return false;
}

}  // namespace

// ---- The record.

RndTileData::~RndTileData() { Clear(); }

// The old tree goes first, so each failure leaves the record with no tree and levels at 0. Zero
// levels is a valid request: it gives a LayerTree with null nodes, which Write still accepts as a
// tree.
bool RndTileData::AllocateTree(uint32_t treeLevels) {
    if (layerTree != nullptr) {
        Memory::Free(layerTree->nodes);
        Memory::Free(layerTree);
        layerTree = nullptr;
    }
    levels = 0;
    // QuadNodeCount saturates from 32 levels up, so the range check has to come before the count
    // is multiplied into a size. At the limit of 8 levels there are 21845 nodes, or 524280 bytes.
    const uint64_t count = QuadNodeCount(treeLevels);
    if (treeLevels > RndRsManager::kMaxLevels)
        return false;
    void* tree = Memory::Alloc(sizeof(LayerTree), alignof(LayerTree), kMEMTAG_Terrain);
    void* nodes = count > 0 ? Memory::Alloc(size_t(count) * sizeof(LayerNode), 16, kMEMTAG_Terrain) : nullptr;
    // Both blocks are requested before either is tested, so whichever one succeeded is released
    // here.
    if (tree == nullptr || (count > 0 && nodes == nullptr)) {
        Memory::Free(tree);
        Memory::Free(nodes);
        return false;
    }
    if (nodes != nullptr)
        std::memset(nodes, 0, size_t(count) * sizeof(LayerNode));
    layerTree = new (tree) LayerTree{static_cast<LayerNode*>(nodes), treeLevels};
    levels = treeLevels;
    return true;
}

// One block holds all eight runs, and the run pointers are offsets into it that are never freed by
// themselves. For a run length of 4 the block has 33 samples: north starts at 0, south at 4, east
// at 12, west at 20, and the corners at 24, 25, 27 and 29.
bool RndTileData::AllocateBorder(uint32_t runLength) {
    Memory::Free(border);
    // The runs pointed into the block just freed, so they are cleared together with it. If the
    // allocation below fails, they stay null and t stays 0.
    border = north = south = east = west = northWest = northEast = southWest = southEast = nullptr;
    t = 0;
    const uint64_t samples = BorderSampleCount(runLength);
    border = static_cast<uint16_t*>(Memory::Alloc(size_t(samples) * 2, 16, kMEMTAG_Terrain));
    if (border == nullptr)
        return false;
    std::memset(border, 0, size_t(samples) * 2);
    t = runLength;
    north = border + BorderRunOffset(BorderRun::North, t);
    south = border + BorderRunOffset(BorderRun::South, t);
    east = border + BorderRunOffset(BorderRun::East, t);
    west = border + BorderRunOffset(BorderRun::West, t);
    northWest = border + BorderRunOffset(BorderRun::NorthWest, t);
    northEast = border + BorderRunOffset(BorderRun::NorthEast, t);
    southWest = border + BorderRunOffset(BorderRun::SouthWest, t);
    southEast = border + BorderRunOffset(BorderRun::SouthEast, t);
    return true;
}

// The nodes are freed before the tree because the only pointer to them lies inside it. Pointers
// and counts are reset as well, so the destructor can follow an earlier Clear without freeing
// twice. The texture references and blendTexelRatio keep their values.
void RndTileData::Clear() {
    if (layerTree != nullptr) {
        Memory::Free(layerTree->nodes);
        Memory::Free(layerTree);
        layerTree = nullptr;
    }
    levels = 0;
    Memory::Free(border);
    border = north = south = east = west = northWest = northEast = southWest = southEast = nullptr;
    t = 0;
    blends.Clear();
}

// ---- Reflection.

const AttributeList& RndTileDataTxt::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RndTileDataTxt, Object>([](AttributeDeclarer<RndTileDataTxt>& d) {
        using R = RndTileDataTxt;
        // The strings are the names reflection knows the members by, so they are separate from the
        // C++ names: renaming a member in C++ leaves its string unchanged.
        d.Member("Tile", &R::tile);
        d.Member("Heightfield", &R::heightfield);
        d.Member("EastRndTileData", &R::eastRndTileData);
        d.Member("SouthRndTileData", &R::southRndTileData);
        d.Member("NHeightfield", &R::nHeightfield);
        d.Member("SHeightfield", &R::sHeightfield);
        d.Member("EHeightfield", &R::eHeightfield);
        d.Member("WHeightfield", &R::wHeightfield);
        d.Member("NWHeightfield", &R::nwHeightfield);
        d.Member("NEHeightfield", &R::neHeightfield);
        d.Member("SWHeightfield", &R::swHeightfield);
        d.Member("SEHeightfield", &R::seHeightfield);
        d.Member("CombinedBlend", &R::combinedBlend);
        d.Member("Occlusion", &R::occlusion);
        d.Member("Macro", &R::macro);
        d.Member("TerrainBlends", &R::terrainBlends);
    });
}

const AttributeList& RndRsManager::MungeParams::GetAttributeList() {
    static AttributeListHolder holder;
    // The empty lambda adds no members, which leaves the type with RsMungeParams as its base and
    // nothing of its own.
    return holder.Get<MungeParams, RsMungeParams>([](AttributeDeclarer<MungeParams>&) {});
}

const AttributeList& RndRsManager::OccMungeParams::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<OccMungeParams, RsMungeParams>([](AttributeDeclarer<OccMungeParams>& d) {
        using P = OccMungeParams;
        // These defaults repeat the member initialisers in the class (512, 8, false, false), so a
        // change to one side has to be made on the other.
        d.Member("Resolution", &P::resolution).SetDefault(Any::Make(uint32_t(512)));
        d.Member("Rays", &P::rays).SetDefault(Any::Make(uint32_t(8)));
        d.Member("UseTerrainOccluders", &P::useTerrainOccluders).SetDefault(Any::Make(false));
        d.Member("OccludeAllCollision", &P::occludeAllCollision).SetDefault(Any::Make(false));
        // Declared in the order N, E, S, W, while the class stores N, W, E, S. Each name is bound
        // through its member pointer, so the two orders need not match.
        d.Member("NObjects", &P::nObjects);
        d.Member("EObjects", &P::eObjects);
        d.Member("SObjects", &P::sObjects);
        d.Member("WObjects", &P::wObjects);
        d.Member("NWObjects", &P::nwObjects);
        d.Member("NEObjects", &P::neObjects);
        d.Member("SWObjects", &P::swObjects);
        d.Member("SEObjects", &P::seObjects);
    });
}

const AttributeList& RndRsManager::OccData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<OccData, OccMungeParams>(
        [](AttributeDeclarer<OccData>& d) { d.Member("TileData", &OccData::tileData); });
}

// ---- The munged form.

bool RndRsManager::Read(RndTileData& record, BinaryStream& stream, TerrainRefCodec& refs, const char* what) {
    // Every size is checked against the bytes left before memory is taken for it. The record is
    // filled as reading goes on, so a refusal can leave textures, blends or a tree already set.
    MungedReader in(stream);
    Rs_Descriptor& textures = Texture::StaticRsDescriptor();
    uint32_t version = 0;
    uint32_t levels = 0;
    if (!in.U32(version) || !in.U32(levels) || !in.F32(record.blendTexelRatio))
        return RefuseTile(what, "the header is cut short");
    // Has to be settled before any reference is read, because the version decides how many texture
    // references follow.
    if (version > kVersion)
        return RefuseTile(what, "the version is not 0 or 1");
    if (levels > kMaxLevels)
        return RefuseTile(what, "the layer tree has more than 8 levels");
    uint32_t ref = kRsNullRef;
    // Version 0 names one more texture first, which nothing uses.
    if (version == 0 && !refs.ReadRef(stream, textures, ref))
        return RefuseTile(what, "the obsolete texture reference cannot be read");
    // The list order is the stream order, and Write goes through the same three in the same order.
    for (RsRef<Texture>* texture : {&record.combinedBlend, &record.occlusion, &record.macro}) {
        if (!refs.ReadRef(stream, textures, ref))
            return RefuseTile(what, "a texture reference cannot be read");
        *texture = RsRef<Texture>(ref);
    }
    uint32_t blendCount = 0;
    // The product is 64-bit because kBlendValueBytes is, so a huge count cannot wrap round to a
    // small size. If the shortest reference took 4 bytes, 10 entries would need at least 210
    // bytes. It is a lower bound only, so each entry is still checked as it is read.
    if (!in.U32(blendCount) || blendCount * (refs.MinRefBytes() + kBlendValueBytes) > in.Left())
        return RefuseTile(what, "the blend count is cut short or past the stream's end");
    if (!record.blends.TryResize(blendCount))
        return RefuseTile(what, "no memory for the blend list");
    Rs_Descriptor& materials = TerrainMaterial::StaticRsDescriptor();
    for (TerrainBlendData& blend : record.blends) {
        blend = TerrainBlendData();
        uint8_t autoProject = 0;
        if (!refs.ReadRef(stream, materials, ref) || !in.F32(blend.diffuseExtent) || !in.U8(autoProject) ||
            !in.F32(blend.rotation.x) || !in.F32(blend.rotation.y) || !in.F32(blend.rotation.z))
            return RefuseTile(what, "a blend entry is cut short");
        blend.material = RsRef<TerrainMaterial>(ref);
        blend.autoProject = autoProject != 0;
        // The matrix is not in the stream; it is derived from the rotation, so it can only be
        // built once all three floats are in.
        blend.BuildRotationMatrix();
    }
    const uint64_t nodeCount = QuadNodeCount(levels);
    // The level limit above keeps this product small, and testing it here means a short stream is
    // refused before the tree is allocated.
    if (nodeCount * sizeof(LayerNode) > in.Left())
        return RefuseTile(what, "the layer tree is past the stream's end");
    if (!record.AllocateTree(levels))
        return RefuseTile(what, "no memory for the layer tree");
    for (uint64_t i = 0; i < nodeCount; ++i) {
        LayerNode& node = record.layerTree->nodes[i];
        if (!in.U32(node.materialCount) || !in.U32s(node.layers, 4) || !in.U32(node.autoProjectCount))
            return RefuseTile(what, "a layer node is cut short");
        // Only the low byte counts: 0x103 is taken as 3 layers. The upper bits are neither checked
        // nor cleared, and Write puts them out again as they came. A node with 3 layers and 4
        // auto-projected ones is refused.
        const uint32_t count = node.materialCount & 0xFF;
        if (count > 4 || (node.autoProjectCount & 0xFF) > count)
            return RefuseTile(what, "a layer node counts more than 4 layers, or more auto-projected than it has");
    }
    uint32_t tag = 0;
    // Blends and nodes vary in number, so the tag confirms that the reader stands where the border
    // begins.
    if (!in.U32(tag) || tag != kBorderTag)
        return RefuseTile(what, "the \"d50b\" tag is wrong or missing");
    uint32_t t = 0;
    // BorderSampleCount works in 64 bits, so even the largest t cannot wrap. A run length of 64
    // needs 393 samples, or 786 bytes, and a run length of 0 still needs 18 bytes for the corners.
    if (!in.U32(t) || BorderSampleCount(t) * 2 > in.Left())
        return RefuseTile(what, "the border run length is cut short or past the stream's end");
    if (!record.AllocateBorder(t))
        return RefuseTile(what, "no memory for the border samples");
    // One read fills all eight runs, since AllocateBorder has already pointed them into this
    // block.
    if (!in.U16s(record.border, BorderSampleCount(t)))
        return RefuseTile(what, "the border samples are cut short");
    return true;
}

bool RndRsManager::Write(const RndTileData& record, BinaryStream& stream, TerrainRefCodec& refs) {
    // Without a tree nothing could read the record back.
    if (record.layerTree == nullptr || record.border == nullptr)
        return false;
    MungedWriter out(stream);
    // The current version is written whatever the record was read from, so a version 0 record
    // comes out without its extra texture reference.
    out.U32(kVersion);
    out.U32(record.levels);
    out.F32(record.blendTexelRatio);
    // References go straight to the stream through refs, past the writer, so out.ok is tested
    // first to stop after an earlier failed write. Plain values need no test of their own, because
    // the final return reports out.ok.
    for (const RsRef<Texture>* texture : {&record.combinedBlend, &record.occlusion, &record.macro})
        if (!out.ok || !refs.WriteRef(stream, texture->Value()))
            return false;
    out.U32(record.blends.Count());
    for (const TerrainBlendData& blend : record.blends) {
        if (!out.ok || !refs.WriteRef(stream, blend.material.Value()))
            return false;
        out.F32(blend.diffuseExtent);
        out.U8(blend.autoProject ? 1 : 0);
        out.F32(blend.rotation.x);
        out.F32(blend.rotation.y);
        out.F32(blend.rotation.z);
    }
    // The count comes from record.levels, the value already written in the header, so the reader
    // works out the same number of nodes. Each takes 4 + 16 + 4 = 24 bytes, the size Read checks
    // for.
    for (uint32_t i = 0; i < record.NodeCount(); ++i) {
        const LayerNode& node = record.layerTree->nodes[i];
        out.U32(node.materialCount);
        out.U32s(node.layers, 4);
        out.U32(node.autoProjectCount);
    }
    out.U32(kBorderTag);
    out.U32(record.t);
    out.U16s(record.border, BorderSampleCount(record.t));
    return out.ok;
}

uint64_t RndRsManager::ObjectSize(const RndTileData& record) {
    // With 2 levels (5 nodes), 3 blends and a run length of 4, this gives (5 * 9 + 12) * 4 + 94 =
    // 322.
    return (QuadNodeCount(record.levels) * (uint64_t(record.blends.Count()) + 6) + 3 * uint64_t(record.t)) * 4 + 94;
}

// ---- The manager.

RndRsManager& RndRsManager::Instance() {
    // Built on first use, which matters because the descriptor at the end takes this address
    // during static initialisation.
    static RndRsManager manager;
    return manager;
}

void* RndRsManager::CreateObject(const Rs_Descriptor&) {
    // The memory comes from Memory::Alloc and the object is built in place, so it has to be
    // released through DestroyObject and not with delete.
    void* block = Memory::Alloc(sizeof(RndTileData), alignof(RndTileData), kMEMTAG_Terrain);
    return block != nullptr ? new (block) RndTileData() : nullptr;
}

void RndRsManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    if (instance == nullptr)
        return;
    // The destructor has to run before the block is freed, because it reads the record's pointers
    // to release the tree, border and blends.
    static_cast<RndTileData*>(instance)->~RndTileData();
    Memory::Free(instance);
}

void* RndRsManager::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord*,
                                      File*, File* data, RsFile*) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    // The name only serves the log messages. Without a resource manager or a name for the row, the
    // descriptor's type name is used instead.
    const char* name = resources != nullptr ? resources->GetName(helper.row) : nullptr;
    if (data == nullptr) {
        RefuseTile(name != nullptr ? name : descriptor.name, "there is no data");
        return nullptr;
    }
    auto* record = static_cast<RndTileData*>(CreateObject(descriptor));
    if (record == nullptr)
        return nullptr;
    BinaryStream in(*data, false);
    RsTerrainRefCodec refs(helper);
    if (!Read(*record, in, refs, name != nullptr ? name : descriptor.name)) {
        // Read does not clean up after itself, so the partly filled record is destroyed here and
        // null reports the failure.
        DestroyObject(descriptor, record);
        return nullptr;
    }
    return record;
}

void RndRsManager::WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) {
    RsCacheHelper helper;
    RsTerrainRefCodec refs(helper);
    // The byte order follows the munge target, through MungeBigEndian.
    BinaryStream stream(out, MungeBigEndian());
    // Nothing written: the munged file is refused as empty.
    if (instance == nullptr || !Write(*static_cast<const RndTileData*>(instance), stream, refs))
        Trace::Printf(TT_Render, TL_Error, "RndRsManager: %s: a record without a layer tree cannot be written",
                      descriptor.name);
}

uint64_t RndRsManager::GetSize(const void* instance) {
    return instance != nullptr ? ObjectSize(*static_cast<const RndTileData*>(instance)) : 0;
}

Rs_Descriptor& RndTileData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"RndTileData",
                                    "rtd",
                                    "Tile Render Data",
                                    0,
                                    kRsCategoryRender,
                                    0x1 | kRsFlagBoundThread | kRsFlagUnloadUnreferenced,
                                    10,
                                    kRsKindBinary,
                                    &RndRsManager::Instance()};
    // Registration is the initialiser of a static, so it runs once however often the function is
    // called. The reference that Register returns is what callers get.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Initialising this reference registers the type at program start, before any code asks for the
// descriptor. Nothing reads the variable, hence the attribute.
[[maybe_unused]] static const Rs_Descriptor& s_rndTileDataDescriptor = RndTileData::StaticRsDescriptor();

}  // namespace Yx
