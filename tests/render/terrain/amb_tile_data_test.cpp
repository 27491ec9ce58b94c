/*
 * Checks the binary form of an ambient tile by reading a hand-built fixture, comparing its fields
 * and writing it back to the same bytes. A tile travels as two streams, the main one with the
 * structure and a second with the vertex bytes, and both go through AmbMeshRsManager. Damaged
 * copies are made by patching the fixture at offsets derived from its layout, and must be refused
 * without leaving vertex buffers behind. The last tests munge the tile into a pack and load it by
 * name, with and without a graphics manager. Tiles that Read returns belong to the caller, who
 * destroys them while the device manager is alive.
 */
#include "render/terrain/amb_tile_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/device/graphics_manager.h"
#include "render/device/render_device_test_support.h"
#include "render/device/render_enums.h"
#include "render/device/vertex_buffer.h"
#include "render/terrain/terrain_test_support.h"
#include "resources/rs_ref.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

using test::Bytes;
using test::BytesFile;
using test::WordRefs;

// The two streams of one written tile, kept apart because the reader takes them separately.
struct AmbParts {
    Bytes main;
    Bytes data;
};

// Raw values of mesh references in the fixture. The tests compare them through Value() and do not
// resolve them, so no such meshes need to exist.
constexpr uint32_t kRow2 = 0x21;
constexpr uint32_t kRow3 = 0x31;

// Offsets in amb_tile.hex.
constexpr size_t kNumMeshAt = 20;
// From the mesh count at 20: 13 bytes on, at 33, is the instance count, then one instance of 12
// floats (48 bytes), the 16-bit count at 85, two values (4 bytes) and the closing tag at 93, which
// ends at 97.
constexpr size_t kFirstLayerEnd = 97;
constexpr size_t kSecondLayerEnd = kFirstLayerEnd + 24;
// After the second layer come a tag, the terrain scale (three floats), the tile name as a length
// and "t_00" with its zero (4 + 5 = 9), and the tag before the mesh list. That gives 121 + 29 =
// 150.
constexpr size_t kMeshListCountAt = kSecondLayerEnd + 4 + 12 + 9 + 4;
// Skips the list count, three mesh references, then grid width, grid height and patch count. Those
// last three words are therefore at kGridAt - 12, - 8 and - 4, where the corruption cases patch
// them.
constexpr size_t kGridAt = kMeshListCountAt + 4 + 12 + 12;
// The grid is 2 x 1, two cells of four bytes.
constexpr size_t kPatchAt = kGridAt + 8;
constexpr size_t kEntryCountAt = kPatchAt + 4 + 4 + 24 + 2;
constexpr size_t kEntryAt = kEntryCountAt + 2;
// Two entries of 19 bytes, the first followed by 28 bytes for its two meshes, 14 each. The sum is
// 288, which the first test checks against the fixture.
constexpr size_t kChunkAt = kEntryAt + 19 + 28 + 19;

// Overwrites the low width bytes of value at an offset, lowest byte first, so it suits only
// little-endian data: 0x10000 becomes 00 00 01 00. The bytes are taken by value, which leaves the
// shared fixture unchanged, and at() throws for an offset past the end.
Bytes AmbPatched(Bytes bytes, size_t at, uint32_t value, int width = 4) {
    for (int i = 0; i < width; ++i)
        bytes.at(at + size_t(i)) = uint8_t(value >> (8 * i));
    return bytes;
}

// Replaces a run of bytes by another that may differ in length, so the offsets above no longer
// hold behind the splice.
Bytes AmbSpliced(const Bytes& bytes, size_t at, size_t removed, const Bytes& inserted) {
    Bytes out(bytes.begin(), bytes.begin() + ptrdiff_t(at));
    out.insert(out.end(), inserted.begin(), inserted.end());
    out.insert(out.end(), bytes.begin() + ptrdiff_t(at + removed), bytes.end());
    return out;
}

