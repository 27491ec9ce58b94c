/*
 * Races reference counting against sweeping on shared textures and mesh sets. The workers make
 * just the counting calls, while Sweep, Update and AdvanceFrame all come from one thread. The
 * resources are loaded before the threads start, and the final counts are read after all of them
 * are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "render/scene/render_residency.h"
#include "render/scene/render_residency_test_support.h"

namespace Yx {
namespace {

class RenderResidencyConcurrency : public test::ResidencyFixture {};

// Four threads add and release texture and level references (each a
// balanced sequence over shared records) while a fifth sweeps and updates as
// the render thread does; every count ends at zero and every queued release
// is swept.
TEST_F(RenderResidencyConcurrency, ReferencesFromFourThreadsWhileTheRenderSideSweeps) {
    std::vector<uint32_t> textures;
    for (int i = 0; i < 16; ++i)
        textures.push_back(LoadedTexture());
    std::vector<uint32_t> meshSets;
    // Gives the four sets 2, 3, 4 and 2 levels.
    for (int i = 0; i < 4; ++i)
        meshSets.push_back(LoadedMeshSet(uint8_t(2 + i % 3)));

    // Starts at 4 before any thread exists, so the render loop cannot see 0 and leave before the
    // workers have begun.
    std::atomic<int> running{4};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // The offset by t lets workers meet the same texture in different rounds: worker 0
                // reaches texture 3 in round 3, where worker 3 began.
                const uint32_t texture = textures[size_t(round + t) % textures.size()];
                const uint32_t meshSet = meshSets[size_t(round * 3 + t) % meshSets.size()];
                RenderResidency::AddRefs(1, &texture);
                RenderResidency::AddLODRefs(RenderResidency::kAllLevels, meshSet);
                RenderResidency::AddRefs(1, &texture);
                RenderResidency::ReleaseRefs(&texture, 1);
                RenderResidency::ReleaseLODRefs(RenderResidency::kAllLevels, meshSet);
                RenderResidency::ReleaseRefs(&texture, 1);
            }
            running.fetch_sub(1);
        });
    }
    std::thread render([&] {
        while (running.load() > 0) {
            RenderResidency::Sweep();
            RenderResidency::Update();
            RenderResidency::AdvanceFrame();
        }
    });
    for (std::thread& worker : workers)
        worker.join();
    render.join();
    // A worker may queue its last release after the loop's final sweep, so one more is needed
    // before the queue can be expected empty.
    RenderResidency::Sweep();

    EXPECT_TRUE(RenderResidency::QueuedEntries().IsEmpty());
    EXPECT_EQ(RenderResidency::TrackedMeshSetCount(), 0u);
    for (uint32_t texture : textures) {
        EXPECT_EQ(RenderCount(texture), 0u);
        EXPECT_EQ(manager->RefCount(RsRefRow(texture)), 1u);  // the owner's
    }
    for (uint32_t handle : meshSets) {
        const MeshSet* set = MeshSetRef(handle).Get();
        // The flag bit shares the word with the count and is masked off before the comparison.
        for (uint32_t j = 0; j < set->levelCount; ++j)
            EXPECT_EQ((set->levels[j].renderCount & ~kRenderCountHoldsRow), 0u);
        EXPECT_EQ(RenderResidency::LODRefCount(handle), 0);
    }
}

}  // namespace
}  // namespace Yx
