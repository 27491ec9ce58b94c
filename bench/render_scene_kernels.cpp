// The renderer's list sort beside std::stable_sort on the same keys, and the
// occluder containment test over a frame's worth of boxes.
//
// Targets: 10,000 snapshot pointers sorted in under 1 ms and within twice
// std::stable_sort; 10,000 boxes against 12 nine-plane volumes in under
// 2 ms. Each sort iteration first copies the unsorted list back (the same
// copy for both sorts).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "render/scene/frustum_kernels.h"
#include "render/scene/snapshot_sort.h"

namespace Yx {
namespace {

struct Snapshot {
    int64_t sortKey;
    char body[56];  // a snapshot is larger than its key
};

struct SortCase {
    std::vector<Snapshot> snapshots;
    std::vector<Snapshot*> unsorted;
    std::vector<Snapshot*> work;
    std::vector<Snapshot*> scratch;

    explicit SortCase(size_t count) : snapshots(count), work(count), scratch(count) {
        std::mt19937_64 rng(42);
        for (Snapshot& s : snapshots) {
            // Depth keys: a few hundred world units in 1/16384 steps, with repeats.
            s.sortKey = int64_t(rng() % (400u * 16384u)) & ~int64_t(255);
            unsorted.push_back(&s);
        }
        std::shuffle(unsorted.begin(), unsorted.end(), rng);
    }
    void Reset() { std::memcpy(work.data(), unsorted.data(), unsorted.size() * sizeof(Snapshot*)); }
};

void BM_SortSnapshotsByKey(benchmark::State& state) {
    SortCase c(size_t(state.range(0)));
    for (auto _ : state) {
        c.Reset();
        SortSnapshotsByKey(c.work.data(), uint32_t(c.work.size()), c.scratch.data());
        benchmark::DoNotOptimize(c.work.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortSnapshotsByKey)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_StdStableSort(benchmark::State& state) {
    SortCase c(size_t(state.range(0)));
    for (auto _ : state) {
        c.Reset();
        std::stable_sort(c.work.begin(), c.work.end(),
                         [](const Snapshot* a, const Snapshot* b) { return a->sortKey < b->sortKey; });
        benchmark::DoNotOptimize(c.work.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdStableSort)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_SortRecordsByKey(benchmark::State& state) {
    SortCase c(size_t(state.range(0)));
    for (auto _ : state) {
        c.Reset();
        SortRecordsByKey(c.work.data(), uint32_t(c.work.size()));
        benchmark::DoNotOptimize(c.work.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortRecordsByKey)->Arg(200)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Twelve occluders (boxes seen from the eye at the origin) and 10,000 boxes
// scattered behind and around them, about a tenth of them hidden.
struct OcclusionCase {
    std::vector<OccluderVolume> volumes;
    std::vector<Box3> boxes;

    OcclusionCase() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        const vec3 eye(0, 2, 0);
        for (int i = 0; i < 12; ++i) {
            OrientedBox3 box;
            box.matrix = Matrix44::RotationY(float(i) * 30.0f);
            box.matrix.SetTranslation(vec3(unit(rng) * 40.0f, 3.0f, -20.0f - float(i) * 5.0f));
            box.halfExtents = vec3(6.0f, 3.0f, 1.0f);
            Array<OccluderEdge> inner, silhouette;
            Array<Plane> planes;
            BuildBoxOccluderPlanes(inner, box, eye, planes, silhouette);
            OccluderVolume v;
            for (uint32_t p = 0; p < OccluderVolume::kPlaneCount; ++p)
                v.planes[p] = p < planes.Count() ? planes[p] : OccluderVolume::kOpenPlane;
            volumes.push_back(v);
        }
        for (int i = 0; i < 10000; ++i) {
            const vec3 centre(unit(rng) * 60.0f, unit(rng) * 4.0f + 2.0f, -30.0f + unit(rng) * 40.0f - 40.0f);
            const vec3 half(0.5f + std::fabs(unit(rng)), 0.5f + std::fabs(unit(rng)), 0.5f + std::fabs(unit(rng)));
            boxes.push_back(Box3(centre - half, centre + half));
        }
    }
};

void BM_OccluderContainsBoxScalar(benchmark::State& state) {
    static const OcclusionCase c;
    uint32_t hidden = 0;
    for (auto _ : state) {
        hidden = 0;
        for (const Box3& box : c.boxes) {
            uint32_t inside = 0;
            for (const OccluderVolume& v : c.volumes) {
                OccluderVolume::Mask mask;
                OccluderVolume::ContainsBox(box, v, &mask);
                inside |= mask.lanes[0];
            }
            hidden += inside & 1u;
        }
        benchmark::DoNotOptimize(hidden);
    }
    state.counters["hidden"] = double(hidden);
    state.SetItemsProcessed(state.iterations() * int64_t(c.boxes.size() * c.volumes.size()));
}
BENCHMARK(BM_OccluderContainsBoxScalar)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