class AmbTileDataTest : public ::testing::Test {
protected:
    // Returns a tile the caller must destroy, or null if the reader refused the streams. A refused
    // tile may be partly filled, so it is destroyed here.
    AmbTileData* Read(const Bytes& main, const Bytes& data, bool bigEndian = false) {
        auto* tile = static_cast<AmbTileData*>(AmbMeshRsManager::Instance().CreateObject(Descriptor()));
        BytesFile mainFile(main);
        BytesFile dataFile(data);
        BinaryStream in(mainFile, bigEndian);
        BinaryStream bytes(dataFile, bigEndian);
        WordRefs refs;
        if (AmbMeshRsManager::Read(graphics.manager, *tile, in, bytes, refs, "test"))
            return tile;
        AmbMeshRsManager::Destroy(graphics.manager, tile);
        return nullptr;
    }
    // The parts are filled even when the writer fails, so only the returned flag tells whether
    // they form a tile.
    static bool Write(const AmbTileData& tile, AmbParts& parts, bool bigEndian = false) {
        MemFile main;
        MemFile data;
        BinaryStream out(main, bigEndian);
        BinaryStream bytes(data, bigEndian);
        WordRefs refs;
        const bool ok = AmbMeshRsManager::Write(tile, out, bytes, refs);
        parts = {test::FileBytes(main), test::FileBytes(data)};
        return ok;
    }
    static Rs_Descriptor& Descriptor() { return AmbTileData::StaticRsDescriptor(); }
    void Destroy(AmbTileData* tile) { AmbMeshRsManager::Destroy(graphics.manager, tile); }
    void Flush() {
        graphics->FlushDeferredReleases();
        graphics->FlushDeferredReleases();
    }

    test::DeviceManager graphics;
    const Bytes main = test::HexFixture("amb_tile.hex");
    const Bytes data = test::HexFixture("amb_tile_bytes.hex");
};

