#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "render/scene/object_cache.h"
#include "render/scene/object_cache_test_support.h"
#include "render/scene/render_residency_test_support.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

std::atomic<int> g_cachesDestroyed{0};

class CountedCache : public SceneGraph::ObjectCache {
public:
    using ObjectCache::ObjectCache;

protected:
    ~CountedCache() override { g_cachesDestroyed.fetch_add(1); }
};

class ObjectCacheConcurrency : public test::ResidencyFixture {};

// The main thread's scene graph lets its reference go while the render
// thread culls the cache for a frame that holds another: the cache lives
// until the frame drops it, and is destroyed exactly once.
TEST_F(ObjectCacheConcurrency, ReleasingOnTheMainThreadWhileTheRenderThreadCulls) {
    SceneFrame::InitArenaPool();
    const MeshSetRef set(LoadedMeshSet(2));
    set.Get()->boundingBox = Box3(vec3{-1, -1, -1}, vec3{1, 1, 1});
    set.Get()->boundingSphere = Sphere{vec3{0, 0, 0}, 1.0f};
    test::PlacementTable table;
    for (int i = 0; i < 40; ++i) {
        ObjectMeshPlacement p{};
        p.position[0] = float(i % 8) - 4.0f;
        p.position[2] = 5.0f + float(i);
        p.orientation[3] = 1.0f;
        p.scale = 1.0f;
        p.flags = 1;
        p.meshSet = set.Value();
        table.meshes[i % 3].push_back(p);
    }
    test::PlacementReaderScope readers(table.Arrays());
    const RsRefBase data(LoadedTexture());
    SceneCamera camera;
    camera.SetPerspective(60.0f, 640, 480, 1.0f, 1000.0f);

    constexpr int kRounds = 20;
    g_cachesDestroyed = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto* cache = new CountedCache({round, 0}, {0, 0, 0}, data);
        ASSERT_TRUE(cache->Build());
        auto frame = std::make_unique<SceneFrame>();
        frame->viewB.SetFromCamera(camera);
        cache->AddRef();
        frame->AttachSceneTask(cache);
        std::atomic<bool> culling{false};
        std::thread render([&] {
            for (int n = 0; n < 8; ++n) {
                frame->Prepare(nullptr);
                culling.store(true);
                // The next frame's reference, taken while this one holds.
                const bool again = n + 1 < 8;
                if (again)
                    cache->AddRef();
                frame->ReleaseSceneTasks();
                if (again)
                    frame->AttachSceneTask(cache);
            }
        });
        while (!culling.load())
            std::this_thread::yield();
        cache->Release();  // the scene graph's
        render.join();
        frame.reset();
        EXPECT_EQ(g_cachesDestroyed.load(), round + 1);
    }
    SceneFrame::FreeArenaPool();
}

}  // namespace
}  // namespace Yx
