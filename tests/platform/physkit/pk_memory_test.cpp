/*
 * Follows memory through the kit's interface and the per-thread layer above it, using the
 * fixture's counting allocator and report log. The first tests look at general allocations, the
 * physics library's included, along with their classes and their failures. The rest lend the
 * current thread a small stack area and check its order of release, its fallback to the general
 * allocator and its refusal to give up an area in use. Blocks taken from the area must be gone
 * before teardown, which takes it back.
 */
#include <LinearMath/btAlignedAllocator.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_object.h"
#include "platform/physkit/pk_world_ray_caster.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

using PkMemoryInterfaceTest = PkKitTest;

TEST_F(PkMemoryInterfaceTest, KitAndLibraryAllocationsGoThroughTheInterface) {
    const int before = memory.Allocations();
    {
        PkWorld::Settings settings;
        settings.broadPhaseBox = Box3(vec3(-100, -100, -100), vec3(100, 100, 100));
        Ref<PkWorld> world(PkWorld::Create(settings));
        Ref<PkBoxShape> box(PkBoxShape::Create(vec3(1, 1, 1)));
        ASSERT_TRUE(world && box);
        // The boxes stand 1.5 apart, closer than they are wide, so neighbours overlap and the pair
        // count below cannot be zero. The local reference ends with each pass, which leaves the
        // world to keep the objects.
        for (int i = 0; i < 20; ++i) {
            Ref<PkWorldObject> object(
                PkWorldObject::Create(PkBroadPhaseType::Entity, box.get(), {vec3(i * 1.5f, 0, 0), quat()}, 0));
            ASSERT_TRUE(world->AddObject(object.get()));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(object.get()) % kPkAlignment, 0u);
        }
        PkRayOutput hit;
        PkWorldRayCaster caster;
        EXPECT_TRUE(caster.CastRayClosest(*world, {vec3(-5, 0, 0), vec3(50, 0, 0)}, hit));
        EXPECT_GT(world->OverlappingPairCount(), 0);
    }
    EXPECT_GT(memory.Allocations(), before + 20);
    EXPECT_EQ(memory.Classes(), std::set<uint32_t>{kPkMemClassDefault});

    // The library's own allocator entry, with a larger alignment.
    const int direct = memory.Allocations();
    void* block = btAlignedAlloc(100, 64);
    EXPECT_EQ(memory.Allocations(), direct + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    // The block must go back through the matching library call, because an aligned pointer need
    // not be the start of the underlying allocation.
    btAlignedFree(block);
}

TEST_F(PkMemoryInterfaceTest, ThreadAllocationsAndBatchesKeepTheirClass) {
    PkThreadMemory* thread = PkThreadMemory::Current();
    ASSERT_NE(thread, nullptr);
    const uint32_t terrainClass = PkTaggedMemClass(30);
    // The tag fills the top byte, so tag 30 gives 0x1E000044.
    EXPECT_EQ(terrainClass, (30u << 24) | 0x44u);
    void* block = thread->Allocate(256, terrainClass);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kPkAlignment, 0u);
    thread->Free(block, 256, terrainClass);

    void* batch[3];
    // The batch calls take no class argument, yet their blocks must be recorded under the batch
    // class checked below.
    memory.AllocateBatch(batch, 3, 48);
    memory.FreeBatch(batch, 3, 48);
    memory.Free(nullptr, 16, kPkMemClassDefault);  // ignored
    EXPECT_EQ(memory.Classes(), (std::set<uint32_t>{kPkMemClassDefault, terrainClass, kPkMemClassBatch}));
}

TEST_F(PkMemoryInterfaceTest, FailedAllocationFailsTheOperationWithAReport) {
    for (int failing = 0; failing < 2; ++failing) {
        SCOPED_TRACE(failing);
        // Tried with index 0 and then 1, so that Create has to end in null with a report at either
        // point of failure, not just the first.
        memory.FailAllocation(failing);
        EXPECT_EQ(PkBoxShape::Create(vec3(1, 1, 1)), nullptr);
        memory.StopFailing();
    }
    EXPECT_EQ(reports->Count(kPkReportOutOfMemory), 2);
}

class PkThreadMemoryTest : public PkKitTest {
protected:
    void SetUp() override {
        PkKitTest::SetUp();
        thread = PkThreadMemory::Current();
        // The area is a member of the fixture, so it outlives the loan: teardown takes it back
        // before the fixture is destroyed.
        ASSERT_TRUE(thread->SetStackArea(area, sizeof(area)));
    }
    void TearDown() override {
        EXPECT_TRUE(thread->ClearStackArea());
        PkKitTest::TearDown();
    }