TEST_F(AmbTileDataTest, TheHandBuiltTileReadsAndWritesBackByteForByte) {
    // Guards the offset constants: if the fixture's layout shifts, this fails first, before the
    // corruption cases patch the wrong fields.
    ASSERT_EQ(main[kChunkAt], 0x42);
    AmbTileData* tile = Read(main, data);
    ASSERT_NE(tile, nullptr);
    ASSERT_EQ(tile->meshData.Count(), 2u);
    const AmbMeshData& layer = tile->meshData[0];
    EXPECT_EQ(layer.definition.Value(), 0x51u);
    EXPECT_EQ(layer.densityChannel, 1u);
    EXPECT_EQ(layer.numMesh, 1u);
    EXPECT_EQ(layer.meshes[0].Value(), kRow2);
    EXPECT_TRUE(layer.hasWindResponse[0]);
    ASSERT_EQ(layer.instances[0].Count(), 1u);
    EXPECT_EQ(layer.instances[0][0].values[0], 1.0f);
    EXPECT_EQ(layer.instances[0][0].values[11], 2.0f);
    EXPECT_EQ(layer.values16[0].Count(), 2u);
    EXPECT_EQ(tile->meshData[1].densityScale, 0.5f);
    EXPECT_EQ(tile->terrainScale, vec3(1, 2, 1));
    EXPECT_STREQ(tile->tileData.GetName().CStr(), "t_00");
    ASSERT_EQ(tile->meshList.Count(), 3u);
    EXPECT_FALSE(tile->meshList[0].IsValid());
    EXPECT_EQ(tile->gridWidth, 2u);
    ASSERT_EQ(tile->patches.Count(), 1u);
    const AmbMeshPatch& patch = *tile->patches[0];
    EXPECT_EQ(patch.heightScale, 2.0f);
    EXPECT_EQ(patch.boxMax, vec3(32, 4, 32));
    EXPECT_EQ(patch.instanceCount, 3u);
    ASSERT_EQ(patch.entries.Count(), 2u);
    EXPECT_EQ(patch.entries[0].meshInstances[0], 2u);
    EXPECT_EQ(patch.entries[0].influence[0][1], 0.25f);
    EXPECT_EQ(patch.entries[0].mesh[1].Value(), kRow3);
    EXPECT_EQ(patch.entries[1].fadeDistance, 100.0f);
    ASSERT_NE(patch.vertexBuffer, nullptr);
    EXPECT_EQ(patch.vertexBuffer->VertexType(), kVERTTYPE_AmbMesh_Expand);

    // The scene grid's view: one tile per patch, the fades per entry.
    const AmbientTileTable view = tile->View();
    ASSERT_EQ(view.tileCount, 1u);
    EXPECT_EQ(view.cellCount, 2u);
    // -1 marks a cell without a patch.
    EXPECT_EQ(view.cells[1], -1);
    EXPECT_EQ(view.tiles[0].maxY, 4.0f);
    // The view counts the patch's entries here, not the meshes inside them: entry 0 holds two
    // meshes but gives one item.
    ASSERT_EQ(view.tiles[0].meshCount, 2u);
    EXPECT_EQ(view.tiles[0].meshes[0].fadeDistance, 40.0f);
    EXPECT_EQ(view.tiles[0].meshes[1].range, 20.0f);
    const AmbTileData* owner = nullptr;
    // PatchOf leads from a tile of the view back to its patch, and reports the owning tile through
    // the second argument.
    EXPECT_EQ(AmbTileData::PatchOf(view.tiles[0], owner), &patch);
    EXPECT_EQ(owner, tile);

    // The flag changes only the bytes counted for each of the three instances, 24 or 16: 372 in
    // all against 348.
    EXPECT_EQ(AmbMeshRsManager::ObjectSize(*tile, false), 80u + 164 + 56 + 3 * 24);
    EXPECT_EQ(AmbMeshRsManager::ObjectSize(*tile, true), 80u + 164 + 56 + 3 * 16);
    AmbParts back;
    ASSERT_TRUE(Write(*tile, back));
    EXPECT_EQ(back.main, main);
    EXPECT_EQ(back.data, data);

    // The big-endian writer swaps every scalar and tag, not the vertex
    // bytes; a swapping reader reads it back the same.
    AmbParts big;
    ASSERT_TRUE(Write(*tile, big, true));
    // The stream opens with the layer count, 2. Big-endian it is 00 00 00 02, so byte 0 is 0 and
    // byte 3 is 2.
    EXPECT_EQ((Bytes{big.main[0], big.main[3]}), (Bytes{0, 2}));
    EXPECT_EQ(big.data, data);
    AmbTileData* swapped = Read(big.main, big.data, true);
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->meshData[0].instances[0][0].values[11], 2.0f);
    EXPECT_EQ(swapped->patches[0]->entries[0].fadeRange, 10.0f);
    AmbParts again;
    // Writing the swapped tile in little-endian order lets it be compared with the fixture itself,
    // which covers the fields not checked one by one.
    ASSERT_TRUE(Write(*swapped, again));
    EXPECT_EQ(again.main, main);
    Destroy(swapped);
    Destroy(tile);
    Flush();
}

