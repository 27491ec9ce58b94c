/*
 * Runs vertex buffer records through filling, ring locking, copying and refusal, and compares the
 * lock calls that reach a tracing device with the expected text. Records come from the device
 * manager and go back to it with ReleaseVertexBuffer; the release is deferred, so each test ends
 * by flushing. Ranges are counted in vertices with an inclusive end, while device locks are in
 * bytes, so most expected numbers are a vertex index or count times the stride. ReadBack takes a
 * lock of its own and therefore shows up in a running trace.
 */
#include "render/device/vertex_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gfx/gfx_resource.h"
#include "render/device/render_device_test_support.h"
#include "render/device/vertex_format.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using gfx::test::Lines;
using gfx::test::TraceOf;

// Limits the trace to lock calls, so unlocks and creations do not appear in the expected lines.
constexpr uint64_t kLockCalls = gfx::CallBit(gfx::CallKind::kLock);

// count vertices of type whose bytes count up from seed.
std::vector<uint8_t> Pattern(int32_t type, uint32_t count, uint8_t seed) {
    // Widened before the multiplication, so the size is not computed in 32 bits. Byte i is seed +
    // i modulo 256, which makes vertices shifted by a few places compare unequal.
    std::vector<uint8_t> bytes(size_t(count) * GetVertexStride(type));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(seed + i);
    return bytes;
}

// Null data makes a buffer without initial contents, to be written later by a lock or a copy. The
// caller must release the record.
VertexBufferRecord* MakeBuffer(test::DeviceManager& m, int32_t kind, int32_t type, uint32_t count,
                               const void* data = nullptr) {
    VertexDescription description;
    description.data = data;
    description.count = count;
    description.vertexType = type;
    return m->CreateVertexBuffer(kMEMTAG_Mesh, kind, description);
}

// The bytes of a buffer's vertices [first, first + count).
std::vector<uint8_t> ReadBack(VertexBufferRecord& record, uint32_t first, uint32_t count) {
    const uint32_t stride = record.Stride();
    void* data = nullptr;
    std::vector<uint8_t> bytes(size_t(count) * stride);
    // When the lock fails the result is still the right size but all zeros, so a comparison with a
    // pattern fails instead of reading through a null pointer.
    if (record.Device()->Buffer()->Lock(first * stride, count * stride, gfx::kLockReadOnly, &data) ==
        gfx::Result::kOk) {
        std::memcpy(bytes.data(), data, bytes.size());
        record.Device()->Buffer()->Unlock();
    }
    return bytes;
}

TEST(VertexBufferRecord, KindsChooseUsageAndPoolAndFillsCopyTheirData) {
    test::DeviceManager m;
    struct Case {
        int32_t kind;
        uint32_t usage;
        gfx::Pool pool;
    };
    // The two managed kinds ask the device for the same buffer; the dynamic kind alone sets usage
    // bits and uses the default pool.
    const Case cases[] = {
        {kVertexBufferManaged, 0, gfx::Pool::kManaged},
        {kVertexBufferDynamic, gfx::kUsageDynamic | gfx::kUsageWriteOnly, gfx::Pool::kDefault},
        {kVertexBufferManagedNoOverwrite, 0, gfx::Pool::kManaged},
        {kVertexBufferSystemMemory, 0, gfx::Pool::kSystemMem},
    };
    for (const Case& c : cases) {
        // The kind is the seed, so each buffer gets different bytes and data left from an earlier
        // case would not match.
        const std::vector<uint8_t> data = Pattern(kVERTTYPE_DebugLine, 8, uint8_t(c.kind));
        VertexBufferRecord* record = MakeBuffer(m, c.kind, kVERTTYPE_DebugLine, 8, data.data());
        ASSERT_NE(record->Device(), nullptr) << c.kind;
        const gfx::BufferDesc desc = record->Device()->Buffer()->GetDesc();
        // Eight vertices at a DebugLine stride of 16 make 128 bytes.
        EXPECT_EQ(desc.size, 8u * 16u);
        EXPECT_EQ(desc.usage, c.usage) << c.kind;
        EXPECT_EQ(desc.pool, c.pool) << c.kind;
        EXPECT_EQ(record->VertexType(), kVERTTYPE_DebugLine);
        EXPECT_EQ(record->RangeStart(), 0);
        // The end is the last vertex and not one past it: eight vertices give 0 to 7.
        EXPECT_EQ(record->RangeEnd(), 7);
        if (c.kind == kVertexBufferSystemMemory) {
            // Kept from the one lock made at creation.
            ASSERT_NE(record->Device()->Storage(), nullptr);
            EXPECT_EQ(std::memcmp(record->Device()->Storage(), data.data(), data.size()), 0);
        } else {
            EXPECT_EQ(record->Device()->Storage(), nullptr);
            // The dynamic buffer is write-only, so its contents are not read back.
            if (c.kind != kVertexBufferDynamic) {
                EXPECT_EQ(ReadBack(*record, 0, 8), data) << c.kind;
            }
        }
        m->ReleaseVertexBuffer(record);
    }
    m->FlushDeferredReleases();
}