    alignas(16) uint8_t area[1024];
    PkThreadMemory* thread = nullptr;
};

TEST_F(PkThreadMemoryTest, BlocksComeAndGoInReverseOrder) {
    void* a = thread->StackAllocate(100);
    void* b = thread->StackAllocate(30);
    ASSERT_TRUE(a && b);
    // The first size, 100, is not a multiple of the area's 16-byte alignment, so this checks that
    // the allocator pads between blocks.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % kPkAlignment, 0u);
    EXPECT_GT(static_cast<uint8_t*>(b), static_cast<uint8_t*>(a));
    thread->StackFree(b);
    thread->StackFree(a);
    EXPECT_EQ(thread->StackUsed(), 0u);
    EXPECT_EQ(thread->StackBlockCount(), 0);
}

TEST_F(PkThreadMemoryTest, ReleaseOutOfOrderHitsTheAssertHookAndCorruptsNothing) {
    void* a = thread->StackAllocate(64);
    void* b = thread->StackAllocate(64);
    std::memset(b, 0xAB, 64);
    {
        AssertCapture capture;
        thread->StackFree(a);
        EXPECT_EQ(capture.Count(), 1);
    }
    // a stays reserved under b until b goes.
    void* c = thread->StackAllocate(16);
    // Lying above b shows that the space of a was not handed out again, even though a has been
    // released.
    EXPECT_GT(static_cast<uint8_t*>(c), static_cast<uint8_t*>(b));
    EXPECT_EQ(static_cast<uint8_t*>(b)[63], 0xAB);
    thread->StackFree(c);
    thread->StackFree(b);
    // Releasing b also reclaims a, which was released early and is not released a second time
    // here.
    EXPECT_EQ(thread->StackUsed(), 0u);
    EXPECT_EQ(thread->StackBlockCount(), 0);
}

TEST_F(PkThreadMemoryTest, ExhaustedAreaFallsBackWithOneReport) {
    const int live = memory.LiveBlocks();
    void* inArea = thread->StackAllocate(900);
    // After 900 of the 1024 bytes at most 124 remain, so 400 cannot fit, and 4000 would not fit
    // even in an empty area. The two fallbacks add two live blocks but share a single report.
    void* first = thread->StackAllocate(400);
    void* second = thread->StackAllocate(4000);
    ASSERT_TRUE(inArea && first && second);
    for (void* fallback : {first, second}) {
        const auto* p = static_cast<uint8_t*>(fallback);
        EXPECT_TRUE(p < area || p >= area + sizeof(area));
    }
    std::memset(second, 0, 4000);
    EXPECT_LE(thread->StackUsed(), sizeof(area));
    EXPECT_EQ(memory.LiveBlocks(), live + 2);
    EXPECT_EQ(reports->Count(kPkReportStackFallback), 1);
    thread->StackFree(second);
    thread->StackFree(first);
    thread->StackFree(inArea);
    EXPECT_EQ(memory.LiveBlocks(), live);
}

TEST_F(PkThreadMemoryTest, AreaWithLiveBlocksCannotBeTakenBack) {
    void* block = thread->StackAllocate(16);
    {
        AssertCapture capture;
        EXPECT_FALSE(thread->ClearStackArea());
        EXPECT_EQ(capture.Count(), 1);
    }
    // The refusal must leave the area usable, and the block has to go now because teardown expects
    // ClearStackArea to succeed.
    thread->StackFree(block);
}

TEST_F(PkThreadMemoryTest, ThreadMemoryOfAnotherThreadIsItsOwn) {
    PkThreadMemory* main = PkThreadMemory::Current();
    std::thread worker([&] {
        EXPECT_EQ(PkThreadMemory::Current(), nullptr);
        PkThreadMemory* own = PkThreadMemory::Create(memory);
        PkThreadMemory::MakeCurrent(own);
        // Drops the creator's reference while the object is current; being current must keep it
        // alive until MakeCurrent(nullptr), called before the thread ends.
        own->RemoveReference();
        EXPECT_EQ(PkThreadMemory::Current(), own);
        PkThreadMemory::MakeCurrent(nullptr);
    });
    worker.join();
    EXPECT_EQ(PkThreadMemory::Current(), main);
}

}  // namespace
}  // namespace Yx::test
