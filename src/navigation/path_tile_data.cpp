/*
 * Turns a path tile's binary form into a PathTileData with its HLGTile block, writes it back, and
 * registers the block with the high-level graph. Read fills the object only after the whole header
 * has passed its checks. The current form then goes through ReadSections at once; the older one
 * keeps its raw bytes until HLGTile::Create calls BuildDeferredTile, which ends in the same
 * ReadSections. A refusal leaves its reason in the NavRecordReader, and the outermost step logs
 * it, so the helpers only return false.
 */
#include "navigation/path_tile_data.h"

#include <cmath>
#include <new>

#include "core/trace.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_tile.h"
#include "navigation/nav_record_io.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/terrain/heightfield_preparation.h"
#include "physics/terrain/sampled_height_field.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/files/mem_file.h"

namespace Yx {

YX_RECORD_DEFINE(TileDataLite)
YX_RECORD_DEFINE(PathInput)
YX_RECORD_DEFINE(PathTileData)

namespace {

// The header of the current form after its tag.
struct HeaderWords {
    uint32_t uniqueId = 0;
    int32_t tileX = 0;
    int32_t tileZ = 0;
    // A whole word in the stream: any value but 0 reads as true, and Write puts back 1.
    uint32_t interior = 0;
    vec3 origin;
    // Both counts stay -1 in the older form, which carries none; BuildDeferredTile later replaces
    // them with the shape's.
    int32_t countX = -1;
    int32_t countZ = -1;
};

// Reads one word and compares it. The result relies on Fail returning false, as do the other
// checks that end in a call to Fail.
bool Tag(NavRecordReader& reader, uint32_t expected, const char* why) {
    uint32_t tag = 0;
    if (!reader.U32(tag))
        return false;
    return tag == expected || reader.Fail(why);
}

// The sections from "pLLG" to "pEnd" into a new block of data; false
// (reason kept) when refused.
bool ReadSections(NavRecordReader& reader, PathTileData& data) {
    if (!Tag(reader, PathTileManager::kTagGraphs, "the graph section's tag is missing"))
        return false;
    // The tile's header is copied from data, so the caller must already have set the identity,
    // origin, references and sample counts. Read does this for the current form, BuildDeferredTile
    // for the older one.
    HLGTileHeader header;
    header.uniqueId = data.uniqueId;
    header.tileX = data.tileCoord.first;
    header.tileZ = data.tileCoord.second;
    header.origin = data.origin;
    header.terrainShape = data.terrainShape;
    header.heightfield = data.heightfield;
    auto* tile = new (std::nothrow)
        HLGTile(HLGTile::TableSlot(header.tileX, header.tileZ), header, data.sampleCountX, data.sampleCountZ);
    if (tile == nullptr)
        return reader.Fail("no memory for the tile");
    // Each count is divided on its own, so cells short of a full patch add nothing. Quotients of
    // 64 and 64 give 4096 and pass, 65 and 64 give 4160 and are refused. The product is taken in
    // 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass.
    if ((int64_t(data.sampleCountX) / HLGTile::kPatchCells) * (int64_t(data.sampleCountZ) / HLGTile::kPatchCells) >
        int64_t(HLGTile::kMaxGridPatches)) {
        delete tile;
        return reader.Fail("the sample counts give more than 4096 patches");
    }
    // The calls consume the stream in its written order, and the first failure stops the chain, so
    // the order here is the file format.
    if (!tile->ReadGraphSection(reader) ||
        !Tag(reader, PathTileManager::kTagHighLevel, "the high-level section's tag is missing") ||
        !tile->ReadPatchSection(reader) || !Tag(reader, PathTileManager::kTagEnd, "the end tag is missing")) {
        delete tile;
        return false;
    }
    // Ownership passes to data only at this point. On the refusals above data.tile is still null,
    // so the object's destructor does not delete the tile a second time.
    data.tile = tile;
    return true;
}

}  // namespace

// ---- Reflection.

const AttributeList& TileDataLite::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TileDataLite, Object>([](AttributeDeclarer<TileDataLite>& d) {
        d.Member("TerrainShape", &TileDataLite::terrainShape);
        d.Member("Heightfield", &TileDataLite::heightfield);
        d.Member("PaintedPathValidity", &TileDataLite::paintedPathValidity);
    });
}

