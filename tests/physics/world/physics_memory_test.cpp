/*
 * Checks how the physics kit's memory is charged to tags, how a thread gets and returns its stack
 * area, and how the shared objects and the hook table are built up and taken down. The fixture
 * starts the kit before each test body and shuts it down afterwards, with the test's own thread
 * registered as main. Where a worker thread is involved, it writes its findings into captured
 * locals, which the main thread reads only after join. Tag totals are compared with a reading
 * taken earlier in the same test, because a started kit already holds memory.
 */
#include "physics/world/physics_memory.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/thread.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_system.h"
#include "physics/world/physics_world_hooks.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_thread_memory.h"
#include "sim/physics_world.h"

namespace Yx {
namespace {

class PhysicsAllocatorTest : public testing::Test {
protected:
    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(StartPhysicsKit());
    }
    void TearDown() override { ShutdownPhysicsKit(); }
};

TEST_F(PhysicsAllocatorTest, ClassesGoUnderTheirTags) {
    // In the last row, (30u << 24) | 69u is 0x1E000045. Its top byte is 30, yet the block is
    // expected under Havok, so the top byte alone must not select a tag.
    struct Case {
        uint32_t memClass;
        uint32_t tag;
    } cases[] = {
        {PkTaggedMemClass(30), 30},  // the spare tag terrain graphs use
        {PkTaggedMemClass(kMEMTAG_TitleMisc), kMEMTAG_TitleMisc},
        {kPkMemClassBatch, kMEMTAG_Havok},
        {kPkMemClassDefault, kMEMTAG_Havok},
        {(30u << 24) | 69u, kMEMTAG_Havok},  // top byte set, wrong marker
    };
    PhysicsAllocator& allocator = GetPhysicsAllocator();
    for (const Case& c : cases) {
        void* block = allocator.AllocateChunk(48, c.memClass);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(Memory::BlockTag(block), c.tag) << std::hex << c.memClass;
        // The block goes back with the same size and class it was allocated with.
        allocator.FreeChunk(block, 48, c.memClass);
    }
    void* batch[3];
    allocator.AllocateBatch(batch, 3, 32);
    for (void* block : batch)
        EXPECT_EQ(Memory::BlockTag(block), uint32_t(kMEMTAG_Havok));
    allocator.FreeBatch(batch, 3, 32);
    allocator.Free(nullptr, 0, 0);  // nothing happens
    // Five blocks of 48 bytes and three of 32 were handed out, 336 bytes in all. The count reaches
    // zero only if each free took off its full size and the null free took off nothing.
    EXPECT_EQ(allocator.AllocatedBytes(), 0u);
    EXPECT_FALSE(allocator.IsOutOfMemory());
    EXPECT_TRUE(allocator.GarbageCollect());
}

TEST_F(PhysicsAllocatorTest, WorkerGetsAndReturnsItsAreaMainKeepsItsMemory) {
    const MemTagStats before = Memory::TagStats(kMEMTAG_Havok);
    size_t workerBytes = 0;
    bool workerHadMemory = false, workerClean = false;
    int64_t workerTitleMiscBlocks = 0;
    const int64_t titleMiscBefore = Memory::TagStats(kMEMTAG_TitleMisc).count;
    // An ASSERT inside the lambda leaves only the lambda. The join below still happens, and the
    // flags that stayed false make the later checks fail as well.
    std::thread worker([&] {
        ASSERT_TRUE(InitThreadPhysicsMemory());
        // Read while the worker still holds its memory, since the release below brings the count
        // back down.
        workerTitleMiscBlocks = Memory::TagStats(kMEMTAG_TitleMisc).count - titleMiscBefore;
        PkThreadMemory* memory = PkThreadMemory::Current();
        workerHadMemory = memory != nullptr && memory->GetStackArea(&workerBytes) != nullptr;
        ReleaseThreadPhysicsMemory();
        workerClean = PkThreadMemory::Current() == nullptr;
    });
    worker.join();
    EXPECT_TRUE(workerHadMemory);
    EXPECT_EQ(workerTitleMiscBlocks, 1);  // the worker's kit thread memory
    EXPECT_EQ(Memory::TagStats(kMEMTAG_TitleMisc).count, titleMiscBefore);
    EXPECT_EQ(workerBytes, kPkWorkerThreadStackSize);
    EXPECT_TRUE(workerClean);

    // The main thread owns a PkThreadMemory before Init is called, so Init only adds a stack area
    // to it and Release only takes that area away. A worker loses the whole object instead.
    PkThreadMemory* main = PkThreadMemory::Current();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(InitThreadPhysicsMemory());
    size_t mainBytes = 0;
    EXPECT_NE(main->GetStackArea(&mainBytes), nullptr);
    EXPECT_EQ(mainBytes, kPkMainThreadStackSize);
    EXPECT_GT(Memory::TagStats(kMEMTAG_Havok).pageBytes, before.pageBytes);
    ReleaseThreadPhysicsMemory();
    EXPECT_EQ(PkThreadMemory::Current(), main);
    EXPECT_EQ(main->GetStackArea(nullptr), nullptr);
    // The first reading predates the worker, so pages left under this tag by either thread would
    // break the equality.
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Havok).pageBytes, before.pageBytes);
}

