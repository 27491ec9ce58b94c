/*
 * Checks how Wang tilesets are read, written, measured and freed through WangRsManager. ReadSet
 * creates a set and fills it from bytes, WriteSet turns it back into bytes for comparison, and
 * Destroy gives it back to the manager. A set that ReadSet returns belongs to the test, which must
 * destroy it. The allocation tests compare the memory tag's live block count before and after.
 */
#include "render/terrain/wang_tileset.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "core/memory.h"
#include "render/terrain/terrain_test_support.h"

namespace Yx {
namespace {

using test::Bytes;
using test::BytesFile;

WangTileset* ReadSet(const Bytes& bytes) {
    auto* set = static_cast<WangTileset*>(WangRsManager::Instance().CreateObject(WangTileset::StaticRsDescriptor()));
    BytesFile file(bytes);
    BinaryStream in(file, false);
    if (WangRsManager::Read(*set, in, "test"))
        return set;
    // A failed read can leave a partly filled set, so it is destroyed here and callers only have
    // to check for null.
    WangRsManager::Instance().DestroyObject(WangTileset::StaticRsDescriptor(), set);
    return nullptr;
}

Bytes WriteSet(const WangTileset& set, bool bigEndian = false) {
    MemFile file;
    BinaryStream out(file, bigEndian);
    EXPECT_TRUE(WangRsManager::Write(set, out));
    return test::FileBytes(file);
}

void Destroy(WangTileset* set) { WangRsManager::Instance().DestroyObject(WangTileset::StaticRsDescriptor(), set); }

TEST(WangTileset, QuantisationClampsBeforeTruncating) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float coordinate;
        // One half gives 0.5 * 65535 = 32767.5, cut to 32767. The clamp has to come first because
        // converting a NaN or an out-of-range float to an integer is undefined in C++.
        uint16_t quantised;
    } cases[] = {{1.0f, 65535}, {0.5f, 32767}, {0.0f, 0},  {nan, 0},
                 {-1.0f, 0},    {2.0f, 65535}, {inf, 65535}, {-inf, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(QuantiseWangCoordinate(c.coordinate), c.quantised) << c.coordinate;
}

TEST(WangTileset, ALoadedSetWritesBackByteForByte) {
    const Bytes bytes = test::HexFixture("wang_tileset.hex");
    WangTileset* set = ReadSet(bytes);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->tileCount, 2u);
    EXPECT_EQ(set->sampleSide, 2u);
    EXPECT_EQ(set->layerCount, 1u);
    const WangTile& first = set->tiles[0];
    EXPECT_EQ(first.code[3], 4u);
    EXPECT_EQ(first.sampleSide, 2u);
    EXPECT_EQ(first.layers[0][3], 0x0du);
    // A point is two floats in the stream. In memory it also has two 16-bit copies, which makes
    // three words, the 3k in the size below.
    ASSERT_EQ(first.pointCount, 2u);
    EXPECT_EQ(first.trailer, 0xdeadbeefu);
    EXPECT_EQ(first.quantisedPoints[0], 32767);
    EXPECT_EQ(first.quantisedPoints[1], 65535);
    EXPECT_EQ(first.quantisedPoints[3], 0);  // the NaN
    EXPECT_EQ(set->tiles[1].pointCount, 0u);
    EXPECT_EQ(set->tiles[1].points, nullptr);
    // The points are written as read (the NaN among them), not quantised.
    EXPECT_EQ(WriteSet(*set), bytes);
    // (n m m + 3k + n) x 4 + 44 per tile.
    EXPECT_EQ(WangRsManager::ObjectSize(*set), uint64_t((4 + 6 + 1) * 4 + 44 + (4 + 0 + 1) * 4 + 44));
    // The big-endian writer swaps every word.
    const Bytes big = WriteSet(*set, true);
    // The fixture consists of 32-bit fields only, so its width list is one 4 per word.
    EXPECT_EQ(big, test::Swapped(bytes, std::vector<int>(bytes.size() / 4, 4)));
    Destroy(set);
}

TEST(WangTileset, SetsWithoutLayersOrPointsRoundTrip) {
    Bytes noLayers;
    // In order: tile count, sample side, layer count, then the tile's four code words, its point
    // count, one point (0.5, 0.5) and the trailer. With no layers, the side of 3 adds no samples.
    for (uint32_t word : {1u, 3u, 0u, 1u, 2u, 3u, 4u, 1u, 0x3f000000u, 0x3f000000u, 9u})
        test::PutU32(noLayers, word);
    WangTileset* set = ReadSet(noLayers);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->tiles[0].layers, nullptr);
    EXPECT_EQ(set->tiles[0].pointCount, 1u);
    EXPECT_EQ(WriteSet(*set), noLayers);
    Destroy(set);

    Bytes empty;
    // No tiles, yet the side of 5 and the layer count of 7 must survive the round trip.
    for (uint32_t word : {0u, 5u, 7u})
        test::PutU32(empty, word);
    set = ReadSet(empty);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->tileCount, 0u);
    EXPECT_EQ(WriteSet(*set), empty);
    Destroy(set);
}

TEST(WangTileset, EveryBufferIsFreedOnUnload) {
    const int64_t before = Memory::TagStats(kMEMTAG_AmbMesh).count;
    WangTileset* set = ReadSet(test::HexFixture("wang_tileset.hex"));
    ASSERT_NE(set, nullptr);
    // The tile block; per tile its layer array and layers, points and copies.
    EXPECT_EQ(Memory::TagStats(kMEMTAG_AmbMesh).count, before + 1 + (2 + 2) + 2);
    Destroy(set);
    EXPECT_EQ(Memory::TagStats(kMEMTAG_AmbMesh).count, before);
}

TEST(WangTileset, CorruptSetsAreRefusedBeforeTheyAllocate) {
    const Bytes good = test::HexFixture("wang_tileset.hex");
    const int64_t before = Memory::TagStats(kMEMTAG_AmbMesh).count;
    // The last word belongs to the second tile, so every shorter length is incomplete and must be
    // refused, down to no bytes at all.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ(ReadSet(Bytes(good.begin(), good.begin() + ptrdiff_t(cut))), nullptr) << "cut at " << cut;
    // Overwrites one little-endian word of the fixture. Offset 44 is the first tile's point count:
    // 12 bytes of header, 16 of code and 16 of layer samples come before it.
    auto patched = [&](size_t at, uint32_t value) {
        Bytes bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
        return bytes;
    };
    // The side is 2, so 0x40000000 layers make 2 * 2 * 2^30 = 2^32 samples, which wraps to 0 in 32
    // bits. Nine points would need 72 bytes where only 60 are left.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"a huge tile count", patched(0, 0xFFFFFFFF)},
        {"a huge side", patched(4, 0xFFFFFFFF)},
        {"m m n past a u32", patched(8, 0x40000000)},
        {"layers without samples", patched(4, 0)},
        {"a huge point count", patched(44, 0xFFFFFFFF)},
        {"a point count past the stream", patched(44, 9)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadSet(c.bytes), nullptr) << c.what;
    // Empty layers take no bytes: their count alone must not size anything.
    Bytes emptyLayers;
    // The six zeros after the header form a complete tile, so the layer count is the only reason
    // to refuse this set.
    for (uint32_t word : {1u, 0u, 0xFFFFFFFFu, 0u, 0u, 0u, 0u, 0u, 0u})
        test::PutU32(emptyLayers, word);
    EXPECT_EQ(ReadSet(emptyLayers), nullptr);
    EXPECT_EQ(Memory::TagStats(kMEMTAG_AmbMesh).count, before);
}

}  // namespace
}  // namespace Yx