TEST_F(AmbTileDataTest, ATileWithoutPatchesWritesTheEndTagInBothStreams) {
    AmbTileData tile;
    tile.meshData.Resize(1);
    tile.meshData[0].densityScale = 3.0f;
    tile.gridWidth = 2;
    tile.gridHeight = 2;
    // The grid must hold width x height cells even when all are empty, here 2 x 2, or the writer
    // refuses the tile.
    tile.grid = Array<int32_t>({-1, -1, -1, -1});
    AmbParts parts;
    ASSERT_TRUE(Write(tile, parts));
    Bytes end;
    test::PutU32(end, AmbMeshRsManager::kEndTag);
    EXPECT_EQ(parts.data, end);
    EXPECT_EQ(Bytes(parts.main.end() - 4, parts.main.end()), end);
    // The second stream may be empty: with no patches the reader succeeds without the end tag that
    // the writer put there.
    AmbTileData* back = Read(parts.main, {});
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->patches.IsEmpty());
    // The tile was written with an empty mesh list, yet one entry comes back: the null mesh at
    // index 0.
    ASSERT_EQ(back->meshList.Count(), 1u);
    EXPECT_FALSE(back->meshList[0].IsValid());
    EXPECT_EQ(back->grid.Count(), 4u);
    EXPECT_EQ(back->meshData[0].densityScale, 3.0f);
    Destroy(back);
}

TEST_F(AmbTileDataTest, SharedMeshesShareAListEntryAndANullSlotIsEntryZero) {
    AmbTileData* tile = Read(main, data);
    ASSERT_NE(tile, nullptr);
    AmbMeshPatchEntry& entry = tile->patches[0]->entries[0];
    entry.mesh[0] = RsRef<Mesh>();
    entry.mesh[1] = RsRef<Mesh>(kRow3);
    // Entry 1 drew nothing in the fixture. It needs a count and a mesh count before its first slot
    // is written.
    tile->patches[0]->entries[1].count = 1;
    tile->patches[0]->entries[1].meshCount = 1;
    tile->patches[0]->entries[1].mesh[0] = RsRef<Mesh>(kRow3);
    AmbParts parts;
    ASSERT_TRUE(Write(*tile, parts));
    AmbTileData* back = Read(parts.main, parts.data);
    ASSERT_NE(back, nullptr);
    // The writer gathers the list anew from the entries and does not copy the old one of three:
    // null at 0, then kRow3 once for its two users. kRow2 is gone although a layer still names it,
    // so layer meshes are not listed.
    ASSERT_EQ(back->meshList.Count(), 2u);
    EXPECT_EQ(back->meshList[1].Value(), kRow3);
    EXPECT_FALSE(back->patches[0]->entries[0].mesh[0].IsValid());
    EXPECT_EQ(back->patches[0]->entries[0].mesh[1].Value(), kRow3);
    EXPECT_EQ(back->patches[0]->entries[1].mesh[0].Value(), kRow3);
    Destroy(back);

    // A grid that does not hold width x height cells is not written.
    tile->grid.Resize(1);
    EXPECT_FALSE(Write(*tile, parts));
    Destroy(tile);
    Flush();
}

TEST_F(AmbTileDataTest, ADensityTextureNameIsDroppedAndALongOneSkipped) {
    // Puts a name in place of the length word at offset 8. The length counts the closing zero, so
    // 6 gives five letters and a zero, and the stream grows by 6 bytes.
    const auto withName = [&](uint32_t length, char fill) {
        Bytes name;
        test::PutU32(name, length);
        for (uint32_t i = 0; i + 1 < length; ++i)
            name.push_back(uint8_t(fill));
        name.push_back(0);
        return AmbSpliced(main, 8, 4, name);
    };
    for (const uint32_t length : {6u, 300u}) {
        AmbTileData* tile = Read(withName(length, 'g'), data);
        ASSERT_NE(tile, nullptr) << length;
        EXPECT_FALSE(tile->meshData[0].densityTexture.IsValid());
        EXPECT_EQ(tile->meshData[0].densityChannel, 1u);
        EXPECT_EQ(tile->meshData[0].instances[0].Count(), 1u);
        AmbParts parts;
        ASSERT_TRUE(Write(*tile, parts));
        // The name is not kept, so the tile is written back as the fixture without one. This also
        // shows that the reader stepped over the exact length, since the fields behind it are
        // intact.
        EXPECT_EQ(parts.main, main);
        Destroy(tile);
    }
    // A length past the bytes left refuses the file without reading on.
    EXPECT_EQ(Read(AmbPatched(main, 8, 0xFFFFFFF0u), data), nullptr);
    Flush();
}

