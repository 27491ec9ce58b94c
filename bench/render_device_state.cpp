// The state cache's commit over a recorded sequence of 10,000 draws with
// realistic state changes, on the validating device (no backend), beside a
// peer that sends all 26 cached states every draw. Each reports the device
// calls per draw, from the device's own counters.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/gfx/validating_device.h"
#include "render/device/device_state_cache.h"
#include "support/fixtures/render_state_sequence.h"

namespace {

using namespace Yx;

// Length of the recorded sequence. One pass over it is one iteration, and the per-draw figures
// divide by it.
constexpr uint32_t kDraws = 10000;

// Each benchmark that counts calls makes its own device, so its counters are not mixed with
// another's. The back buffer is tiny because nothing is drawn to it.
std::unique_ptr<gfx::ValidatingDevice> MakeDevice() {
    gfx::PresentParams params;
    params.backBufferWidth = 16;
    params.backBufferHeight = 16;
    params.windowed = true;
    return gfx::CreateValidatingDevice(gfx::AdapterDescription(), nullptr, params);
}

// The device states of the cached words, in block order.
constexpr uint32_t kSentWords[kCachedRenderStateCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                          13, 14, 15, 16, 17, 18, 19, 20, 26, 30, 31, 32, 33};
// Entry i is the device state fed from word kSentWords[i], so the two arrays must change together.
// They run in step up to entry 20; entry 21, kTwoSidedStencilMode, takes word 26 and entry 22,
// kCcwStencilFunc, takes word 30.
constexpr gfx::RenderState kWordStates[kCachedRenderStateCount] = {
    gfx::RenderState::kFillMode,         gfx::RenderState::kCullMode,         gfx::RenderState::kAlphaTestEnable,
    gfx::RenderState::kAlphaBlendEnable, gfx::RenderState::kAlphaFunc,        gfx::RenderState::kAlphaRef,
    gfx::RenderState::kSrcBlend,         gfx::RenderState::kDestBlend,        gfx::RenderState::kBlendOp,
    gfx::RenderState::kColourWriteEnable, gfx::RenderState::kZEnable,         gfx::RenderState::kZWriteEnable,
    gfx::RenderState::kZFunc,            gfx::RenderState::kStencilEnable,    gfx::RenderState::kStencilRef,
    gfx::RenderState::kStencilMask,      gfx::RenderState::kStencilWriteMask, gfx::RenderState::kStencilFunc,
    gfx::RenderState::kStencilPass,      gfx::RenderState::kStencilFail,      gfx::RenderState::kStencilZFail,
    gfx::RenderState::kTwoSidedStencilMode, gfx::RenderState::kCcwStencilFunc, gfx::RenderState::kCcwStencilPass,
    gfx::RenderState::kCcwStencilFail,   gfx::RenderState::kCcwStencilZFail};

void BM_CacheCommit(benchmark::State& state) {
    const auto sequence = test::RenderStateSequence(kDraws);
    auto device = MakeDevice();
    DeviceStateCache cache(device.get(), nullptr);
    // Read after the cache is constructed, so calls made while setting it up are not charged to
    // the draws. No frame is ended in the loop, so the current frame's counters keep adding up
    // over all rounds.
    const uint64_t calls = device->CurrentFrameCounters().calls;
    uint64_t rounds = 0;
    for (auto _ : state) {
        for (const RenderStateBlock& block : sequence) {
            // The whole block is copied in before each commit, and that copy is part of the
            // measured time. From the second round on, the first block is committed over the state
            // left by the last one.
            cache.Wanted() = block;
            cache.Commit();
        }
        ++rounds;
    }
    // One item is one draw, so the reported rate is draws per second.
    state.SetItemsProcessed(int64_t(rounds * kDraws));
    state.counters["calls_per_draw"] =
        double(device->CurrentFrameCounters().calls - calls) / double(rounds * kDraws);
}
BENCHMARK(BM_CacheCommit)->Unit(benchmark::kMicrosecond);

// Compares nothing with the previous draw: each round makes 10,000 x 26 = 260,000 SetRenderState
// calls. This is the baseline for the cache's calls_per_draw.
void BM_PeerSendAll(benchmark::State& state) {
    const auto sequence = test::RenderStateSequence(kDraws);
    auto device = MakeDevice();
    const uint64_t calls = device->CurrentFrameCounters().calls;
    uint64_t rounds = 0;
    for (auto _ : state) {
        for (const RenderStateBlock& block : sequence)
            for (uint32_t i = 0; i < kCachedRenderStateCount; ++i)
                device->SetRenderState(kWordStates[i], block.words[kSentWords[i]]);
        ++rounds;
    }
    state.SetItemsProcessed(int64_t(rounds * kDraws));
    state.counters["calls_per_draw"] =
        double(device->CurrentFrameCounters().calls - calls) / double(rounds * kDraws);
}
BENCHMARK(BM_PeerSendAll)->Unit(benchmark::kMicrosecond);

// The cache's own work, with no device behind it.
void BM_CacheCommitNoDevice(benchmark::State& state) {
    const auto sequence = test::RenderStateSequence(kDraws);
    // With a null device there are no calls to count, so this benchmark reports time alone. Set
    // against BM_CacheCommit, it shows how much of that time goes to the device.
    DeviceStateCache cache(nullptr, nullptr);
    for (auto _ : state) {
        for (const RenderStateBlock& block : sequence) {
            cache.Wanted() = block;
            cache.Commit();
        }
        // Makes the compiler treat memory as observed after each round, so that the cache's writes
        // are not optimised away.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_CacheCommitNoDevice)->Unit(benchmark::kMicrosecond);

}  // namespace
