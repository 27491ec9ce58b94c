/*
 * Feeds byte strings to the path tile reader and compares what comes out, with no files on disk.
 * Some strings come from a generated level, others from a hand-built record that is sound until a
 * case changes part of it. They go through ReadBytes, which hands back a record the test owns or
 * null for a refusal, and WriteBytes turns a record into bytes again. The refusal tests also watch
 * two things outside the record, the trace, which must give the reason, and the count of live tile
 * blocks, which must be as before. That count and the trace are shared state, so both are captured
 * right before the read.
 */
#include "navigation/path_tile_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "nav_tile_fixtures.h"
#include "navigation/hlg_tile.h"
#include "navigation/patch.h"
#include "object/reflection/attribute_list.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::NavTileLevel;

// Copies the bytes out, because the MemFile is a local of the callers and its buffer must not be
// used after they return.
std::string FileBytes(MemFile& file) {
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

// The record read from bytes in the byte order given (null when refused).
PathTileData* ReadBytes(const std::string& bytes, bool swap) {
    // The const_cast is there because the constructor takes a mutable pointer; the file is just
    // read here. File and stream end with this function, while the record is used long after, so
    // it must not point into either.
    MemFile file(const_cast<char*>(bytes.data()), bytes.size(), false, false);
    BinaryStream stream(file, swap);
    return PathTileManager::Read(stream);
}

// A failed write is a non-fatal failure, so the caller still gets whatever bytes were written and
// its own comparison runs too.
std::string WriteBytes(const PathTileData& data, bool swap) {
    MemFile file;
    BinaryStream stream(file, swap);
    EXPECT_TRUE(PathTileManager::Write(stream, data));
    return FileBytes(file);
}

// Records made by the reader go back through the manager instead of a plain delete. unique_ptr
// skips the deleter for null, so a refused read can be held in a DataPtr as well.
struct DataDeleter {
    void operator()(PathTileData* data) const { PathTileManager::Destroy(data); }
};
using DataPtr = std::unique_ptr<PathTileData, DataDeleter>;

// Everything a tile reads back: fields, cells, entrances, portals, tables.
std::vector<int64_t> Contents(const PathTileData& data) {
    // Everything is widened to int64_t so that ids, handles, hashes and costs fit one flat vector,
    // which a single EXPECT_EQ can compare.
    std::vector<int64_t> out = {data.tileCoord.first, data.tileCoord.second,     data.uniqueId,
                                data.interiorTile,    data.terrainShape.Value(), data.heightfield.Value()};
    // Needs a record whose tile exists: a deferred record returns null from Tile() and must not be
    // passed here.
    const HLGTile& tile = *data.Tile();
    out.push_back(tile.CellsX());
    out.push_back(tile.NodeCount());
    for (const TerrainPatch* patch : tile.TerrainPatches()) {
        out.push_back(patch->GetHandle());
        out.push_back(patch->Graph().ComputeHash());
        for (uint32_t handle : patch->LinkedMeshPatches())
            out.push_back(handle);
        for (uint32_t i = 0; i < patch->EntranceCount(); ++i) {
            const HLGNode& node = *patch->EntranceNode(i);
            const HLGPortal& portal = *patch->EntrancePortal(i);
            // Floats enter as rounded integers, coordinates in thousandths and t in
            // hundred-thousandths, so a value of 32.0 is compared as 32000.
            for (int64_t v : {int64_t(node.handle), int64_t(node.graphNode), int64_t(node.clearance),
                              int64_t(portal.kind), int64_t(portal.neighbour), int64_t(portal.patch->GetHandle()),
                              int64_t(std::lround(portal.a.x * 1000)), int64_t(std::lround(portal.b.z * 1000)),
                              int64_t(std::lround(portal.t * 100000))})
                out.push_back(v);
        }
        for (uint32_t k = 0; k < patch->CostCount(); ++k)
            out.push_back(patch->BaseCosts()[k]);
    }
    // Mesh patches add just their node counts, after all the terrain patches, so the order of the
    // vector follows the order of the tile's own lists.
    for (const NavMeshPatch* mesh : tile.MeshPatches())
        out.push_back(mesh->Graph().GetNodeCount());
    return out;
}

// Adds access to the raw bytes of generated tiles. A test has to call Generate first, since both
// the plan that names the tile and the file list come from the base fixture.
class PathTileDataTest : public test::NavTilesTest {
protected:
    // The bytes of a generated tile.
    std::string Generated(int32_t x, int32_t z) const {
        // The entry name is computed from the same plan the generator used, then looked up in the
        // in-memory files; other kinds of file fail the cast and are passed over.
        const std::string name = worldgen::TileFileName(plan, {x, z}, "PathTileData");
        for (const RsFile* file : files)
            if (const auto* memory = dynamic_cast<const RsMemFile*>(file))
                for (const RsMemFile::Entry& entry : memory->m_entries)
                    if (entry.name == name)
                        return entry.bytes;
        // An empty string means that no such tile was generated, which callers can tell from a
        // real record because a record has at least a header.
        return {};
    }
};

// Goes from native bytes to a record, to swapped bytes, to a second record and back to native
// bytes. The last comparison is byte for byte, so a field lost or reordered on the way would show
// even if Contents does not list it.
TEST_F(PathTileDataTest, ReadsBackWhatItWritesInEitherByteOrder) {
    worldgen::LevelDescription level = NavTileLevel("Bytes", 1, 64.0f, 0.2f);
    level.pathTiles.blocked.push_back({0, 0, 5, 5, 8, 40});
    level.pathTiles.bridge = true;
    // The bridge gives the tile its one navigation mesh patch; without it the mesh part of the
    // record would be empty and go untested.
    level.pathTiles.bridgeAt = {0, 0, 1, 0, vec3(2, 110, 2), 4, 4, 2.0f};
    Generate(level);
    const std::string bytes = Generated(0, 0);
    ASSERT_FALSE(bytes.empty());
    const DataPtr data(ReadBytes(bytes, false));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->tileCoord, (Pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(data->uniqueId, uint32_t(HLGTile::TableSlot(0, 0)));
    EXPECT_EQ(data->sampleCountX, 64);
    ASSERT_NE(data->Tile(), nullptr);
    // 64 x 64 samples at 32 a side make 2 x 2 terrain patches, hence four.
    EXPECT_EQ(data->Tile()->TerrainPatches().Count(), 4u);
    EXPECT_EQ(data->Tile()->MeshPatches().Count(), 1u);
    // The link is expected on the grid patch in column 1, row 0, the same column and row that
    // stand in bridgeAt.
    EXPECT_EQ(data->Tile()->GridPatch(1, 0)->LinkedMeshPatches().Count(), 1u);
    EXPECT_GT(data->Tile()->NodeCount(), 0u);

    const std::string swapped = WriteBytes(*data, true);
    // Shows that the swap flag has an effect; were it ignored, the two-way trip below would still
    // succeed and prove nothing about byte order.
    EXPECT_NE(swapped, bytes);
    const DataPtr back(ReadBytes(swapped, true));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Contents(*back), Contents(*data));
    EXPECT_EQ(WriteBytes(*back, false), bytes);
}

// A record in the older form can't build its tile while being read, as the grid size is unknown.
// It stays deferred, with counts of -1 and no tile, until HLGTile::Create resolves the terrain
// shape.
TEST_F(PathTileDataTest, TheOlderHeaderTakesItsSampleCountsFromTheTerrainShape) {
    Generate(NavTileLevel("Older", 1));
    const std::string current = Generated(0, 0);
    // The older form: no form marker after the tag, no sample counts.
    const std::string older = current.substr(0, 4) + current.substr(8, 28) + current.substr(44);
    const DataPtr read(ReadBytes(older, false));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsDeferred());
    EXPECT_EQ(read->Tile(), nullptr);
    EXPECT_EQ(read->sampleCountX, -1);
    // It writes back as it was read.
    EXPECT_EQ(WriteBytes(*read, false), older);

    // Made a tile, it reads the counts from the shape on the main thread.
    AddFile("older", {{"Worlds/Older/Old.PathTileData", &PathTileData::StaticRsDescriptor(), older}});
    // This loads a second record from the same bytes; the one held in read stays deferred. Create
    // fills in the record behind ref, so the counts are checked through ref afterwards.
    const auto ref = RsRef<PathTileData>::Resolve("Worlds/Older/Old.PathTileData");
    HLGTile* tile = HLGTile::Create(ref, Corner(0, 0), nullptr);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->CellsX(), 64);
    EXPECT_EQ(tile->TerrainPatches().Count(), 4u);
    EXPECT_EQ(ref.Get()->sampleCountZ, 64);
    EXPECT_FALSE(ref.Get()->IsDeferred());
}