TEST_F(AmbTileDataTest, CorruptTilesAreRefusedAndLeaveNothingListed) {
    // Each case damages one thing in a valid tile, so the refusal can be put down to it. Some
    // values sit on an edge: a 0x10000 by 0x10000 grid has 2^32 cells, which is 0 in 32 bits, and
    // -2 is one below the only negative cell allowed. In "four instances drawn from three" the
    // first mesh keeps its 2 and the second is raised to 2, one more than the patch holds.
    const struct {
        const char* what;
        Bytes main;
        Bytes data;
    } cases[] = {
        {"the dhsm tag", AmbPatched(main, kNumMeshAt + 4, 0x6d736865), data},
        {"the dmma tag", AmbPatched(main, kFirstLayerEnd - 4, 0), data},
        {"the tdma tag", AmbPatched(main, kSecondLayerEnd, 0), data},
        {"the tbma tag", AmbPatched(main, kMeshListCountAt - 4, 0), data},
        {"the Pbma tag", AmbPatched(main, kPatchAt, 0), data},
        {"the patch's dne_ tag", AmbPatched(main, main.size() - 8, 0), data},
        {"the final tag is another", AmbPatched(main, main.size() - 4, AmbMeshRsManager::kPatchTag), data},
        {"S1: four mesh slots in a layer", AmbPatched(main, kNumMeshAt, 4), data},
        {"S1: four meshes in an entry", AmbPatched(main, kEntryAt + 2, 4, 1), data},
        {"S2: a mesh index past the list", AmbPatched(main, kEntryAt + 19 + 10, 3), data},
        {"S3: a cell naming patch 1 of 1", AmbPatched(main, kGridAt + 4, 1), data},
        {"S3: a cell of -2", AmbPatched(main, kGridAt + 4, 0xFFFFFFFE), data},
        {"S3: a grid of 2^32 cells", AmbPatched(AmbPatched(main, kGridAt - 12, 0x10000), kGridAt - 8, 0x10000), data},
        {"S4: three entries for two layers", AmbPatched(main, kEntryCountAt, 3, 2), data},
        {"S5: four instances drawn from three", AmbPatched(main, kEntryAt + 19 + 14, 2, 2), data},
        {"S5: a buffer of two for three instances", AmbPatched(main, kChunkAt + 4, 2), data},
        {"S6: a huge instance count", AmbPatched(main, kNumMeshAt + 13, 0x40000000), data},
        {"S6: a huge 16-bit count", AmbPatched(main, kNumMeshAt + 13 + 52, 0x7FFFFFFF), data},
        {"S6: a huge layer count", AmbPatched(main, 0, 0x10000000), data},
        {"S6: a huge mesh list", AmbPatched(main, kMeshListCountAt, 0x40000000), data},
        {"S6: a huge patch count", AmbPatched(main, kGridAt - 4, 0x40000000), data},
        {"the instance bytes cut short", main, Bytes(data.begin(), data.end() - 1)},
        {"another vertex type", AmbPatched(main, kChunkAt + 9, 14), data},
    };
    // Taken before the loops and compared after them: a tile refused late, at its last tags, has
    // to give back a vertex buffer it already made.
    const uint32_t vertexBuffers = graphics->VertexBufferCount();
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.main, c.data), nullptr) << c.what;
    // Tries all proper prefixes, from no bytes to all but the last, so the reader must notice the
    // end of the stream inside whichever field it falls.
    for (size_t cut = 0; cut < main.size(); ++cut)
        EXPECT_EQ(Read(Bytes(main.begin(), main.begin() + ptrdiff_t(cut)), data), nullptr) << "cut at " << cut;
    EXPECT_EQ(graphics->VertexBufferCount(), vertexBuffers);
    Flush();
}