// A wrap discards: draws still reading the earlier ranges keep their bytes.
TEST(VertexBufferRecord, RingLocksWithoutOverwriteAndDiscardsWhenItWraps) {
    test::DeviceManager m;
    VertexBufferRecord* ring = MakeBuffer(m, kVertexBufferDynamic, kVERTTYPE_Position, 10);
    // Started after the creation, so the trace holds just the locks made by the loop.
    m.device->StartTrace();
    // A ring of 10 vertices, 12 bytes each. The first two requests take 0 to 3 and 4 to 7. The
    // third would need 8 to 11, passes the end and restarts at 0 with a discard. The last needs
    // all 10 and finds 4 in use, so it discards again and locks 120 bytes.
    const uint32_t counts[] = {4, 4, 4, 10};
    const int32_t starts[] = {0, 4, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_NE(ring->LockRange(counts[i]), nullptr) << i;
        EXPECT_EQ(ring->RangeStart(), starts[i]) << i;
        EXPECT_EQ(ring->RangeEnd(), starts[i] + int32_t(counts[i]) - 1) << i;
        // LockRange leaves the buffer locked; it has to be unlocked before the next round locks
        // it.
        ring->Device()->Buffer()->Unlock();
    }
    EXPECT_EQ(TraceOf(*m.device, kLockCalls),
              Lines({"Lock VertexBuffer#2 0 48 NOOVERWRITE", "Lock VertexBuffer#2 48 48 NOOVERWRITE",
                     "Lock VertexBuffer#2 0 48 DISCARD", "Lock VertexBuffer#2 0 120 DISCARD"}));
    // An empty request and one larger than the whole ring give null; even a wrap could not make
    // room for 11 vertices.
    EXPECT_EQ(ring->LockRange(0), nullptr);
    EXPECT_EQ(ring->LockRange(11), nullptr);
    m->ReleaseVertexBuffer(ring);
    m->FlushDeferredReleases();
}