// The tile block may already exist when the high-level section turns out to be cut short, so the
// refusal has to give it back.
TEST_F(PathTileDataTest, AStreamEndingAfterTheHighLevelTagLeavesNoBlock) {
    Generate(NavTileLevel("Short", 1));
    const std::string bytes = Generated(0, 0);
    const char tag[4] = {'G', 'L', 'H', 'p'};  // "pHLG", little-endian
    const size_t at = bytes.find(std::string(tag, 4));
    ASSERT_NE(at, std::string::npos);
    // Taken after Generate, so blocks that belong to other tiles are part of the baseline and only
    // a change made by the read counts.
    const uint32_t blocks = HLGTile::LiveCount();
    test::TraceCapture trace;
    // Keeps the four bytes of the tag and nothing behind them: the tag itself is accepted and the
    // next read runs out of data.
    EXPECT_EQ(ReadBytes(bytes.substr(0, at + 4), false), nullptr);
    EXPECT_EQ(HLGTile::LiveCount(), blocks);
    EXPECT_TRUE(trace.Contains("PathTileData: refused"));
}

// A small record written field by field: tile (0, 0) of 32 x 32 samples,
// one terrain patch with entrances, or whatever a case makes of it.
struct TileRecord {
    struct Entrance {
        int32_t node;
        int32_t graphNode;
    };

