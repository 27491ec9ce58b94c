// Math kernels beside their libm / standard-library counterparts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench_smoke.h"
#include "core/euler.h"
#include "core/matrix44.h"
#include "core/quat.h"
#include "core/random_generator.h"

namespace Yx {
namespace {

// Times point transforms, slerp, trigonometry and random numbers, with inputs made before the
// timed loops from fixed seeds or a formula, so paired rows work on the same data. The geometry
// rows process kCount elements, the trigonometry rows share RunUnary, and the generator rows only
// sum what they draw. Each row reports its rate per element, so rows with different batch sizes
// can still be compared.
const int kCount = Yx::bench::SmokeOr(1 << 20, 1 << 10);

// The seed is fixed, so the matrix and quaternion rows get identical points. Braces evaluate left
// to right, which fixes the draw order of x, y and z.
std::vector<vec3> MakePoints() {
    RandomGenerator rng(7);
    std::vector<vec3> points(kCount);
    for (vec3& p : points)
        p = {rng.FloatInRange(-100, 100), rng.FloatInRange(-100, 100), rng.FloatInRange(-100, 100)};
    return points;
}

// Callers pass different seeds for the two ends of a slerp; equal seeds would give equal rotations
// and time only the near-parallel branch.
std::vector<quat> MakeRotations(uint32_t seed) {
    RandomGenerator rng(seed);
    std::vector<quat> rotations(kCount);
    for (quat& q : rotations) {
        q = quat::FromEuler(Euler(rng.FloatInRange(-90, 90), rng.FloatInRange(-180, 180), rng.FloatInRange(-180, 180)));
    }
    return rotations;
}

void BM_TransformPointsMatrix44(benchmark::State& state) {
    const std::vector<vec3> points = MakePoints();
    std::vector<vec3> out(kCount);
    Matrix44 m = Matrix44::FromEuler({10, 20, 30});
    m.SetTranslation({1, 2, 3});
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = m.TransformPoint(points[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_TransformPointsMatrix44);

void BM_RotatePointsQuat(benchmark::State& state) {
    const std::vector<vec3> points = MakePoints();
    std::vector<vec3> out(kCount);
    const quat q = quat::FromEuler({10, 20, 30});
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = quat::Rotate(points[i], q);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_RotatePointsQuat);

// The same slerp with libm's acos and sin: the cost of deterministic trig.
quat SlerpLibm(const quat& a, const quat& b, float t) {
    quat to = b;
    float d = quat::Dot(a, b);
    // q and -q are the same rotation, so a negative dot product means the other sign of b is
    // nearer: -0.8 becomes 0.8 with b negated, and the blend takes the shorter arc.
    if (d < 0.0f) {
        d = -d;
        to = -b;
    }
    quat out;
    // Near-parallel inputs make sin(theta) approach 0 and inv blow up, so from 0.999 (about 0.045
    // radians) a linear blend takes over. This also keeps a dot product rounded above 1 away from
    // acos, which would return NaN.
    if (d < 0.999f) {
        const float theta = std::acos(d);
        const float inv = 1.0f / std::sin(theta);
        // With d = 0.5 and t = 0.3, theta is 1.047 and the weights are about 0.773 for a and 0.357
        // for to.
        out = a * (std::sin((1.0f - t) * theta) * inv) + to * (std::sin(t * theta) * inv);
    } else {
        out = a + (to - a) * t;
    }
    // The linear blend cuts across the arc and comes out shorter than unit length.
    out.Normalize();
    return out;
}

// The function is a template argument, known at compile time, so the compiler may inline it where
// its body is visible.
template <quat (*Slerp)(const quat&, const quat&, float)>
void BM_Slerp(benchmark::State& state) {
    const std::vector<quat> a = MakeRotations(1), b = MakeRotations(2);
    std::vector<quat> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = Slerp(a[i], b[i], 0.3f);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Slerp<quat::Slerp>)->Name("BM_SlerpYx");
BENCHMARK(BM_Slerp<SlerpLibm>)->Name("BM_SlerpLibm");

template <class F>
void RunUnary(benchmark::State& state, F f) {
    // The inputs run evenly from -6.144 to 6.141, just short of a full turn either way.
    std::vector<float> in(4096), out(4096);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float(i) - 2048.0f) * 0.003f;
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = f(in[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}

void BM_SinYx(benchmark::State& state) {
    RunUnary(state, [](float x) { return Sin(x); });
}
void BM_SinLibm(benchmark::State& state) {
    RunUnary(state, [](float x) { return std::sin(x); });
}
void BM_Atan2Yx(benchmark::State& state) {
    RunUnary(state, [](float x) { return Atan2(x, 0.7f); });
}
void BM_Atan2Libm(benchmark::State& state) {
    RunUnary(state, [](float x) { return std::atan2(x, 0.7f); });
}
// Scaling by 0.15 brings the inputs within about ±0.922, inside the domain of acos; the libm row
// does the same multiplication.
void BM_AcosYx(benchmark::State& state) {
    RunUnary(state, [](float x) { return Acos(x * 0.15f); });
}
void BM_AcosLibm(benchmark::State& state) {
    RunUnary(state, [](float x) { return std::acos(x * 0.15f); });
}
BENCHMARK(BM_SinYx);
BENCHMARK(BM_SinLibm);
BENCHMARK(BM_Atan2Yx);
BENCHMARK(BM_Atan2Libm);
BENCHMARK(BM_AcosYx);
BENCHMARK(BM_AcosLibm);

void BM_RandomGeneratorNext(benchmark::State& state) {
    RandomGenerator rng;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 4096; ++i)
            sum += rng.Next();
    }
    // The sum carries over all iterations, so keeping it once after the loop is enough; unsigned
    // overflow simply wraps.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_RandomGeneratorNext);

void BM_StdMt19937(benchmark::State& state) {
    std::mt19937 rng(1);
    uint32_t sum = 0;
    for (auto _ : state) {
        // The engine regenerates its 624-word state in one go, so a batch of 4096 draws spreads
        // that cost over several refills.
        for (int i = 0; i < 4096; ++i)
            sum += rng();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_StdMt19937);

}  // namespace
}  // namespace Yx
