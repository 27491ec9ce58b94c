// One character solve among 10 planes: a floor, a slope, walls and a
// moving platform, some touched and some ahead, with friction.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/physkit/pk_simplex_solver.h"

namespace {

using namespace Yx;

// Solves the same movement again and again: velocity (2, -3, 1.5) over 1/30 second against ten
// planes. TenPlanes builds the constraints once, before the timing; the first four planes lie at
// distance 0 and plane i after them at 0.05 * i, from 0.2 to 0.45. The input stays the same
// between solves, while the output is made new and pointed again at the one interactions array,
// which has an entry per plane.
std::vector<PkSurfaceConstraint> TenPlanes() {
    std::vector<PkSurfaceConstraint> planes;
    const vec3 normals[10] = {vec3(0, 1, 0),  vec3(-0.5f, 0.866f, 0), vec3(1, 0, 0),       vec3(0, 0, 1),
                              vec3(-1, 0, 0), vec3(0, 0, -1),         vec3(0.6f, 0.8f, 0), vec3(0, 0.8f, 0.6f),
                              vec3(0, -1, 0), vec3(0.707f, 0, 0.707f)};
    for (int i = 0; i < 10; ++i) {
        vec3 n = normals[i];
        n.Normalize();
        PkSurfaceConstraint c;
        c.plane = vec4(n.x, n.y, n.z, i < 4 ? 0.0f : 0.05f * float(i));
        c.velocity = i == 6 ? vec3(0, 0.5f, 0) : vec3();
        c.staticFriction = 0.4f;
        c.dynamicFriction = 0.2f;
        c.priority = i == 1 ? 4 : 2;
        planes.push_back(c);
    }
    return planes;
}

void BM_SimplexSolveTenPlanes(benchmark::State& state) {
    const std::vector<PkSurfaceConstraint> planes = TenPlanes();
    PkSurfaceInteraction interactions[10];
    PkSimplexInput in;
    in.velocity = vec3(2.0f, -3.0f, 1.5f);
    in.deltaTime = 1.0f / 30.0f;
    in.minDeltaTime = 0.001f;
    in.constraints = planes.data();
    in.constraintCount = 10;
    for (auto _ : state) {
        PkSimplexOutput out;
        out.planeInteractions = interactions;
        PkSimplexSolve(in, out);
        benchmark::DoNotOptimize(out.position);
    }
}
BENCHMARK(BM_SimplexSolveTenPlanes);

}  // namespace