const AttributeList& PathInput::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<PathInput, Object>([](AttributeDeclarer<PathInput>& d) {
        d.Member("InteriorTile", &PathInput::interiorTile);
        d.Member("Scale", &PathInput::scale);
        d.Member("TileCoord", &PathInput::tileCoord);
        d.Member("PathObjects", &PathInput::pathObjects);
        d.Member("WaterPlaneHeight", &PathInput::waterPlaneHeight);
        d.Member("NTile", &PathInput::nTile);
        d.Member("NETile", &PathInput::neTile);
        d.Member("NWTile", &PathInput::nwTile);
        d.Member("ETile", &PathInput::eTile);
        d.Member("WTile", &PathInput::wTile);
        d.Member("STile", &PathInput::sTile);
        d.Member("SETile", &PathInput::seTile);
        d.Member("SWTile", &PathInput::swTile);
        d.Member("CenterTile", &PathInput::centerTile);
    });
}

const AttributeList& PathTileData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<PathTileData, Object>([](AttributeDeclarer<PathTileData>& d) {
        // Of these members the binary form carries only the first three; Read leaves the neighbour
        // references and the global objects at their defaults. The origin, the sample counts and
        // the shape and heightfield references are the reverse case: in the binary form but not
        // listed here.
        d.Member("UniqueID", &PathTileData::uniqueId);
        d.Member("TileCoord", &PathTileData::tileCoord);
        d.Member("InteriorTile", &PathTileData::interiorTile);
        d.Member("NTile", &PathTileData::nTile);
        d.Member("NETile", &PathTileData::neTile);
        d.Member("NWTile", &PathTileData::nwTile);
        d.Member("ETile", &PathTileData::eTile);
        d.Member("WTile", &PathTileData::wTile);
        d.Member("STile", &PathTileData::sTile);
        d.Member("SETile", &PathTileData::seTile);
        d.Member("SWTile", &PathTileData::swTile);
        d.Member("CenterTile", &PathTileData::centerTile);
        d.Member("GlobalObjects", &PathTileData::globalObjects);
    });
}

Rs_Descriptor& PathTileData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{
        "PathTileData",         "PthTd", "Pathing Tile", 0, kRsCategoryWorld, 0x120, 47, kRsKindBinary,
        &PathTileManager::Get()};
    // A function-local static, so the descriptor is registered on the first call and later calls
    // return the same reference.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Makes the registration happen during static initialization, even if nothing else asks for the
// descriptor.
[[maybe_unused]] static const Rs_Descriptor& s_pathTileDataDescriptor = PathTileData::StaticRsDescriptor();

// The block dies with its record, so a registered tile needs the record to stay loaded;
// HLGTile::Create keeps its lock for that.
PathTileData::~PathTileData() { delete tile; }

// ---- The older form's block.

bool PathTileData::BuildDeferredTile() {
    // Calling again after a successful build is harmless and gives true. With neither a block nor
    // kept sections the answer is false, without a log line.
    if (tile != nullptr || deferredSections.IsEmpty())
        return tile != nullptr;
    const char* why = nullptr;
    CollisionShape* record = terrainShape.Acquire();
    auto* shape = record != nullptr ? dynamic_cast<YxSampledHeightFieldShape*>(record->m_collisionShape) : nullptr;
    if (shape == nullptr) {
        why = "its terrain shape is not a heightfield shape";
    } else {
        {
            // A heightfield the shape already has is kept; the record's own only fills a gap. The
            // test and the set share one hold of the lock.
            HeightfieldPreparationLock hold;
            if (!shape->GetHeightfield().IsValid() && heightfield.IsValid())
                shape->SetHeightfield(heightfield);
        }
        // Read once the heightfield is in place, and before ReadSections, which sizes the tile by
        // them.
        sampleCountX = shape->GetSampleCountX();
        sampleCountZ = shape->GetSampleCountZ();
    }
    // Pairs with Acquire, also when the shape was of the wrong type. The counts have been copied,
    // so the shape is no longer needed.
    if (record != nullptr)
        terrainShape.Unlock();
    if (why == nullptr) {
        // The kept bytes are decoded with the byte order of the stream they came from, which
        // deferredSwap recorded.
        MemFile file(deferredSections.Data(), deferredSections.Count(), false, false);
        BinaryStream stream(file, deferredSwap);
        NavRecordReader reader(stream);
        if (!ReadSections(reader, *this))
            why = reader.Why();
    }
    if (why != nullptr) {
        Trace::Printf(TT_SAI, TL_Error, "PathTileData: tile (%d, %d) refused: %s", tileCoord.first, tileCoord.second,
                      why);
        // The sections are kept on failure, so the record still counts as deferred: a later call
        // tries again, and Write can still put the bytes back.
        return false;
    }
    // From here on IsDeferred is false and Write uses the current form, with the counts taken from
    // the block.
    deferredSections.Clear();
    return true;
}