    uint32_t tag = PathTileManager::kTagHeader;
    uint32_t form = PathTileManager::kCurrentForm;
    uint32_t id = uint32_t(HLGTile::TableSlot(0, 0));
    int32_t x = 0;
    int32_t z = 0;
    float origin[3] = {0, 0, 0};
    int32_t countX = 32;
    int32_t countZ = 32;
    uint32_t graphsTag = PathTileManager::kTagGraphs;
    int32_t terrainCount = 1;
    std::vector<std::pair<int32_t, int32_t>> records = {{0, 0}};
    char cell = 29;
    int32_t meshCount = 0;
    uint32_t highLevelTag = PathTileManager::kTagHighLevel;
    int32_t nodeCount = 1;
    // Handles join a tile's table slot with a patch index. This is patch 0 of tile (0, 0), and
    // owner below has to name the same patch.
    uint32_t patchHandle = MakeHLGHandle(uint32_t(HLGTile::TableSlot(0, 0)), 0);
    int32_t entranceCount = 1;
    std::vector<Entrance> entrances = {{0, 31}};
    std::vector<uint32_t> linked;
    int32_t kind = kHLGPortal_PlusX;
    uint32_t neighbour = MakeHLGHandle(uint32_t(HLGTile::TableSlot(1, 0)), 0);
    // The portal is the whole edge x = 32 from z = 0 to z = 32, the +X side of a patch 32 samples
    // wide, and leads to patch 0 of tile (1, 0).
    float a[3] = {32, 0, 0};
    float b[3] = {32, 0, 32};
    uint32_t owner = MakeHLGHandle(uint32_t(HLGTile::TableSlot(0, 0)), 0);
    int32_t tableSize = -1;  // -1: the right size
    int32_t cost = 32768;
    uint32_t endTag = PathTileManager::kTagEnd;

