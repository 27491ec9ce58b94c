// The frame hand-off between the main thread and the render thread, and the
// lending of the device. A main thread that works 10 ms per frame hands a
// frame to a render thread slowed by 0, 5 or 20 ms per frame, with and
// without frame replacement: frames dropped and the main thread's wait per
// frame. Beside it the peer: the same hand-off through a bare one-slot
// mailbox (std::mutex and std::condition_variable) and a consumer thread.
// Then the lending latency (request to grant) with one and two borrowers
// asking at once while the render thread idles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "render/device/graphics_manager.h"
#include "render/scene/scene_graph.h"

namespace Yx {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMainWork = std::chrono::milliseconds(10);
// The application's budget: the 33 ms tick less the frame's work less 1.
constexpr int32_t kWaitTries = 22;
const int64_t kFrames = bench::SmokeOr<int64_t>(40, 2);

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A graphics manager without a device: the hand-off and the lending need
// none.
struct HeadlessManager {
    HeadlessManager() {
        int32_t width = 64;
        int32_t height = 64;
        GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr);
    }
    ~HeadlessManager() { GraphicsManager::Destroy(); }
};

// The render thread takes each frame and draws it for drawMs.
struct SlowDraw {
    int64_t drawMs = 0;
    std::atomic<int64_t> drawn{0};

    static void Observe(const SceneFrame&, bool, void* context) {
        auto* draw = static_cast<SlowDraw*>(context);
        std::this_thread::sleep_for(std::chrono::milliseconds(draw->drawMs));
        draw->drawn.fetch_add(1);
    }
};

void BM_FrameHandOff(benchmark::State& state) {
    HeadlessManager manager;
    SceneGraph scene{RenderSettings()};
    SlowDraw draw;
    draw.drawMs = state.range(0);
    scene.Options().frameReplacement = uint8_t(state.range(1));
    scene.SetFrameDrawnObserver(&SlowDraw::Observe, &draw);
    scene.StartRenderThread();
    const SceneCamera camera;
    double waitMs = 0.0;
    for (auto _ : state) {
        std::this_thread::sleep_for(kMainWork);
        const Clock::time_point start = Clock::now();
        const bool taken = scene.WaitForFrameConsumed(kWaitTries);
        waitMs += MsSince(start);
        if (!taken)
            continue;
        scene.BeginFrame();
        scene.BuildFrame(&camera);
        scene.SubmitFrame();
    }
    // The last frame drawn: every frame not drawn was given up or replaced.
    while (!scene.PreviousFrameTaken())
        std::this_thread::yield();
    scene.StopRenderThread();
    const double frames = double(state.iterations());
    state.counters["dropped_per_frame"] = (frames - double(draw.drawn.load())) / frames;
    state.counters["wait_ms_per_frame"] = waitMs / frames;
}
BENCHMARK(BM_FrameHandOff)
    ->ArgNames({"draw_ms", "replace"})
    ->ArgsProduct({{0, 5, 20}, {0, 1}})
    ->Iterations(kFrames)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: one slot, a consumer that takes and "draws" for drawMs.
class Mailbox {
public:
    explicit Mailbox(int64_t drawMs) : m_drawMs(drawMs), m_consumer([this] { Consume(); }) {}
    ~Mailbox() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_consumer.join();
    }
    // Waits up to tries milliseconds for the slot to empty; false when it
    // did not.
    bool WaitEmpty(int32_t tries) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(tries), [this] { return !m_full; });
    }
    void Put() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_full = true;
        }
        m_changed.notify_all();
    }

private:
    void Consume() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_full || m_quit; });
            if (m_quit)
                return;
            m_full = false;
            m_changed.notify_all();
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(m_drawMs));
            lock.lock();
        }
    }

    int64_t m_drawMs;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_full = false;
    bool m_quit = false;
    std::thread m_consumer;
};

void BM_PeerMailboxHandOff(benchmark::State& state) {
    Mailbox mailbox(state.range(0));
    int64_t dropped = 0;
    double waitMs = 0.0;
    for (auto _ : state) {
        std::this_thread::sleep_for(kMainWork);
        const Clock::time_point start = Clock::now();
        const bool taken = mailbox.WaitEmpty(kWaitTries);
        waitMs += MsSince(start);
        if (!taken) {
            ++dropped;
            continue;
        }
        mailbox.Put();
    }
    state.counters["dropped_per_frame"] = double(dropped) / double(state.iterations());
    state.counters["wait_ms_per_frame"] = waitMs / double(state.iterations());
}
BENCHMARK(BM_PeerMailboxHandOff)
    ->ArgName("draw_ms")
    ->Arg(0)
    ->Arg(5)
    ->Arg(20)
    ->Iterations(kFrames)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Borrowers ask at once while the render thread idles; each measures from
// its request to its grant.
void BM_LendingLatency(benchmark::State& state) {
    HeadlessManager manager;
    SceneGraph scene{RenderSettings()};
    scene.StartRenderThread();
    const int64_t borrowers = state.range(0);
    double totalMs = 0.0;
    double worstMs = 0.0;
    for (auto _ : state) {
        std::vector<double> latency(size_t(borrowers), 0.0);
        std::atomic<int64_t> ready{0};
        std::vector<std::thread> threads;
        for (int64_t i = 0; i < borrowers; ++i)
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                while (ready.load() < borrowers)
                    std::this_thread::yield();
                const Clock::time_point start = Clock::now();
                scene.AcquireDevice();
                latency[size_t(i)] = MsSince(start);
                scene.ReleaseDevice();
            });
        for (std::thread& thread : threads)
            thread.join();
        for (double ms : latency) {
            totalMs += ms;
            worstMs = std::max(worstMs, ms);
        }
        // The render thread back in its idle wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    scene.StopRenderThread();
    state.counters["grant_ms"] = totalMs / double(state.iterations() * borrowers);
    state.counters["worst_grant_ms"] = worstMs;
}
BENCHMARK(BM_LendingLatency)
    ->ArgName("borrowers")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(bench::SmokeOr<benchmark::IterationCount>(50, 2))
    ->UseRealTime();

}  // namespace
}  // namespace Yx