// ---- The manager.

PathTileManager& PathTileManager::Get() {
    static PathTileManager manager;
    return manager;
}

void* PathTileManager::CreateObject(const Rs_Descriptor&) {
    // The object is built in place in memory from Memory::New, so it must be released through
    // Destroy, which runs the destructor and then Memory::Free; a plain delete would not match.
    void* block = Memory::New(sizeof(PathTileData), kMEMTAG_Navigation);
    return block != nullptr ? new (block) PathTileData() : nullptr;
}

void PathTileManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    Destroy(static_cast<PathTileData*>(instance));
}

void PathTileManager::Destroy(PathTileData* data) {
    if (data == nullptr)
        return;
    data->~PathTileData();
    Memory::Free(data);
}

void* PathTileManager::ConstructFromData(RsCacheHelper&, const Rs_Descriptor&, const RsHashRecord*, File*, File* data,
                                         RsFile*) {
    if (data == nullptr)
        return nullptr;
    BinaryStream stream(*data, false);
    return Read(stream);
}

void PathTileManager::WriteMunged(void* instance, const Rs_Descriptor&, File& out) {
    if (instance == nullptr)
        return;
    BinaryStream stream(out, false);
    Write(stream, *static_cast<const PathTileData*>(instance));
}

PathTileData* PathTileManager::Read(BinaryStream& stream) {
    NavRecordReader reader(stream);
    auto* data = static_cast<PathTileData*>(Get().CreateObject(PathTileData::StaticRsDescriptor()));
    if (data == nullptr)
        return nullptr;
    const RsCacheHelper helper;
    HeaderWords words;
    uint32_t form = 0;
    uint32_t terrainShape = kRsNullRef;
    uint32_t heightfield = kRsNullRef;
    bool ok = Tag(reader, kTagHeader, "the header's tag is missing") && reader.U32(form);
    // The word after the tag is either the current form's marker or already the older form's
    // unique id. The two cannot be confused: a valid id is a table slot, at most 31 x 32 + 31 =
    // 1023.
    const bool older = form != kCurrentForm;
    if (ok) {
        words.uniqueId = form;
        ok = (older || reader.U32(words.uniqueId)) && reader.I32(words.tileX) && reader.I32(words.tileZ) &&
             reader.U32(words.interior) && reader.Vec3(words.origin) &&
             (older || (reader.I32(words.countX) && reader.I32(words.countZ)));
    }
    if (ok) {
        // The helper reads from the stream directly and not through the reader, so the reader has
        // to be given a reason here.
        ok = (helper.ReadRef(stream, CollisionShape::StaticRsDescriptor(), terrainShape) &&
              helper.ReadRef(stream, Heightfield::StaticRsDescriptor(), heightfield)) ||
             reader.Fail("a resource reference is unreadable");
    }
    if (ok) {
        // Tile (3, -2) must carry the id (-2 + 16) x 32 + (3 + 16) = 467. The negative slot is
        // tested first, because cast to unsigned it could equal a damaged id.
        const int32_t slot = HLGTile::TableSlot(words.tileX, words.tileZ);
        if (slot < 0)
            ok = reader.Fail("the tile lies outside tiles -16..15");
        else if (words.uniqueId != uint32_t(slot))
            ok = reader.Fail("the unique id is not the tile's table slot");
        else if (!std::isfinite(words.origin.x) || !std::isfinite(words.origin.y) || !std::isfinite(words.origin.z))
            ok = reader.Fail("the origin is not finite");
        else if (!older && (words.countX <= 0 || words.countZ <= 0))
            ok = reader.Fail("a sample count is not positive");
    }
    if (ok) {
        data->uniqueId = words.uniqueId;
        data->tileCoord = {words.tileX, words.tileZ};
        data->interiorTile = words.interior != 0;
        data->origin = words.origin;
        data->sampleCountX = words.countX;
        data->sampleCountZ = words.countZ;
        data->terrainShape = RsRef<CollisionShape>(terrainShape);
        data->heightfield = HeightfieldRef(heightfield);
        if (older) {
            // Kept for HLGTile::Create: nothing may be loaded from here.
            const uint64_t left = reader.BytesLeft();
            // The size is compared in 64 bits before it is narrowed, so a huge remainder cannot be
            // cut down to a small one. Everything up to the end of the stream is taken, so nothing
            // may follow the sections.
            ok = left <= uint64_t(kArrayMaxCount) && data->deferredSections.TryResize(uint32_t(left)) &&
                 (left == 0 || reader.Bytes(data->deferredSections.Data(), uint32_t(left)));
            // An empty array would make IsDeferred false, and the record would look as if it had
            // nothing to build.
            if (ok && left == 0)
                ok = reader.Fail("the sections are missing");
            data->deferredSwap = stream.Swaps();
        } else {
            ok = ReadSections(reader, *data);
        }
    }
    if (!ok) {
        Trace::Printf(TT_SAI, TL_Error, "PathTileData: refused: %s", reader.Why());
        // Also frees a partly filled object; a block that failed was already deleted by
        // ReadSections.
        Destroy(data);
        return nullptr;
    }
    return data;
}

