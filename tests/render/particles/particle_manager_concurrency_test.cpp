// The manager's passes with a pool of two workers.
#include <gtest/gtest.h>

#include <vector>

#include "core/random_generator.h"
#include "core/thread_pool.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_test_systems.h"

namespace Yx {
namespace {

TEST(ParticleManagerConcurrency, BatchesRunOnTwoWorkersAndEveryTaskComesBack) {
    ThreadPool pool("particles", 2);
    ASSERT_TRUE(pool.Start());
    {
        RandomGenerator generator(11);
        ParticleManager manager(generator, &pool);
        auto system = test::MakeSystem(kDURATION_Limited, 10.0f, 2.0f, 100.0f);
        std::vector<ParticleEmitterHandle> handles;
        for (int i = 0; i < 60; ++i) {
            // Half in the Game world, unmoved: they wait for the Game tick.
            handles.push_back(manager.CreateEmitter(system.get(), vec3(), quat::Identity(), 1.0f, i % 2 == 0 ? 0 : 2));
            manager.Resolve(handles.back())->Start(quat::Identity(), vec3());
        }
        manager.SetSimTicked(handles[1]);
        for (int frame = 0; frame < 3; ++frame) {
            manager.UpdateFrame(0.1f);
            EXPECT_EQ(manager.DeferredEmitters().Count(), 30u);
            // The deferred tasks run while the tick goes on; the rules' tick
            // waits for them.
            manager.UpdateDeferred();
            manager.Tick(0.1f);
            EXPECT_EQ(manager.TaskPool().BlockCount(), 0u);
        }
        const Array<uint32_t>& batches = manager.LastBatches();
        EXPECT_EQ(std::vector<uint32_t>(batches.begin(), batches.end()), std::vector<uint32_t>{1});
        EXPECT_FLOAT_EQ(manager.Resolve(handles[0])->Elapsed(), 0.3f);
        EXPECT_FLOAT_EQ(manager.Resolve(handles[1])->Elapsed(), 0.3f);
        EXPECT_FLOAT_EQ(manager.Resolve(handles[3])->Elapsed(), 0.3f);
        manager.RemoveAllEmitters();
        EXPECT_EQ(manager.HandleCount(), 0u);
    }
    pool.Shutdown();
}

// The deferred pass's tasks update emitters while the Game tick goes on;
// the tick's effects write to them (SetTransform, FollowJoint) through
// Resolve, which waits for an emitter still in flight. Under
// ThreadSanitizer a write that met a worker would be reported.
TEST(ParticleManagerConcurrency, WritesDuringTheDeferredPassWaitForTheEmittersUpdate) {
    ThreadPool pool("particles", 2);
    ASSERT_TRUE(pool.Start());
    {
        RandomGenerator generator(12);
        ParticleManager manager(generator, &pool);
        auto system = test::MakeSystem(kDURATION_Infinite, 200.0f, 5.0f, 100.0f);
        std::vector<ParticleEmitterHandle> handles;
        for (int i = 0; i < 24; ++i) {
            handles.push_back(manager.CreateEmitter(system.get(), vec3(), quat::Identity(), 1.0f, 0));
            manager.Resolve(handles.back())->Start(quat::Identity(), vec3());
        }
        for (int round = 0; round < 2; ++round) {
            // Unmoved: the frame pass defers them into the Game tick.
            manager.UpdateFrame(0.1f);
            ASSERT_EQ(manager.DeferredEmitters().Count(), 24u);
            manager.UpdateDeferred();
            EXPECT_EQ(manager.UnwaitedCount(), 24u);
            for (const ParticleEmitterHandle& handle : handles) {
                ParticleEmitter* emitter = manager.Resolve(handle);
                // Resolve waited: the deferred update has run.
                EXPECT_FALSE(emitter->UpdateUnwaited());
                EXPECT_EQ(emitter->LiveCount(), uint32_t(40 * round + 20));
                emitter->FollowJoint(quat::Identity(), vec3(float(round + 1), 0.0f, 0.0f));
            }
            EXPECT_EQ(manager.UnwaitedCount(), 0u);
            manager.Tick(0.1f);
            // Moved: the frame pass updates them and waits.
            manager.UpdateFrame(0.1f);
            EXPECT_EQ(manager.DeferredEmitters().Count(), 0u);
            EXPECT_EQ(manager.Resolve(handles[0])->LiveCount(), uint32_t(40 * round + 40));
        }
        manager.RemoveAllEmitters();
    }
    pool.Shutdown();
}

}  // namespace
}  // namespace Yx