// The source is locked for reading and the destination for writing, once each however many
// vertices are copied. Mesh_Expand has a stride of 60, so 100 vertices are 6000 bytes and
// destination vertex 50 is byte 3000. In the trace, buffers 2, 3 and 4 are from, to and kept.
TEST(VertexBufferRecord, CopyingGathersEverySourceVertexWithTwoLocks) {
    test::DeviceManager m;
    const std::vector<uint8_t> source = Pattern(kVERTTYPE_Mesh_Expand, 100, 7);
    VertexBufferRecord* from = MakeBuffer(m, kVertexBufferManaged, kVERTTYPE_Mesh_Expand, 100, source.data());
    VertexBufferRecord* to = MakeBuffer(m, kVertexBufferDynamic, kVERTTYPE_Mesh_Expand, 200);
    VertexBufferRecord* kept = MakeBuffer(m, kVertexBufferManaged, kVERTTYPE_Mesh_Expand, 150);
    m.device->StartTrace();
    ASSERT_TRUE(to->CopyVerticesFrom(50, *from));
    // The copy sets the range on both records: all of the source, and the vertices just written in
    // the destination.
    EXPECT_EQ(from->RangeStart(), 0);
    EXPECT_EQ(from->RangeEnd(), 99);
    EXPECT_EQ(to->RangeStart(), 50);
    EXPECT_EQ(to->RangeEnd(), 149);
    // The destination's range ends on its last vertex but does not start at
    // 0: still not the whole buffer. A managed destination takes no flags.
    ASSERT_TRUE(to->CopyVerticesFrom(100, *from));
    ASSERT_TRUE(kept->CopyVerticesFrom(50, *from));
    EXPECT_EQ(TraceOf(*m.device, kLockCalls),
              Lines({"Lock VertexBuffer#2 0 6000 READONLY", "Lock VertexBuffer#3 3000 6000 NOOVERWRITE",
                     "Lock VertexBuffer#2 0 6000 READONLY", "Lock VertexBuffer#3 6000 6000 NOOVERWRITE",
                     "Lock VertexBuffer#2 0 6000 READONLY", "Lock VertexBuffer#4 3000 6000 0"}));
    // Checked after the trace was compared, because reading back adds a lock to it.
    EXPECT_EQ(ReadBack(*kept, 50, 100), source);

    // A source of another stride, or one that does not fit, copies nothing.
    VertexBufferRecord* narrow = MakeBuffer(m, kVertexBufferManaged, kVERTTYPE_Position, 100);
    {
        test::TraceCapture capture;
        // Emptied so that the comparison with "" below proves both refusals come before any lock.
        m.device->ClearTrace();
        // The strides differ, 12 bytes against 60, though 100 vertices would fit.
        EXPECT_FALSE(kept->CopyVerticesFrom(0, *narrow));
        // One vertex too far: 51 + 100 is 151, and kept holds 150.
        EXPECT_FALSE(kept->CopyVerticesFrom(51, *from));
        EXPECT_EQ(capture.ErrorCount(), 2);
        EXPECT_EQ(TraceOf(*m.device, kLockCalls), "");
    }
    for (VertexBufferRecord* record : {from, to, kept, narrow})
        m->ReleaseVertexBuffer(record);
    m->FlushDeferredReleases();
}

TEST(VertexBufferRecord, SizesThatDoNotFitAndUnknownTypesAreRefused) {
    test::DeviceManager m;
    // One record serves all cases, since a refused fill leaves it without a device buffer.
    VertexBufferRecord* record = m->CreateBufferRecord(kMEMTAG_Mesh);
    struct Case {
        int32_t type;
        uint32_t count;
    };
    // 2^31 / 96 + 1 vertices pass 2^31 bytes; 2^32 / 96 would wrap in 32 bits.
    const Case cases[] = {{kVERTTYPE_Munge, (1u << 31) / 96 + 1},
                          {kVERTTYPE_Munge, 44739243},
                          {21, 4},
                          {kVERTTYPE_NONE, 4},
                          {kVERTTYPE_Position, 0}};
    // 44739243 * 96 is 2^32 + 32, which 32-bit arithmetic would take for a harmless 32 bytes. Type
    // 21 is one past the last format, and the final case has a valid type but no vertices.
    for (const Case& c : cases) {
        test::TraceCapture capture;
        VertexDescription description;
        description.count = c.count;
        description.vertexType = c.type;
        EXPECT_FALSE(record->Fill(*m.device, description, kVertexBufferManaged, kMEMTAG_Mesh)) << c.type;
        EXPECT_EQ(capture.ErrorCount(), 1) << c.type;
    }
    // The sizes and types are refused before the device is asked for a buffer.
    EXPECT_EQ(m.device->TotalCounters().creations[uint32_t(gfx::ResourceKind::kVertexBuffer)], 0u);
    EXPECT_EQ(record->Device(), nullptr);
    m->ReleaseVertexBuffer(record);
    m->FlushDeferredReleases();
}

}  // namespace
}  // namespace Yx