    // Writes the fields in the reader's order, without checking them against each other. The
    // counts are fields of their own, apart from the vectors, so a case can make a count disagree
    // with the data that follows.
    std::string Bytes() const {
        MemFile file;
        BinaryStream s(file, false);
        auto u = [&](uint32_t v) { s.WriteU32(v); };
        auto f = [&](float v) { s.WriteFloat(v); };
        u(tag);
        u(form);
        u(id);
        u(uint32_t(x));
        u(uint32_t(z));
        // One zero word at byte 20, after the five words above. The origin then takes bytes 24 to
        // 35 and the sample counts bytes 36 to 43, the eight bytes missing from the older header.
        u(0);
        for (float v : origin)
            f(v);
        u(uint32_t(countX));
        u(uint32_t(countZ));
        const RsCacheHelper helper;
        helper.WriteRef(s, kRsNullRef);
        helper.WriteRef(s, kRsNullRef);
        u(graphsTag);
        u(uint32_t(terrainCount));
        for (const auto& [column, row] : records) {
            u(uint32_t(column));
            u(uint32_t(row));
            // One byte for each of the patch's 32 x 32 cells, all alike, so a single bad value
            // leaves the patch without a valid cell.
            const std::string cells(1024, cell);
            file.Write(cells.data(), uint32_t(cells.size()));
        }
        u(uint32_t(meshCount));
        u(highLevelTag);
        u(uint32_t(nodeCount));
        u(patchHandle);
        u(uint32_t(entranceCount));
        for (const Entrance& e : entrances) {
            u(uint32_t(e.node));
            u(uint32_t(e.graphNode));
        }
        u(uint32_t(linked.size()));
        for (uint32_t handle : linked)
            u(handle);
        // Portals follow as a block after all entrances and links, one for each entrance and in
        // the same order.
        for (size_t i = 0; i < entrances.size(); ++i) {
            u(uint32_t(kind));
            u(neighbour);
            for (float v : a)
                f(v);
            for (float v : b)
                f(v);
            u(owner);
        }
        const uint32_t n = uint32_t(entrances.size());
        // The table holds each unordered pair once, with an entrance paired with itself included:
        // 1 entrance gives 1 entry, 2 give 3. It counts the entrances really written, so a false
        // entranceCount doesn't change it.
        const uint32_t size = tableSize >= 0 ? uint32_t(tableSize) : n * (n + 1) / 2;
        u(size);
        for (uint32_t k = 0; k < size; ++k)
            u(uint32_t(k == 0 ? cost : 1000));
        u(endTag);
        return FileBytes(file);
    }
};

