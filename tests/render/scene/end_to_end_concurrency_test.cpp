#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/random_generator.h"
#include "object/entity/entity_world.h"
#include "render/device/device_ownership.h"
#include "render/scene/end_to_end_scene.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

// The simulation's share of the loop: every Game tick hands a few tasks to
// the world's "Sim" workers, each folding a chain of numbers from the tick
// count, and collects them on the main thread in add order.
constexpr uint32_t kSimTasks = 4;

uint32_t Chain(uint32_t seed) {
    uint32_t x = seed * 2654435761u + 1u;
    for (int i = 0; i < 2000; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
    }
    return x;
}

struct ChainTask : TaskDispatcher::ThreadTask {
    uint32_t seed = 0;
    uint32_t value = 0;
    uint32_t* sum = nullptr;
    void Execute() override { value = Chain(seed); }
    void Complete(TaskDispatcher*) override { *sum = *sum * 31u + value; }
};

struct SimLoop {
    static inline SimWorld* world = nullptr;
    static inline ChainTask tasks[kSimTasks];
    static inline uint32_t sum = 0;

    // The Game world's end-of-step hook, on the main thread.
    static void TickStep(float) {
        for (uint32_t i = 0; i < kSimTasks; ++i) {
            tasks[i].seed = world->ElapsedTicks() * kSimTasks + i;
            tasks[i].sum = &sum;
        }
        world->PassDispatcher().AddTasks(kSimTasks, tasks);
        world->PassDispatcher().Wait(true);
    }
    // What the ticks must give, computed alone.
    static uint32_t Expected(uint32_t ticks) {
        uint32_t expected = 0;
        for (uint32_t tick = 1; tick <= ticks; ++tick)
            for (uint32_t i = 0; i < kSimTasks; ++i)
                expected = expected * 31u + Chain(tick * kSimTasks + i);
        return expected;
    }
};

// The whole loop at once: the main thread ticking a Game world (whose tasks
// run on its "Sim" workers), submitting and building frames; the render
// thread drawing them on the validating device with its two workers; and a
// second thread borrowing the device between frames. No call reaches the
// device from a thread that does not own it at that moment, the simulation
// gets the same result as alone, and no frame draws from the lock-step
// generator.
TEST(EndToEndSceneConcurrency, FramesDrawBesideATickingSimulationAndADeviceBorrower) {
    test::EndToEndOptions options;
    options.pointLights = 8;
    options.sprites = 4;
    test::EndToEndScene scene(options);

    SessionHooks session{};
    session.isGameSessionActive = [] { return true; };
    session.tickStep = &SimLoop::TickStep;
    const SessionHooks previousSession = SetSessionHooks(session);
    SimWorld world(WORLD_Game);
    world.Init();
    EXPECT_GT(world.Pool().WorkerCount(), 0);
    SimLoop::world = &world;
    SimLoop::sum = 0;
    const uint32_t simulation = SimRandom().Peek();

    ASSERT_TRUE(scene.Start());
    std::atomic<bool> done{false};
    std::atomic<uint32_t> borrows{0};
    std::thread borrower([&] {
        while (!done.load()) {
            scene.Graph().AcquireDevice();
            EXPECT_TRUE(GraphicsDeviceOwnership().IsUsableByCurrentThread());
            scene.device->BeginFrame();
            scene.device->EndFrame();
            scene.Graph().ReleaseDevice();
            borrows.fetch_add(1);
            std::this_thread::yield();
        }
    });
    constexpr uint32_t kFrames = 20;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        world.Tick();
        scene.SubmitOne();
    }
    scene.WaitForDrawn(kFrames);
    while (borrows.load() < 3)
        std::this_thread::yield();
    done.store(true);
    borrower.join();
    scene.Stop();

    EXPECT_EQ(scene.Drawn(), kFrames);
    EXPECT_EQ(world.ElapsedTicks(), kFrames);
    EXPECT_EQ(SimLoop::sum, SimLoop::Expected(kFrames));
    EXPECT_EQ(SimRandom().Peek(), simulation);
    EXPECT_EQ(scene.device.device->TotalCounters().Rule(gfx::RuleId::kWrongThread), 0u);
    EXPECT_EQ(scene.device.device->TotalCounters().Errors(), 0u);
    world.Shutdown();
    SimLoop::world = nullptr;
    SetSessionHooks(previousSession);
}

}  // namespace
}  // namespace Yx