TEST_F(PhysicsAllocatorTest, SystemInitMakesSharedObjectsAndSilencesReports) {
    ASSERT_TRUE(PhysicsSystem::Init());
    ASSERT_NE(PhysicsSystem::GetSphere(), nullptr);
    ASSERT_NE(PhysicsSystem::GetBox(), nullptr);
    EXPECT_EQ(PhysicsSystem::GetSphere()->Radius(), 1.0f);
    EXPECT_EQ(PhysicsSystem::GetBox()->ConvexRadius(), 0.05f);
    for (uint32_t id : kPhysicsSilencedReports)
        EXPECT_FALSE(PkGetErrorHandler()->IsEnabled(id)) << id;
    // An id outside the silenced list stays enabled, which shows that reports are switched off one
    // by one and not wholesale.
    EXPECT_TRUE(PkGetErrorHandler()->IsEnabled(0x7DD65995u));
    PhysicsSystem::Shutdown();
    ReleaseThreadPhysicsMemory();
    EXPECT_EQ(PhysicsSystem::GetSphere(), nullptr);
    EXPECT_EQ(PhysicsSystem::GetBox(), nullptr);
    EXPECT_EQ(PhysicsSystem::GetCollisionFilter(), nullptr);
}

TEST_F(PhysicsAllocatorTest, HooksFillTheSimulationsSeams) {
    // Install hands back the previous table. It is kept because Remove leaves createWorld null and
    // does not restore what was there before.
    const PhysicsHooks before = InstallPhysicsWorldHooks();
    const PhysicsHooks& hooks = GetPhysicsHooks();
    ASSERT_NE(hooks.createWorld, nullptr);
    hooks.createSharedObjects();
    EXPECT_NE(PhysicsSystem::GetSphere(), nullptr);
    PhysicsSettings settings;
    settings.boxMin = vec4(-50, -50, -50, 0);
    settings.boxMax = vec4(50, 50, 50, 0);
    settings.threadCount = 4;
    // Index 0 yields a world backed by a kit world, while index 3 yields one whose kit world is
    // null, so callers must check GetKitWorld.
    PhysicsWorld* game = hooks.createWorld(0, settings);
    PhysicsWorld* local = hooks.createWorld(3, settings);
    EXPECT_NE(static_cast<KitPhysicsWorld*>(game)->GetKitWorld(), nullptr);
    EXPECT_EQ(static_cast<KitPhysicsWorld*>(local)->GetKitWorld(), nullptr);
    // A worker's start and end: its area comes and goes.
    bool had = false, gone = false;
    std::thread worker([&] {
        hooks.threadStart();
        had = PkThreadMemory::Current() != nullptr && PkThreadMemory::Current()->GetStackArea(nullptr) != nullptr;
        hooks.threadEnd();
        gone = PkThreadMemory::Current() == nullptr;
    });
    worker.join();
    EXPECT_TRUE(had);
    EXPECT_TRUE(gone);
    // Both worlds go before the shared objects and the kit they were created on top of.
    delete local;
    delete game;
    hooks.releaseSharedObjects();
    hooks.shutdownKit();
    EXPECT_EQ(PhysicsSystem::GetSphere(), nullptr);
    RemovePhysicsWorldHooks();
    EXPECT_EQ(GetPhysicsHooks().createWorld, nullptr);
    SetPhysicsHooks(before);
}

}  // namespace
}  // namespace Yx