TEST_F(PathTileDataTest, CorruptRecordsAreRefusedWithTheirReason) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    {
        // The unchanged record must read well first, or each refusal below could stem from a flaw
        // in the record itself. The cost 32768 is one more than a signed 16-bit value holds, so
        // narrowing the table would show here.
        const DataPtr sound(ReadBytes(TileRecord().Bytes(), false));
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->Tile()->GridPatch(0, 0)->PairCost(0, 0), 32768);
    }
    const struct {
        const char* why;
        std::function<void(TileRecord&)> corrupt;
    } cases[] = {
        {"the header's tag is missing", [](TileRecord& r) { r.tag = 0x70486473u; }},
        {"the unique id is not the tile's table slot", [](TileRecord& r) { r.id = 0; }},
        {"the tile lies outside tiles -16..15",
         [](TileRecord& r) {
             r.x = 16;
             // The id moves along with x; left at the slot of tile (0, 0), it would conflict with
             // the coordinate and could bring the slot message instead.
             r.id = 16 * 32 + 32;
         }},
        {"a sample count is not positive", [](TileRecord& r) { r.countZ = 0; }},
        {"the sample counts give more than 4096 patches", [](TileRecord& r) { r.countX = r.countZ = 65 * 32; }},
        {"the origin is not finite", [=](TileRecord& r) { r.origin[1] = nan; }},
        {"the graph section's tag is missing", [](TileRecord& r) { r.graphsTag = 0; }},
        {"a terrain patch count exceeds the data", [](TileRecord& r) { r.terrainCount = 3; }},
        {"more terrain patches than the tile's grid holds",
         [](TileRecord& r) {
             // The second patch is really written, so the count agrees with the data and it is the
             // 1 x 1 grid that is too small.
             r.terrainCount = 2;
             r.records.push_back({0, 0});
         }},
        {"a terrain patch is listed twice",
         [](TileRecord& r) {
             // A width of 64 makes room for two patches, which leaves the repeated position as the
             // sole error.
             r.countX = 64;
             r.terrainCount = 2;
             r.records.push_back({0, 0});
         }},
        {"a terrain patch lies outside the tile's grid",
         [](TileRecord& r) {
             r.records[0] = {1, 0};
         }},
        {"a terrain patch has no valid cell", [](TileRecord& r) { r.cell = 30; }},
        {"a navigation mesh record is refused", [](TileRecord& r) { r.meshCount = 1; }},
        {"the high-level section's tag is missing", [](TileRecord& r) { r.highLevelTag = 0; }},
        {"a node count exceeds the data", [](TileRecord& r) { r.nodeCount = 1 << 20; }},
        {"a patch's handle does not match its place in the tile", [](TileRecord& r) { r.patchHandle += 1; }},
        {"an entrance count exceeds the data", [](TileRecord& r) { r.entranceCount = -1; }},
        {"a node index lies outside the tile's nodes", [](TileRecord& r) { r.entrances[0].node = 1; }},
        {"a node index is used twice",
         [](TileRecord& r) {
             // Two nodes and two entrances keep the counts and indices in range, so that just the
             // reuse of node 0 is wrong.
             r.nodeCount = 2;
             r.entranceCount = 2;
             r.entrances.push_back({0, 63});
         }},
        {"an entrance's graph node lies outside its graph", [](TileRecord& r) { r.entrances[0].graphNode = 1024; }},
        {"a linked mesh patch is not a mesh patch of the tile", [](TileRecord& r) { r.linked = {r.patchHandle}; }},
        {"a portal names a patch outside the tile table", [](TileRecord& r) { r.neighbour = kNavNoHandle; }},
        {"a portal's end point is not finite", [=](TileRecord& r) { r.b[2] = inf; }},
        {"a portal's owner is not a patch of the tile", [](TileRecord& r) { r.owner = r.neighbour; }},
        {"a pair table's size does not match the entrances", [](TileRecord& r) { r.tableSize = 3; }},
        {"a pair cost is below -1", [](TileRecord& r) { r.cost = -2; }},
        {"the end tag is missing", [](TileRecord& r) { r.endTag = 0; }},
    };
    // Each case starts from a fresh record, so no corruption carries over, and the full reason is
    // matched: a refusal for some other cause fails the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TileRecord record;
        c.corrupt(record);
        const std::string bytes = record.Bytes();
        const uint32_t blocks = HLGTile::LiveCount();
        test::TraceCapture trace;
        EXPECT_EQ(ReadBytes(bytes, false), nullptr);
        EXPECT_TRUE(trace.Contains(std::string("PathTileData: refused: ") + c.why));
        EXPECT_EQ(HLGTile::LiveCount(), blocks);
    }
}

TEST(PathTileData, AttributesInTheirDeclaredOrder) {
    const AttributeList& list = PathTileData::GetAttributeList();
    const char* names[] = {"UniqueID", "TileCoord", "InteriorTile", "NTile",  "NETile",     "NWTile",       "ETile",
                           "WTile",    "STile",     "SETile",       "SWTile", "CenterTile", "GlobalObjects"};
    // Has to be fatal, because the loop below indexes names by the list's count and would run past
    // the array if the list were longer.
    ASSERT_EQ(list.Count(), std::size(names));
    for (uint32_t i = 0; i < list.Count(); ++i)
        EXPECT_STREQ(list[i]->CStr(), names[i]);
    const Rs_Descriptor& descriptor = PathTileData::StaticRsDescriptor();
    EXPECT_STREQ(descriptor.name, "PathTileData");
    EXPECT_STREQ(descriptor.extensions, "PthTd");
    EXPECT_EQ(descriptor.flags, 0x120u);
    EXPECT_EQ(descriptor.version, 47u);
    EXPECT_EQ(PathInput::GetAttributeList().Count(), 14u);
    EXPECT_EQ(TileDataLite::GetAttributeList().Count(), 3u);
    // A record nobody has read into holds marker values, a tile coordinate far outside the table
    // and an origin of -1, so it can't be taken for tile (0, 0).
    const PathTileData fresh;
    EXPECT_EQ(fresh.tileCoord.first, INT32_MIN);
    EXPECT_EQ(fresh.origin, vec3(-1, -1, -1));
}

}  // namespace
}  // namespace Yx
