// The render requests on a pool of two workers give what they give run on
// the building thread: the same emitters kept, with the same fades and sort
// depths, and their completions in list order.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/random_generator.h"
#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "render/particles/particle_clock.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_render_requests.h"
#include "render/particles/particle_test_systems.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

// One run's outcome: fades and depths have an entry per emitter in creation order, while kept has
// one per request task in list order, so comparing the vectors also compares the order.
struct Result {
    std::vector<float> fades;
    std::vector<float> depths;
    std::vector<uint32_t> kept;
};

// The generator is seeded with 11 on every call and all else is local, so two calls start from the
// same state and differ only in the pool.
Result RequestAll(ThreadPool* pool) {
    Result result;
    RandomGenerator generator(11);
    ParticleManager manager(generator, pool);
    auto system = test::MakeSystem(kDURATION_Infinite, 30.0f, 10.0f, 0.0f);
    system->distanceCull = vec2(20.0f, 60.0f);
    std::vector<ParticleEmitterHandle> handles;
    for (int i = 0; i < 100; ++i) {
        handles.push_back(manager.CreateEmitter(system.get(), vec3(), quat::Identity(), 1.0f, 2));
        manager.Resolve(handles.back())->Start(quat::Identity(), vec3());
    }
    manager.UpdateFrame(0.1f);
    for (int i = 0; i < 100; ++i) {
        ParticleEmitter* emitter = manager.Resolve(handles[size_t(i)]);
        const float z = -float(i);
        // Count, place and bounds are set after the update, which would otherwise move the bounds
        // again.
        emitter->SetLiveCount(2);
        emitter->SetPosition(vec3(float(i % 7) - 3.0f, 0.0f, z));
        emitter->SetBounds(vec4(-1.0f, -1.0f, z - 1.0f, 0.0f), vec4(1.0f, 1.0f, z + 1.0f, 0.0f));
        emitter->SetGroupBounds(emitter->BoundsMin(), emitter->BoundsMax());
    }
    {
        SceneFrame frame;
        SceneCamera camera;
        camera.SetPerspective(60.0f, 64, 64, 1.0f, 1000.0f);
        frame.viewB.SetFromCamera(camera);
        TaskDispatcher batch(1, 12, pool, 1);
        frame.dispatchers[0] = &batch;
        // A hundred emitters in batches of sixteen make six full tasks and one of four.
        EXPECT_EQ(manager.RequestRender(frame), 7u);
        // The tasks write the kept counts and the emitters' fades, so none may be read before this
        // wait ends.
        batch.Wait(true);
        for (FrameTask* task : frame.localLightTasks)
            result.kept.push_back(static_cast<ParticleRequestRenderTask*>(task)->KeptCount());
    }
    for (const ParticleEmitterHandle& handle : handles) {
        result.fades.push_back(manager.Resolve(handle)->Fade());
        result.depths.push_back(manager.Resolve(handle)->SortDepth());
    }
    // The system is declared after the manager and so is destroyed before it; removing the
    // emitters here leaves none pointing at freed data.
    manager.RemoveAllEmitters();
    return result;
}

TEST(ParticleRenderRequestsConcurrency, TwoWorkersGiveTheOneThreadResult) {
    SceneFrame::InitArenaPool();
    // A fixed clock: the update costs, and so the list's order, are alike.
    static const uint64_t kClock[] = {1234};
    ParticleClock::SetOverride(kClock, 1);
    const Result alone = RequestAll(nullptr);
    ThreadPool pool("particles", 2);
    ASSERT_TRUE(pool.Start());
    const Result shared = RequestAll(&pool);
    pool.Shutdown();
    SceneFrame::FreeArenaPool();
    ParticleClock::SetOverride(nullptr, 0);
    EXPECT_EQ(alone.kept, shared.kept);
    EXPECT_EQ(alone.fades, shared.fades);
    EXPECT_EQ(alone.depths, shared.depths);
    uint32_t kept = 0;
    for (uint32_t k : alone.kept)
        kept += k;
    // Two runs that kept nothing would also compare equal, so some emitters must be kept.
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 100u);  // the far ones fade out
}

}  // namespace
}  // namespace Yx
