/*
 * Tests how a quad tile record is read from two byte streams, written back and destroyed. The main
 * stream carries the fields, tags and counts, and the data stream carries the raw vertex bytes
 * followed by the index bytes. The fixture's Read builds a record against a test graphics manager,
 * and Write turns a record back into the same two streams. A record that Read returns belongs to
 * the test, which has to pass it to Destroy. Two hex fixtures are the known good input, which some
 * tests shorten or patch.
 */
#include "render/terrain/quad_tile_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/gfx/gfx_resource.h"
#include "render/device/index_buffer.h"
#include "render/device/render_device_test_support.h"
#include "render/device/render_enums.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"
#include "render/terrain/terrain_test_support.h"

namespace Yx {
namespace {

using test::Bytes;
using test::BytesFile;
using test::WordRefs;

// The two streams of one record. They belong together, because the counts in main decide how many
// bytes of data are needed.
struct Parts {
    Bytes main;
    Bytes data;
};

class QuadTileTest : public ::testing::Test {
protected:
    // The record is created first and filled afterwards, so a refused read has to destroy the
    // partly filled record before returning null. The byte order applies to both streams and must
    // match the one they were written with.
    QuadTileData* Read(const Bytes& main, const Bytes& data, bool bigEndian = false) {
        auto* record = static_cast<QuadTileData*>(QuadTileRsManager::Instance().CreateObject(Descriptor()));
        BytesFile mainFile(main);
        BytesFile dataFile(data);
        BinaryStream in(mainFile, bigEndian);
        BinaryStream bytes(dataFile, bigEndian);
        WordRefs refs;
        if (QuadTileRsManager::Read(*graphics.manager, *record, in, bytes, refs, "test"))
            return record;
        QuadTileRsManager::Destroy(graphics.manager, record);
        return nullptr;
    }
    static Parts Write(const QuadTileData& record, bool bigEndian = false) {
        MemFile main;
        MemFile data;
        BinaryStream out(main, bigEndian);
        BinaryStream bytes(data, bigEndian);
        WordRefs refs;
        EXPECT_TRUE(QuadTileRsManager::Write(record, out, bytes, refs));
        return {test::FileBytes(main), test::FileBytes(data)};
    }
    static Rs_Descriptor& Descriptor() { return QuadTileData::StaticRsDescriptor(); }
    // Copies the contents out while the buffer is locked, since the pointer from Lock must not be
    // used after Unlock.
    static Bytes Locked(gfx::Buffer* buffer, uint32_t size) {
        void* at = nullptr;
        EXPECT_EQ(buffer->Lock(0, size, gfx::kLockReadOnly, &at), gfx::Result::kOk);
        Bytes bytes(static_cast<const uint8_t*>(at), static_cast<const uint8_t*>(at) + size);
        buffer->Unlock();
        return bytes;
    }
    void Destroy(QuadTileData* record) { QuadTileRsManager::Destroy(graphics.manager, record); }

    test::DeviceManager graphics;
};

TEST_F(QuadTileTest, TheHandBuiltRecordReadsAndWritesBackByteForByte) {
    const Bytes main = test::HexFixture("quad_tile.hex");
    const Bytes data = test::HexFixture("quad_tile_bytes.hex");
    QuadTileData* record = Read(main, data);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->value, 7u);
    EXPECT_EQ(record->bounds.min, vec3(-1, 0, -1));
    EXPECT_EQ(record->bounds.max, vec3(1, 2, 1));
    EXPECT_EQ(record->texture.Row(), 2u);
    ASSERT_NE(record->vertexBuffer, nullptr);
    ASSERT_NE(record->indexBuffer, nullptr);
    EXPECT_EQ(record->vertexBuffer->VertexType(), kVERTTYPE_QuadTerrain);
    EXPECT_EQ(record->vertexBuffer->VertexCount(), 3u);
    EXPECT_EQ(record->indexBuffer->Count(), 3u);
    ASSERT_NE(record->vertexDeclaration, nullptr);
    EXPECT_EQ(record->vertexDeclaration->VertexType(), kVERTTYPE_QuadTerrain);
    // Three vertices of 16 bytes fill data bytes 0 to 47 and three 16-bit indices fill the last 6,
    // so the whole data stream is 54 bytes.
    EXPECT_EQ(Locked(record->vertexBuffer->Device()->Buffer(), 48), Bytes(data.begin(), data.begin() + 48));
    EXPECT_EQ(Locked(record->indexBuffer->Buffer(), 6), Bytes(data.begin() + 48, data.end()));
    // Two elements (position bytes and normal), 48 vertex bytes.
    EXPECT_EQ(QuadTileRsManager::ObjectSize(*record), 60u + 2 * 16 + 48 + 20);
    const Parts back = Write(*record);
    EXPECT_EQ(back.main, main);
    EXPECT_EQ(back.data, data);