// Loaded through the resource system from a mounted file, as a level's tile
// names it: the type is built on the device's thread, which a blocking load
// on that thread serves itself.
class AmbTileLoadTest : public test::RsFixture {
protected:
    static constexpr const char* kName = "Worlds/Amb/Amb_0_0.AmbTileData";

    // The hand-built tile without its mesh references, munged as the tools
    // munge it.
    void Mount() {
        {
            // The inner block ends this manager's life before Mount returns. The tests then choose
            // whether a graphics manager exists during the load.
            test::DeviceManager reader;
            auto* made = static_cast<AmbTileData*>(AmbMeshRsManager::Instance().CreateObject(Descriptor()));
            const Bytes mainBytes = test::HexFixture("amb_tile.hex");
            const Bytes dataBytes = test::HexFixture("amb_tile_bytes.hex");
            BytesFile mainFile(mainBytes);
            BytesFile dataFile(dataBytes);
            BinaryStream in(mainFile, false);
            BinaryStream bytes(dataFile, false);
            WordRefs refs;
            ASSERT_TRUE(AmbMeshRsManager::Read(reader.manager, *made, in, bytes, refs, "test"));
            // The pack holds this one resource, so a mesh reference left in the tile would name
            // something it can't supply. Layers, mesh list and entries are cleared together to
            // stay consistent; the list keeps only its null entry.
            for (AmbMeshData& layer : made->meshData)
                for (RsRef<Mesh>& mesh : layer.meshes)
                    mesh = RsRef<Mesh>();
            made->meshList.Resize(1);
            for (AmbMeshPatch* patch : made->patches)
                for (AmbMeshPatchEntry& entry : patch->entries)
                    for (RsRef<Mesh>& mesh : entry.mesh)
                        mesh = RsRef<Mesh>();
            RsCacheHelper helper;
            MemFile extra;
            MemFile main;
            RsHashRecord hash{};
            AmbMeshRsManager::Instance().WriteMungedParts(made, Descriptor(), helper, extra, main, hash);
            // The size is passed along because the munged bytes may contain zeros, at which a
            // plain C string would end.
            const auto text = [](MemFile& file) {
                return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
            };
            // The order differs between the two calls: WriteMungedParts takes extra before main,
            // the pack entry takes main before extra.
            entry = {kName, &Descriptor(), text(main), text(extra)};
            // The tile goes back to the manager that made its buffers, and the releases are
            // flushed while that manager still exists.
            AmbMeshRsManager::Destroy(reader.manager, made);
            reader->FlushDeferredReleases();
            reader->FlushDeferredReleases();
        }
        ASSERT_FALSE(entry.bytes.empty());
        ASSERT_NE(AddFile("amb.pack", {entry}), nullptr);
    }
    static Rs_Descriptor& Descriptor() { return AmbTileData::StaticRsDescriptor(); }

    RsMemFile::Entry entry;
};

TEST_F(AmbTileLoadTest, ABlockingLoadOnTheDevicesThreadBuildsTheTile) {
    Mount();
    // Created after Mount on the test's own thread, so the blocking load below runs on the
    // device's thread.
    test::DeviceManager graphics;
    const AmbTileData* tile = RsRef<AmbTileData>::Resolve(kName).Get();
    ASSERT_NE(tile, nullptr);
    ASSERT_EQ(tile->patches.Count(), 1u);
    EXPECT_NE(tile->patches[0]->vertexBuffer, nullptr);
    EXPECT_EQ(tile->meshData.Count(), 2u);
}

TEST_F(AmbTileLoadTest, WithoutAGraphicsManagerABlockingLoadFailsAtOnce) {
    Mount();
    // The vertex buffers can't be built without a device, so the load has to end with null instead
    // of waiting for one.
    EXPECT_EQ(RsRef<AmbTileData>::Resolve(kName).Get(), nullptr);
}

}  // namespace
}  // namespace Yx
