/*
 * Checks that an index buffer record holds a device buffer with a copy of the caller's indices,
 * and that SetData turns down an empty, oversized or wrongly typed description with one reported
 * error and no further device buffer.
 */
#include "render/device/index_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/gfx_resource.h"
#include "render/device/render_device_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

TEST(IndexBufferRecord, SetDataCopiesIndicesAndRefusesWhatDoesNotFit) {
    test::DeviceManager m;
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    IndexDescription description;
    description.data = indices;
    description.count = 6;
    description.is32Bit = false;
    description.primitive = kPrimitiveTriangleStrip;
    IndexBufferRecord* record = m->CreateIndexBuffer(description);
    ASSERT_TRUE(record->HoldsDeviceBuffer());
    EXPECT_EQ(record->Kind(), kIndexBufferManaged);
    EXPECT_EQ(record->Primitive(), kPrimitiveTriangleStrip);
    EXPECT_EQ(record->Buffer()->GetDesc().format, gfx::Format::kIndex16);
    // Six indices of 2 bytes each: the buffer must be 12 bytes long.
    EXPECT_EQ(record->Buffer()->GetDesc().size, sizeof indices);
    void* data = nullptr;
    ASSERT_EQ(record->Buffer()->Lock(0, 0, gfx::kLockReadOnly, &data), gfx::Result::kOk);
    EXPECT_EQ(std::memcmp(data, indices, sizeof indices), 0);
    record->Buffer()->Unlock();

    struct Case {
        uint32_t count;
        bool is32Bit;
        int32_t primitive;
    };
    // 2^31 / 4 indices of 32 bits pass the limit; 2^31 of 32 bits would wrap.
    const Case cases[] = {{0, false, kPrimitiveTriangleList},
                          {(1u << 29) + 1, true, kPrimitiveTriangleList},
                          {1u << 31, true, kPrimitiveTriangleList},
                          {6, false, 5},
                          {6, false, -1}};
    for (const Case& c : cases) {
        // Made anew for each case, so the count of 1 below is this case's own error and not a
        // running total.
        test::TraceCapture capture;
        IndexDescription bad;
        bad.count = c.count;
        bad.is32Bit = c.is32Bit;
        bad.primitive = c.primitive;
        EXPECT_FALSE(record->SetData(*m.device, bad)) << c.count << " " << c.primitive;
        EXPECT_EQ(capture.ErrorCount(), 1);
    }
    // Still the one buffer made by CreateIndexBuffer: each bad description has to be refused
    // before a device buffer is created for it, or this count would rise.
    EXPECT_EQ(m.device->TotalCounters().creations[uint32_t(gfx::ResourceKind::kIndexBuffer)], 1u);
    m->ReleaseIndexBuffer(record);
}

}  // namespace
}  // namespace Yx
