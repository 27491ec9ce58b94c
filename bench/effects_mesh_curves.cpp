// The curve work of ticking 10,000 mesh-event instances whose four curve
// groups all vary: MeshEventInstance::EvaluateGroups (four curves at once
// per group) beside four scalar AttributeCurve::EvaluateFitted calls per
// group over the same curves and ages (the cost floor: no packaged library
// evaluates this curve form).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "effects/events/mesh_event.h"

namespace Yx {
namespace {

constexpr int kInstances = 10000;

// Every curve of the event a three-key curve, different per slot.
MeshEvent& VaryingEvent() {
    static MeshEvent event;
    static bool made = false;
    if (!made) {
        made = true;
        event.lifetime = 1.5f;
        for (int g = 0; g < MeshEvent::kGroups; ++g)
            for (int c = 0; c < 4; ++c) {
                const float base = float(g * 4 + c);
                const AttributeCurve::Key keys[] = {
                    {0.0f, base, 0.0f}, {0.4f, base + 2.0f, 0.1f}, {1.0f, base - 1.0f, 0.0f}};
                event.curves[g][c].SetKeys(keys, 3);
            }
    }
    return event;
}

std::vector<float> Ages() {
    std::vector<float> ages(kInstances);
    for (int i = 0; i < kInstances; ++i)
        ages[size_t(i)] = 0.00037f * float(i);
    return ages;
}

void BM_MeshCurvesFitted4(benchmark::State& state) {
    const MeshEvent& event = VaryingEvent();
    const bool constant[MeshEvent::kGroups] = {};
    const std::vector<float> ages = Ages();
    float values[MeshEvent::kGroups][4];
    for (auto _ : state) {
        for (const float age : ages) {
            MeshEventInstance::EvaluateGroups(event, constant, age, values);
            benchmark::DoNotOptimize(values);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK(BM_MeshCurvesFitted4)->Unit(benchmark::kMicrosecond);

void BM_MeshCurvesScalar(benchmark::State& state) {
    const MeshEvent& event = VaryingEvent();
    const std::vector<float> ages = Ages();
    float values[MeshEvent::kGroups][4];
    for (auto _ : state) {
        for (const float age : ages) {
            const float u = std::fmod(age, event.lifetime) / event.lifetime;
            const float u2 = u * u;
            for (int g = 0; g < MeshEvent::kGroups; ++g)
                for (int c = 0; c < 4; ++c)
                    values[g][c] =
                        AttributeCurve::EvaluateFitted(event.curves[g][c].Fitted(), u, u2, u2 * u, u2 * u2, 1.0f);
            benchmark::DoNotOptimize(values);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK(BM_MeshCurvesScalar)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
