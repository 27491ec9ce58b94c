/*
 * Checks how the manager joins the vertex formats of several buffers, and optionally an instance
 * format, into one device declaration. Each buffer gets the stream of its position in the list and
 * the instance elements take the next stream. Equal layouts share one record, and a layout beyond
 * the device's limits gives null without reaching the device. TypedRecords supplies the buffers
 * and owns the manager they come from.
 */
#include "render/device/vertex_declaration.h"

#include <gtest/gtest.h>

#include "platform/gfx/gfx_resource.h"
#include "render/device/render_device_test_support.h"
#include "render/device/vertex_buffer.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Empty records of the vertex types (a declaration reads only the types).
struct TypedRecords {
    // The order of the types is the order of the streams. The four vertices are never written or
    // read; a count of 0 would be refused.
    explicit TypedRecords(std::initializer_list<int32_t> types) {
        for (int32_t type : types) {
            VertexBufferRecord* record = m->CreateBufferRecord(kMEMTAG_Mesh);
            VertexDescription description;
            description.count = 4;
            description.vertexType = type;
            record->Fill(*m.device, description, kVertexBufferManaged, kMEMTAG_Mesh);
            records.PushBack(record);
        }
    }
    // Runs before the members are destroyed, so the manager is still there to take the records
    // back and flush them.
    ~TypedRecords() {
        for (VertexBufferRecord*& record : records)
            m->ReleaseVertexBuffer(record);
        m->FlushDeferredReleases();
    }
    // Callers pass a count alongside, which may be smaller than the number of records to use just
    // the first buffers.
    const VertexBufferRecord* const* Data() const { return records.Data(); }

    test::DeviceManager m;
    Array<VertexBufferRecord*> records;
};

TEST(VertexDeclarationRecord, InstanceElementsFollowTheBuffersOnTheirOwnStream) {
    TypedRecords r({kVERTTYPE_Position, kVERTTYPE_Lighting});
    VertexFormat instance;
    // Each row is four floats, 16 bytes, so the second starts at offset 16 and the instance stride
    // is 32.
    const VertexElement rows[] = {{kVEU_TexCoord, 4, kVCT_Float, 4}, {kVEU_TexCoord, 5, kVCT_Float, 4}};
    instance.Init(2, rows);
    VertexDeclarationRecord* record = r.m->GetVertexDeclarationForStreams(r.Data(), 2, &instance);
    ASSERT_NE(record, nullptr);
    // Counts the two buffers; the instance stream is not included, although it is stream 2 of the
    // declaration.
    EXPECT_EQ(record->StreamCount(), 2u);
    ASSERT_NE(record->Instance(), nullptr);
    const gfx::VertexDeclaration* declaration = record->DeviceDeclaration();
    ASSERT_NE(declaration, nullptr);
    ASSERT_EQ(declaration->ElementCount(), 4u);
    // Position and Lighting have one element each, on streams 0 and 1. Offsets start again at 0 on
    // every stream.
    const uint16_t streams[] = {0, 1, 2, 2};
    const uint16_t offsets[] = {0, 0, 0, 16};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(declaration->Elements()[i].stream, streams[i]) << i;
        EXPECT_EQ(declaration->Elements()[i].offset, offsets[i]) << i;
    }
    EXPECT_EQ(declaration->StreamStride(2), 32u);
    // The same layout again is the same record; without the instance format
    // it is another.
    EXPECT_EQ(r.m->GetVertexDeclarationForStreams(r.Data(), 2, &instance), record);
    EXPECT_NE(r.m->GetVertexDeclarationForStreams(r.Data(), 2, nullptr), record);
    // A type's own declaration is never one that wants an instance stream.
    VertexDeclarationRecord* instanced = r.m->GetVertexDeclarationForStreams(r.Data(), 1, &instance);
    ASSERT_NE(instanced, nullptr);
    EXPECT_NE(r.m->GetVertexDeclaration(kVERTTYPE_Position), instanced);
}

TEST(VertexDeclarationRecord, LayoutsThatDoNotFitAreRefusedBeforeTheDevice) {
    // A buffer per stream, one past the device's sixteen.
    TypedRecords r({0, 1, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 19, 20, 5, 6});
    // A baseline to compare with after both refusals.
    const uint64_t made = r.m.device->TotalCounters().creations[uint32_t(gfx::ResourceKind::kVertexDeclaration)];
    // 62 instance elements and the buffer's nine leave no room for the end
    // marker.
    VertexFormat wide;
    Array<VertexElement> rows;
    for (uint32_t i = 0; i < 62; ++i)
        rows.PushBack({kVEU_TexCoord, i, kVCT_Float, 1});
    wide.Init(rows.Count(), rows.Data());
    test::TraceCapture capture;
    // One buffer with the wide instance format breaks the element limit alone; the next call, with
    // all seventeen buffers and no instance format, breaks the stream limit alone.
    EXPECT_EQ(r.m->GetVertexDeclarationForStreams(r.Data(), 1, &wide), nullptr);
    EXPECT_EQ(r.m->GetVertexDeclarationForStreams(r.Data(), r.records.Count(), nullptr), nullptr);
    EXPECT_EQ(capture.ErrorCount(), 2);
    EXPECT_EQ(r.m.device->TotalCounters().creations[uint32_t(gfx::ResourceKind::kVertexDeclaration)], made);
    // A refused layout leaves no record behind in the manager.
    EXPECT_EQ(r.m->DeclarationCount(), 0u);
}

}  // namespace
}  // namespace Yx
