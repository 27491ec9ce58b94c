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

}  // namespace
}  // namespace Yx
