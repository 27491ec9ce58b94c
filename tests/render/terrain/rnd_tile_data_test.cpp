/*
 * Tests the reading and writing of a terrain tile's render record: its texture references, blend
 * list, layer quadtree and border samples. ReadTile and WriteTile wrap the reader and writer over
 * memory, Fill makes a record with known values, and ExpectSame compares two records field by
 * field. Hand-built fixtures of versions 0 and 1 pin the file layout, which the round trips alone
 * could not do. The corrupt cases patch fixed offsets of the version 1 fixture, so a change to
 * that layout moves them too.
 */
#include "render/terrain/rnd_tile_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/euler.h"
#include "core/memory.h"
#include "render/terrain/terrain_test_support.h"

namespace Yx {
namespace {

using test::Bytes;
using test::BytesFile;
using test::WordRefs;

// The record read from bytes, or null when the reader refuses them.
std::unique_ptr<RndTileData> ReadTile(const Bytes& bytes, bool bigEndian = false) {
    // The unique_ptr frees the partly read record when the reader refuses it, which the memory
    // count in the corrupt test relies on. References are left as row numbers, so no texture or
    // material has to be loaded.
    auto tile = std::make_unique<RndTileData>();
    BytesFile file(bytes);
    BinaryStream in(file, bigEndian);
    WordRefs refs;
    if (!RndRsManager::Read(*tile, in, refs, "test"))
        return nullptr;
    return tile;
}

// Without a written pointer a failed write fails the test. With one, the result goes to the
// caller, so a refusal can itself be the expected outcome.
Bytes WriteTile(const RndTileData& tile, bool bigEndian = false, bool* written = nullptr) {
    MemFile file;
    BinaryStream out(file, bigEndian);
    WordRefs refs;
    const bool ok = RndRsManager::Write(tile, out, refs);
    if (written != nullptr)
        *written = ok;
    else
        EXPECT_TRUE(ok);
    return test::FileBytes(file);
}

// A record of levels levels, two blends and run length t, every value
// distinct.
void Fill(RndTileData& tile, uint32_t levels, uint32_t t) {
    tile.blendTexelRatio = 0.25f;
    tile.combinedBlend = RsRef<Texture>(RsRefFromRow(7));
    tile.macro = RsRef<Texture>(RsRefFromRow(9));
    // A failed ASSERT leaves only this function; the calling test carries on with a partly filled
    // record.
    ASSERT_TRUE(tile.blends.TryResize(2));
    tile.blends[0].material = RsRef<TerrainMaterial>(RsRefFromRow(3));
    tile.blends[0].diffuseExtent = 16.0f;
    tile.blends[0].rotation = vec3(10, 20, 30);
    tile.blends[1].diffuseExtent = 0.5f;
    tile.blends[1].autoProject = true;
    tile.blends[1].rotation = vec3(0, -45, 0);
    ASSERT_TRUE(tile.AllocateTree(levels));
    // Keeps each node valid for the reader: i % 5 gives 0 to 4 layers, and half of that, rounded
    // down, never exceeds the layer count. Node 7 gets 2 layers, indices 7 to 10 and 1
    // auto-projected layer.
    for (uint32_t i = 0; i < tile.NodeCount(); ++i)
        tile.layerTree->nodes[i] = {i % 5, {i, i + 1, i + 2, i + 3}, (i % 5) / 2};
    ASSERT_TRUE(tile.AllocateBorder(t));
    for (uint64_t i = 0; i < BorderSampleCount(t); ++i)
        tile.border[i] = uint16_t(1000 + i);
}

void ExpectSame(const RndTileData& a, const RndTileData& b) {
    EXPECT_EQ(a.levels, b.levels);
    EXPECT_EQ(a.blendTexelRatio, b.blendTexelRatio);
    EXPECT_EQ(a.combinedBlend, b.combinedBlend);
    EXPECT_EQ(a.occlusion, b.occlusion);
    EXPECT_EQ(a.macro, b.macro);
    // The counts are asserted, not just expected, before each loop, because the loops index both
    // records by the count of a. The rotation matrices are not compared, since Fill does not set
    // them.
    ASSERT_EQ(a.blends.Count(), b.blends.Count());
    for (uint32_t i = 0; i < a.blends.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.blends[i].material, b.blends[i].material);
        EXPECT_EQ(a.blends[i].diffuseExtent, b.blends[i].diffuseExtent);
        EXPECT_EQ(a.blends[i].autoProject, b.blends[i].autoProject);
        EXPECT_EQ(a.blends[i].rotation, b.blends[i].rotation);
    }
    ASSERT_EQ(a.NodeCount(), b.NodeCount());
    for (uint32_t i = 0; i < a.NodeCount(); ++i)
        EXPECT_EQ(a.Nodes()[i], b.Nodes()[i]) << i;
    ASSERT_EQ(a.t, b.t);
    for (uint64_t i = 0; i < BorderSampleCount(a.t); ++i)
        EXPECT_EQ(a.border[i], b.border[i]) << i;
}

TEST(RndTileData, NodeCountsOfAFullQuadtree) {
    const uint64_t expected[] = {0, 1, 5, 21, 85, 341, 1365, 5461, 21845};
    // A full quadtree of n levels has (4^n - 1) / 3 nodes: for 3 levels that is 63 / 3 = 21.
    for (uint32_t levels = 0; levels < 9; ++levels)
        EXPECT_EQ(QuadNodeCount(levels), expected[levels]) << levels;
}

TEST(RndTileData, WrittenRecordsReadBackWithTheirRotationMatrices) {
    // Zero levels and a run length of 0 are valid records: the tree is allocated but has no nodes,
    // and the border still has its corners.
    for (uint32_t levels : {0u, 1u, 3u}) {
        for (uint32_t t : {0u, 1u, 8u}) {
            SCOPED_TRACE(testing::Message() << "levels " << levels << ", t " << t);
            RndTileData tile;
            Fill(tile, levels, t);
            const Bytes bytes = WriteTile(tile);
            auto back = ReadTile(bytes);
            ASSERT_NE(back, nullptr);
            ExpectSame(tile, *back);
            // The matrix has to be derived from the stored angles while reading, as the record
            // being written never had one set.
            for (const TerrainBlendData& blend : back->blends)
                EXPECT_EQ(blend.rotationMatrix,
                          Matrix44::FromEuler(Euler(blend.rotation.x, blend.rotation.y, blend.rotation.z)));
            // Guards the loop above: with angles of 10, 20 and 30 degrees, a matrix left at
            // identity would be wrong.
            EXPECT_NE(back->blends[0].rotationMatrix, Matrix44::Identity());
            // The 32-bit layout's size, from the formula.
            EXPECT_EQ(RndRsManager::ObjectSize(*back), (QuadNodeCount(levels) * (2 + 6) + 3 * t) * 4 + 94);
            EXPECT_EQ(WriteTile(*back), bytes);
        }
    }
}

TEST(RndTileData, TheHandBuiltFixturesReadAsTheirTablesSay) {
    auto v1 = ReadTile(test::HexFixture("rnd_tile_v1.hex"));
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(v1->levels, 1u);
    EXPECT_EQ(v1->blendTexelRatio, 0.5f);
    EXPECT_FALSE(v1->combinedBlend.IsValid());
    EXPECT_EQ(v1->occlusion.Row(), 1u);
    ASSERT_EQ(v1->blends.Count(), 1u);
    EXPECT_EQ(v1->blends[0].material.Row(), 2u);
    EXPECT_EQ(v1->blends[0].diffuseExtent, 2.0f);
    EXPECT_TRUE(v1->blends[0].autoProject);
    EXPECT_EQ(v1->blends[0].rotation, vec3(0, 90, 0));
    // A layer index past the blend list is kept: drawing skips it.
    EXPECT_EQ(v1->Nodes()[0], (LayerNode{2, {0, 5, 0, 0}, 1}));
    EXPECT_EQ(v1->t, 1u);
    // With t = 1 the border has 6 * 1 + 9 = 15 samples, numbered from 1, so these two checks cover
    // the first and the last.
    EXPECT_EQ(v1->north[0], 1);
    EXPECT_EQ(v1->southEast[3], 15);
    // Written back it is version 1 again, byte for byte.
    EXPECT_EQ(WriteTile(*v1), test::HexFixture("rnd_tile_v1.hex"));

    // Version 0 carries one texture reference more, which is dropped.
    auto v0 = ReadTile(test::HexFixture("rnd_tile_v0.hex"));
    ASSERT_NE(v0, nullptr);
    EXPECT_EQ(v0->combinedBlend.Row(), 4u);
    EXPECT_EQ(v0->occlusion.Row(), 5u);
    EXPECT_EQ(v0->macro.Row(), 6u);
    EXPECT_EQ(v0->NodeCount(), 0u);
    ASSERT_EQ(v0->t, 0u);
    // t = 0 still holds the nine corner samples.
    EXPECT_EQ(*v0->northWest, 9);
    EXPECT_EQ(v0->northEast[1], 7);
    EXPECT_EQ(v0->southWest[0], 6);
    EXPECT_EQ(v0->southEast[3], 1);
    // A tree of no nodes is still a tree: it writes (as version 1).
    bool written = false;
    const Bytes again = WriteTile(*v0, false, &written);
    EXPECT_TRUE(written);
    // The version is the first word and is stored low byte first, so its number shows in byte 0.
    EXPECT_EQ(again[0], 1);
}

// Every sample of the border encodes its own (x, z): the runs are laid out
// as the table lists them, one after another, and each named pointer must
// find its samples.
TEST(RndTileData, EachBorderRunIsWhereTheTableSaysAndNamedByItsSide) {
    constexpr int32_t t = 4;
    // Adding 2 keeps both coordinates positive, so each fits its own byte: x = -1, z = 4 gives 1
    // in the low byte and 6 in the high byte, 0x0601.
    auto code = [](int32_t x, int32_t z) { return uint16_t((x + 2) | (z + 2) << 8); };
    std::vector<uint16_t> block;
    for (int32_t x = 0; x < t; ++x)  // north
        block.push_back(code(x, -1));
    for (int32_t z = t; z < t + 2; ++z)  // south, row by row
        for (int32_t x = 0; x < t; ++x)
            block.push_back(code(x, z));
    for (int32_t z = 0; z < t; ++z)  // east, two per row
        for (int32_t x = t; x < t + 2; ++x)
            block.push_back(code(x, z));
    for (int32_t z = 0; z < t; ++z)  // west
        block.push_back(code(-1, z));
    block.push_back(code(-1, -1));  // north-west
    block.push_back(code(t, -1));   // north-east
    block.push_back(code(t + 1, -1));
    block.push_back(code(-1, t));  // south-west
    block.push_back(code(-1, t + 1));
    for (int32_t z = t; z < t + 2; ++z)  // south-east
        for (int32_t x = t; x < t + 2; ++x)
            block.push_back(code(x, z));
    ASSERT_EQ(block.size(), BorderSampleCount(t));

    Bytes bytes = test::HexFixture("rnd_tile_v0.hex");
    // Cuts off the run length (4 bytes) and the nine samples of t = 0 (18 bytes), which end the
    // fixture. A run length of 4 and its 6 * 4 + 9 = 33 samples take their place.
    bytes.resize(bytes.size() - 4 - 18);
    test::PutU32(bytes, t);
    for (uint16_t sample : block) {
        bytes.push_back(uint8_t(sample));
        bytes.push_back(uint8_t(sample >> 8));
    }
    auto tile = ReadTile(bytes);
    ASSERT_NE(tile, nullptr);
    for (int32_t x = 0; x < t; ++x) {
        EXPECT_EQ(tile->north[x], code(x, -1));
        for (int32_t z = t; z < t + 2; ++z)
            EXPECT_EQ(tile->south[(z - t) * t + x], code(x, z));
    }
    for (int32_t z = 0; z < t; ++z) {
        EXPECT_EQ(tile->west[z], code(-1, z));
        for (int32_t x = t; x < t + 2; ++x)
            EXPECT_EQ(tile->east[z * 2 + (x - t)], code(x, z));
    }
    EXPECT_EQ(tile->northWest[0], code(-1, -1));
    EXPECT_EQ(tile->northEast[0], code(t, -1));
    EXPECT_EQ(tile->northEast[1], code(t + 1, -1));
    EXPECT_EQ(tile->southWest[0], code(-1, t));
    EXPECT_EQ(tile->southWest[1], code(-1, t + 1));
    for (int32_t z = t; z < t + 2; ++z)
        for (int32_t x = t; x < t + 2; ++x)
            EXPECT_EQ(tile->southEast[(z - t) * 2 + (x - t)], code(x, z));
}

TEST(RndTileData, ARecordWithoutATreeIsNotWritten) {
    RndTileData empty;
    // Starts as true so that the check below passes only if the writer really reported a refusal.
    // The output must be empty as well, so nothing may be written before the tree is checked.
    bool written = true;
    EXPECT_TRUE(WriteTile(empty, false, &written).empty());
    EXPECT_FALSE(written);
}

TEST(RndTileData, TheBigEndianWriterSwapsEveryScalar) {
    RndTileData tile;
    Fill(tile, 2, 3);
    const Bytes big = WriteTile(tile, true);
    EXPECT_EQ((Bytes{big[0], big[1], big[2], big[3]}), (Bytes{0, 0, 0, 1}));
    EXPECT_NE(big, WriteTile(tile));
    auto back = ReadTile(big, true);
    ASSERT_NE(back, nullptr);
    ExpectSame(tile, *back);
}

// Corrupt records: cut at every byte, impossible counts and nodes. Each is
// refused without allocating past the file and without leaving anything.
TEST(RndTileData, CorruptRecordsAreRefused) {
    const Bytes good = test::HexFixture("rnd_tile_v1.hex");
    // Compared again at the end, so a block of this tag that any refused read leaves behind fails
    // the test.
    const int64_t before = Memory::TagStats(kMEMTAG_Terrain).count;
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const Bytes shorter(good.begin(), good.begin() + ptrdiff_t(cut));
        EXPECT_EQ(ReadTile(shorter), nullptr) << "cut at " << cut;
    }
    auto patched = [&](size_t at, uint32_t value) {
        Bytes bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
        return bytes;
    };
    // The offsets follow from the layout: the blend count at 24, one blend of 21 bytes from 28,
    // one node of 24 bytes from 49 with its auto-projected count at 69, the tag at 73 and the run
    // length at 77. Two levels would need 5 nodes where the file has one, and a run length of 2
    // would need 21 samples where it has 15.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"version 2", patched(0, 2)},
        {"levels 40", patched(4, 40)},
        {"levels 9", patched(4, 9)},
        {"levels 2 with one node's bytes", patched(4, 2)},
        {"a huge blend count", patched(24, 0xFFFFFFFF)},
        {"a node counting 5 layers", patched(49, 5)},
        {"more auto-projected than layers", patched(69, 3)},
        {"the tag", patched(73, 0x62303565)},
        {"a huge run length", patched(77, 0xFFFFFFFF)},
        {"a run length past the samples", patched(77, 2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadTile(c.bytes), nullptr) << c.what;
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Terrain).count, before);
}

}  // namespace
}  // namespace Yx