    // The big-endian writer swaps every scalar; a swapping reader reads it.
    const Parts big = Write(*record, true);
    // The value 7 comes out as 0, 0, 0, 7 in this order, where the little-endian record starts
    // with the 7. The first and last byte of the word are enough to tell the two apart.
    EXPECT_EQ((Bytes{big.main[0], big.main[3]}), (Bytes{0, 7}));
    QuadTileData* swapped = Read(big.main, big.data, true);
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->bounds.max, vec3(1, 2, 1));
    EXPECT_EQ(swapped->vertexBuffer->VertexCount(), 3u);
    Destroy(swapped);
    Destroy(record);
}

TEST_F(QuadTileTest, ANonZeroEmptyWordGivesARecordWithoutBuffers) {
    Bytes main = test::HexFixture("quad_tile.hex");
    // Keeps the value (4 bytes), bounds (24), texture reference (4) and tag (4). The word appended
    // next lands at offset 36 and is the empty word; when it is 1 the record ends there and needs
    // no data bytes.
    main.resize(4 + 24 + 4 + 4);
    test::PutU32(main, 1);
    QuadTileData* record = Read(main, {});
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->vertexBuffer, nullptr);
    EXPECT_EQ(record->indexBuffer, nullptr);
    EXPECT_EQ(record->vertexDeclaration, nullptr);
    EXPECT_EQ(QuadTileRsManager::ObjectSize(*record), 60u);
    EXPECT_EQ(record->value, 7u);
    // It writes back as it came.
    EXPECT_EQ(Write(*record).main, main);
    Destroy(record);
}

TEST_F(QuadTileTest, DestructionHandsTheBuffersToTheReleaseLists) {
    QuadTileData* record = Read(test::HexFixture("quad_tile.hex"), test::HexFixture("quad_tile_bytes.hex"));
    ASSERT_NE(record, nullptr);
    const uint32_t live = graphics->VertexBufferCount();
    // Destroyed on a loading thread: nothing is released there.
    std::thread loader([&] { Destroy(record); });
    loader.join();
    // The manager's count drops as soon as the record is destroyed, while the device object stays
    // alive on the pending list. That is why the managed pool still shows one vertex buffer below.
    EXPECT_EQ(graphics->VertexBufferCount(), live - 1);
    EXPECT_EQ(graphics->PendingVertexBufferCount(), 1u);
    EXPECT_EQ(graphics->PendingIndexBufferCount(), 1u);
    EXPECT_EQ(graphics.Live(gfx::ResourceKind::kVertexBuffer, gfx::Pool::kManaged).objects, 1u);
    // The device thread releases them at its flushes.
    graphics->FlushDeferredReleases();
    graphics->FlushDeferredReleases();
    EXPECT_EQ(graphics->PendingVertexBufferCount(), 0u);
    EXPECT_EQ(graphics.Live(gfx::ResourceKind::kVertexBuffer, gfx::Pool::kManaged).objects, 0u);
}

TEST_F(QuadTileTest, CorruptRecordsAreRefusedAndLeaveNothingListed) {
    const Bytes main = test::HexFixture("quad_tile.hex");
    const Bytes data = test::HexFixture("quad_tile_bytes.hex");
    // Takes the bytes by value, so the good record stays intact for the next case. The word is
    // stored low byte first: 21 at offset 49 becomes 21, 0, 0, 0 in bytes 49 to 52.
    auto patched = [](Bytes bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
        return bytes;
    };
    // The vertices end at byte 47, so byte 48 is the low byte of the first index. With three
    // vertices the valid indices are 0 to 2.
    Bytes pastEnd = data;
    pastEnd[48] = 3;  // index 3 of 3 vertices
    const struct {
        const char* what;
        Bytes main;
        Bytes data;
    } cases[] = {
        {"the tag", patched(main, 32, 0x65646778), data},
        {"the vertex tag", patched(main, 40, 0x44585643), data},
        {"vertex type 21", patched(main, 49, 21), data},
        {"a huge vertex count", patched(main, 44, 0xFFFFFFFF), data},
        {"a huge index count", patched(main, 61, 0xFFFFFFFF), data},
        {"the index tag", patched(main, 53, 0x44584943), data},
        {"an index past the vertex count", main, pastEnd},
        {"vertex bytes cut short", main, Bytes(data.begin(), data.begin() + 40)},
        {"index bytes cut short", main, Bytes(data.begin(), data.end() - 1)},
    };
    // Taken before the refused reads and compared after them: a read that fails once a buffer
    // exists must also take that buffer off the manager's list.
    const uint32_t vertexBuffers = graphics->VertexBufferCount();
    const uint32_t indexBuffers = graphics->IndexBufferCount();
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.main, c.data), nullptr) << c.what;
    // Tries each proper prefix, from no bytes up to one byte short. The full length is left out
    // because it is the valid record.
    for (size_t cut = 0; cut < main.size(); ++cut)
        EXPECT_EQ(Read(Bytes(main.begin(), main.begin() + ptrdiff_t(cut)), data), nullptr) << "cut at " << cut;
    EXPECT_EQ(graphics->VertexBufferCount(), vertexBuffers);
    EXPECT_EQ(graphics->IndexBufferCount(), indexBuffers);
    graphics->FlushDeferredReleases();
    graphics->FlushDeferredReleases();
}

}  // namespace
}  // namespace Yx