bool PathTileManager::Write(BinaryStream& stream, const PathTileData& data) {
    NavRecordWriter writer(stream);
    const RsCacheHelper helper;
    // Only a record still waiting for its block is written in the older form. One with neither
    // block nor sections gets the current form, with zeros in place of the sections.
    const bool older = data.tile == nullptr && data.IsDeferred();
    writer.U32(kTagHeader);
    if (!older)
        writer.U32(kCurrentForm);
    writer.U32(data.uniqueId);
    writer.I32(data.tileCoord.first);
    writer.I32(data.tileCoord.second);
    writer.U32(data.interiorTile ? 1u : 0u);
    writer.Vec3(data.origin);
    if (!older) {
        writer.I32(data.tile != nullptr ? data.tile->CellsX() : data.sampleCountX);
        writer.I32(data.tile != nullptr ? data.tile->CellsZ() : data.sampleCountZ);
    }
    if (!helper.WriteRef(stream, data.terrainShape.Value()) || !helper.WriteRef(stream, data.heightfield.Value()))
        writer.Fail();
    if (older) {
        // Swapped sections cannot be written for another byte order.
        if (data.deferredSwap != stream.Swaps())
            return false;
        writer.Bytes(data.deferredSections.Data(), data.deferredSections.Count());
        return writer.Ok();
    }
    writer.U32(kTagGraphs);
    if (data.tile != nullptr) {
        data.tile->WriteGraphSection(writer);
    } else {
        writer.I32(0);
        writer.I32(0);
    }
    writer.U32(kTagHighLevel);
    if (data.tile != nullptr)
        data.tile->WritePatchSection(writer);
    else
        writer.I32(0);
    writer.U32(kTagEnd);
    return writer.Ok();
}

// ---- Registration.

HLGTile* HLGTile::Create(const RsRef<PathTileData>& data, const vec3& position, const void* owner) {
    if (!data.IsValid())
        return nullptr;
    // The lock taken here is kept on success, which holds the record and its block in memory while
    // the tile is registered. Each failure below only clears tile, and the end of the method then
    // gives the lock back.
    PathTileData* record = data.Acquire();
    HLGTile* tile = nullptr;
    if (record != nullptr && (record->tile != nullptr || record->BuildDeferredTile()))
        tile = record->tile;
    // Compared only if the shape is already loaded, so this check does not itself cause a load.
    if (tile != nullptr && record->terrainShape.IsLoaded()) {
        // The header's counts must be the shape's.
        const CollisionShape* shape = record->terrainShape.Get();
        const auto* field =
            shape != nullptr ? dynamic_cast<const YxSampledHeightFieldShape*>(shape->m_collisionShape) : nullptr;
        if (field != nullptr &&
            (field->GetSampleCountX() != tile->CellsX() || field->GetSampleCountZ() != tile->CellsZ())) {
            Trace::Printf(TT_SAI, TL_Error,
                          "HLGTile::Create: tile (%d, %d): %d x %d samples, its terrain shape %d x %d",
                          record->tileCoord.first, record->tileCoord.second, tile->CellsX(), tile->CellsZ(),
                          field->GetSampleCountX(), field->GetSampleCountZ());
            tile = nullptr;
        }
    }
    if (tile != nullptr) {
        // Resource and owner are set before Register, so the graph receives a complete tile; a
        // refusal takes the resource back.
        tile->m_header.resource = data.Value();
        tile->SetOwner(owner);
        if (!HighLevelGraph::Register(*tile, position)) {
            tile->m_header.resource = kRsNullRef;
            tile = nullptr;
        }
    }
    if (tile == nullptr && record != nullptr)
        data.Unlock();
    return tile;
}

}  // namespace Yx
