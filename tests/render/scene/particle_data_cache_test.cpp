#include "render/scene/particle_data_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/device/vertex_buffer.h"
#include "render/particles/data/particle_system_data.h"
#include "render/scene/render_residency_test_support.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

ParticleSystemData* Value(uint32_t i) { return reinterpret_cast<ParticleSystemData*>(uintptr_t(16) * (i + 1)); }

// The table grows only when at least 7/8 of it is full; short of that the
// free search starts again from the top.
TEST(ParticleDataCache, ResizesOnlyWhenSevenEighthsFull) {
    ParticleDataCache cache;
    ASSERT_EQ(cache.SlotCount(), 256u);
    for (uint32_t row = 0; row < 223; ++row)
        ASSERT_TRUE(cache.Insert(RsRefFromRow(row), Value(row)));
    cache.Grow();
    EXPECT_EQ(cache.SlotCount(), 256u);
    ASSERT_TRUE(cache.Insert(RsRefFromRow(223), Value(223)));
    cache.Grow();
    EXPECT_EQ(cache.SlotCount(), 512u);
    for (uint32_t row = 0; row < 224; ++row)
        EXPECT_EQ(cache.Find(RsRefFromRow(row)), Value(row)) << row;
    EXPECT_EQ(cache.Count(), 224u);
}

// Keys that share homes chain; an entry in another's home moves out; a
// key inserted again only takes the new value; everything is found through
// the growth that the inserts cause.
TEST(ParticleDataCache, FindsEveryKeyThroughCollisionsAndGrowth) {
    ParticleDataCache cache;
    std::vector<uint32_t> handles;
    for (uint32_t i = 0; i < 600; ++i)
        handles.push_back(RsRefFromRow((i % 7) * 256 + i / 7 + (i % 3 == 0 ? 255 : 0)));
    uint32_t made = 0;
    for (uint32_t i = 0; i < handles.size(); ++i)
        made += cache.Insert(handles[i], Value(i)) ? 1 : 0;
    EXPECT_EQ(cache.Count(), made);
    EXPECT_GE(cache.SlotCount(), 1024u);
    // The last insert of a handle holds its value.
    for (uint32_t i = 0; i < handles.size(); ++i) {
        uint32_t last = i;
        for (uint32_t j = i; j < handles.size(); ++j)
            if (handles[j] == handles[i])
                last = j;
        EXPECT_EQ(cache.Find(handles[i]), Value(last)) << i;
    }
    EXPECT_EQ(cache.Find(RsRefFromRow(100000)), nullptr);
    EXPECT_FALSE(cache.Insert(handles[0], Value(0)));
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.Find(handles[0]), nullptr);
}

class SceneFrameParticles : public test::ResidencyFixture {
protected:
    SceneFrameParticles() { SceneFrame::InitArenaPool(); }
    ~SceneFrameParticles() override { SceneFrame::FreeArenaPool(); }
};

// Ten snapshots of one resource copy it once; the copy's textures are
// marked used when the frame has drawn; Reset empties the cache.
TEST_F(SceneFrameParticles, CopiesEachResourceOnceAFrame) {
    // The row owns the instance: the resource system destroys it.
    auto* data = static_cast<ParticleSystemData*>(
        ParticleSystemData::StaticRsDescriptor().manager->CreateObject(ParticleSystemData::StaticRsDescriptor()));
    const uint32_t texture = LoadedTexture();
    data->albedo = TextureRef(texture);
    data->fogAmount = 0.25f;
    const int32_t row = manager->AddInstance(&ParticleSystemData::StaticRsDescriptor(), data);
    ASSERT_GE(row, 0);
    const uint32_t handle = RsRefFromRow(uint32_t(row));
    SceneFrame frame;
    const ParticleSystemData* first = frame.GetParticleData(handle);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, data);
    EXPECT_EQ(first->fogAmount, 0.25f);
    const size_t used = frame.Arena()->Offset();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(frame.GetParticleData(handle), first);
    EXPECT_EQ(frame.Arena()->Offset(), used);
    EXPECT_EQ(frame.GetParticleData(kRsNullRef), nullptr);
    RenderResidency::AdvanceFrame();
    frame.StampParticleData();
    uint32_t count = 0;
    uint32_t lastUsed = 0;
    ASSERT_TRUE(RenderResidency::TextureCounts(texture, count, lastUsed));
    EXPECT_EQ(lastUsed, TextureResidencyFrame());
    frame.Reset();
    EXPECT_EQ(frame.particleData.Count(), 0u);
    // Without an arena nothing is copied, and the miss is counted.
    SceneFrame bare(false);
    EXPECT_EQ(bare.GetParticleData(handle), nullptr);
    EXPECT_EQ(bare.particleDataFailures, 1u);
}

// Slices start on multiples of their strides; one that ends at the
// buffer's end leaves the cursor there and the next wraps to 0; a wrapped
// slice that would reach the frame's first data fails.
TEST(SceneFrameRing, SlicesAreStrideAlignedAndStopShortOfTheGuard) {
    VertexBufferRecord buffer(kMEMTAG_SceneGraph);
    SceneFrame frame(false);
    uint32_t offset = 0;
    EXPECT_EQ(frame.AllocDynamicVertices(100, 12, offset), nullptr);  // no ring yet
    frame.TakeRing(&buffer, 1000, 100);
    EXPECT_EQ(frame.AllocDynamicVertices(24, 12, offset), &buffer);
    EXPECT_EQ(offset, 108u);  // the first multiple of 12 after the guard
    for (uint32_t stride : {28u, 32u, 12u}) {
        ASSERT_EQ(frame.AllocDynamicVertices(stride * 3, stride, offset), &buffer);
        EXPECT_EQ(offset % stride, 0u) << stride;
    }
    frame.TakeRing(&buffer, 1000, 899);
    ASSERT_EQ(frame.AllocDynamicVertices(100, 4, offset), &buffer);
    EXPECT_EQ(offset, 900u);
    EXPECT_EQ(frame.ringCursor, 1000u);
    ASSERT_EQ(frame.AllocDynamicVertices(4, 4, offset), &buffer);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(frame.AllocDynamicVertices(896, 4, offset), nullptr);  // would reach 899
    ASSERT_EQ(frame.AllocDynamicVertices(892, 4, offset), &buffer);
    EXPECT_EQ(offset, 4u);
    // A slice whose padding would step over the guard fails as well.
    frame.TakeRing(&buffer, 1000, 10);
    ASSERT_EQ(frame.AllocDynamicVertices(989, 1, offset), &buffer);  // 11 to the end
    ASSERT_EQ(frame.AllocDynamicVertices(8, 1, offset), &buffer);    // wraps: 0 to 8
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(frame.AllocDynamicVertices(4, 12, offset), nullptr);  // 12 to 16 after padding over 10
}

}  // namespace
}  // namespace Yx
