// 100 ropes of 16 particles, 5 solver iterations, one step each: the Verlet
// simulation with its chain kernel and with sticks, beside the collision
// library's soft-body ropes (16 nodes, the first one fixed, 5 position
// iterations, no collisions) stepped by their world.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <memory>
#include <vector>

#include "core/transform.h"
#include "physics/simulation/verlet_sim.h"

namespace {

using namespace Yx;

// Compares three ways to step the same hanging ropes: Verlet chains, Verlet sticks and Bullet soft
// bodies. MakeRopes builds the Verlet ropes with one of the two constraint kinds, and RunVerlet
// steps them one after another, while the soft-body benchmark steps its ropes together in one
// world. All three start from RopeRoot with the same spacing. Ropes are built once per run and
// never reset inside the loop, so an iteration continues the swing of the one before.
constexpr int kRopes = 100;
constexpr int kParticles = 16;
constexpr int kIterations = 5;
constexpr float kSpacing = 0.1f;
constexpr float kStep = 1.0f / 30.0f;

// Ropes laid out horizontally along +x from their roots, so that they swing.
vec3 RopeRoot(int rope) { return vec3(float(rope % 10) * 2.0f, 3.0f, float(rope / 10) * 2.0f); }

std::vector<std::unique_ptr<VerletSim>> MakeRopes(bool chains) {
    std::vector<std::unique_ptr<VerletSim>> ropes;
    for (int r = 0; r < kRopes; ++r) {
        std::vector<vec3> rest;
        for (int i = 0; i < kParticles; ++i)
            rest.push_back(RopeRoot(r) + vec3(kSpacing * float(i), 0, 0));
        auto sim = std::make_unique<VerletSim>(Transform{RopeRoot(r), quat::Identity()}, kParticles, rest.data());
        // Ties particle 0 to the root. Without it nothing would hold the rope and it would simply
        // fall.
        sim->AddRestAnchor(vec3(), 0, 1.0f);
        if (chains) {
            // Sixteen particles have 15 links, so both arrays hold 15 values. A link may shorten
            // to 0.05 but not stretch past 0.1, whereas a stick below has the single length 0.1.
            const std::vector<float> minimums(kParticles - 1, 0.5f * kSpacing);
            const std::vector<float> maximums(kParticles - 1, kSpacing);
            sim->AddChain(0, kParticles, minimums.data(), maximums.data(), 0.0f, 0.0f, 0.0f, 0.0f);
        } else {
            for (int i = 0; i + 1 < kParticles; ++i)
                sim->AddStick(i, i + 1, kSpacing, 1.0f);
        }
        sim->Params().iterations = kIterations;
        // Comes after the constraints and the iteration count are in place, so the first step
        // starts from the finished setup.
        sim->Reset();
        ropes.push_back(std::move(sim));
    }
    return ropes;
}

void RunVerlet(benchmark::State& state, bool chains) {
    auto ropes = MakeRopes(chains);
    for (auto _ : state) {
        for (auto& rope : ropes)
            rope->Step(kStep);
        benchmark::DoNotOptimize(ropes.back()->Positions()[kParticles - 1]);
    }
    // Counts ropes and not iterations, which makes the item rate comparable across the three
    // benchmarks.
    state.SetItemsProcessed(state.iterations() * kRopes);
}

void BM_VerletChainRopes(benchmark::State& state) { RunVerlet(state, true); }
void BM_VerletStickRopes(benchmark::State& state) { RunVerlet(state, false); }

void BM_SoftBodyRopes(benchmark::State& state) {
    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.8f, 0));
    btSoftBodyWorldInfo& info = world.getWorldInfo();
    info.m_gravity = btVector3(0, -9.8f, 0);
    info.m_sparsesdf.Initialize();
    std::vector<btSoftBody*> ropes;
    for (int r = 0; r < kRopes; ++r) {
        const vec3 root = RopeRoot(r);
        const btVector3 from(root.x, root.y, root.z);
        // 15 gaps of 0.1 put the last node 1.5 from the first, the same length as the Verlet
        // ropes.
        const btVector3 to = from + btVector3(kSpacing * float(kParticles - 1), 0, 0);
        // res + 2 nodes; the first one fixed.
        btSoftBody* rope = btSoftBodyHelpers::CreateRope(info, from, to, kParticles - 2, 1);
        rope->m_cfg.piterations = kIterations;
        rope->m_cfg.collisions = 0;
        world.addSoftBody(rope, 0, 0);
        ropes.push_back(rope);
    }
    for (auto _ : state) {
        // A substep limit of 0 makes Bullet take one step of exactly kStep, so an iteration is one
        // step here as well.
        world.stepSimulation(kStep, 0);
        benchmark::DoNotOptimize(ropes.back()->m_nodes[kParticles - 1].m_x);
    }
    state.SetItemsProcessed(state.iterations() * kRopes);
    // Reports the node count Bullet really made, which should be 16 from the resolution of 14.
    state.counters["nodes"] = float(ropes.back()->m_nodes.size());
    for (btSoftBody* rope : ropes) {
        world.removeSoftBody(rope);
        delete rope;
    }
}

}  // namespace

BENCHMARK(BM_VerletChainRopes);
BENCHMARK(BM_VerletStickRopes);
BENCHMARK(BM_SoftBodyRopes);
