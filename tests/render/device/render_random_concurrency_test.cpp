/*
 * Runs two threads that draw from the renderer's generator while a third draws from the
 * simulation's, then compares both with copies taken beforehand. Each thread writes only its own
 * results, and the main thread reads them after the joins, so the results need no lock.
 */
#include "render/device/render_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/random_generator.h"

namespace Yx {
namespace {

TEST(RenderRandomConcurrency, TwoDrawingThreadsShareTheSequenceAndLeaveTheSimulationAlone) {
    constexpr int kDraws = 4000;
    RandomGenerator renderBefore(1);
    {
        RenderRandomLock lock;
        renderBefore = lock.Generator();
    }
    RandomGenerator simulationExpected = SimRandom();
    std::vector<uint32_t> drawn[2];
    bool simulationMatches = true;
    std::thread render0([&] {
        for (int i = 0; i < kDraws; ++i)
            drawn[0].push_back(RenderRandomDraw());
    });
    std::thread render1([&] {
        for (int i = 0; i < kDraws; ++i) {
            // Alternates between the two ways of drawing, since both must advance one shared
            // sequence.
            if (i % 2 == 0) {
                drawn[1].push_back(RenderRandomDraw());
            } else {
                RenderRandomLock lock;
                drawn[1].push_back(lock.Generator().Next());
            }
        }
    });
    std::thread simulation([&] {
        for (int i = 0; i < kDraws; ++i)
            simulationMatches = simulationMatches && SimRandom().Next() == simulationExpected.Next();
    });
    render0.join();
    render1.join();
    simulation.join();
    EXPECT_TRUE(simulationMatches);

    // Every value of the renderer's sequence was drawn once, by one thread.
    std::vector<uint32_t> all = drawn[0];
    all.insert(all.end(), drawn[1].begin(), drawn[1].end());
    std::vector<uint32_t> expected;
    for (int i = 0; i < 2 * kDraws; ++i)
        expected.push_back(renderBefore.Next());
    // How the threads interleave is not fixed, so only the sorted values can be compared; a lost
    // or doubled draw would still differ.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
    RenderRandomLock lock;
    EXPECT_EQ(lock.Generator().Peek(), renderBefore.Peek());
}

}  // namespace
}  // namespace Yx
