// The per-tick flush and pull of physics components over pretend bodies
// (the kit's own work left out): 2,000 components, each with a queued
// velocity, an impulse and a move per tick, in time per component.
#include <benchmark/benchmark.h>

#include <vector>

#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"
#include "sim/sim_world.h"

namespace Yx {

// Stands in for a kit body with two fields: pushes write the position and velocity, and
// PullBodyState hands them back to the base with no rotation or spin. What is left to measure is
// the base class's own queueing, flushing and pulling.
class BenchBody : public CoPhysics {
    YX_RTTI_DECLARE(BenchBody)
public:
    void SetMass(float) override {}
    float GetMass() const override { return 1.0f; }
    bool AddToWorld(KitPhysicsWorld*, void*, uint32_t) override { return false; }
    void RemoveFromWorld(void*) override {}
    void PullBodyState() override { StorePulledState(position, quat(), velocity, vec3()); }
    void PushTransform(uint32_t, const vec3& p, const quat&) override { position = p; }
    void PushVelocity(const vec3& v) override { velocity = v; }
    void PushAngularVelocity(const vec3&) override {}
    // An impulse divided by the mass is the change of velocity; the mass is 1, so it is added as
    // it is.
    void PushLinearImpulse(const vec3& j) override { velocity = velocity + j; }
    void PushAngularImpulse(const vec3&) override {}
    void PushCollisionFilter() override {}
    void GetLocalAabb(Box3& out) const override { out = Box3(vec3(-1, 0, -1), vec3(1, 2, 1)); }
    // True although AddToWorld makes nothing: the two fields below are the body.
    bool HasBody() const override { return true; }

    vec3 position;
    vec3 velocity;
};
YX_RTTI_DEFINE(BenchBody, CoPhysics)

namespace {

void FlushAndPull(benchmark::State& state) {
    const int count = 2000;
    SimWorld world(WORLD_LocalGame);
    Domain domain(Name::Intern("BenchDomain"));
    std::vector<BenchBody*> bodies;
    for (int i = 0; i < count; ++i) {
        Entity* entity = Entity::Create(Name::Intern("Body"), &world, &domain);
        auto* body = new BenchBody;
        entity->AddComponent(body);
        bodies.push_back(body);
    }
    float t = 0.0f;
    for (auto _ : state) {
        // Grows each iteration, so the velocity and position queued differ from those of the tick
        // before.
        t += 1.0f;
        for (BenchBody* body : bodies) {
            body->SetVelocity(vec3(t, 0, 0));
            body->AddLinearImpulse(vec3(0, 1, 0));
            body->SetRelPosition(vec3(t, 0, 1));
        }
        // Flush and pull are separate passes over all bodies: every push is done before the first
        // pull.
        for (BenchBody* body : bodies)
            body->ApplyPendingChanges();
        for (BenchBody* body : bodies)
            body->Tick(1.0f / 30);
        benchmark::DoNotOptimize(bodies.back()->GetVelocity());
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Done by hand while both the world and the domain are alive; the domain, declared later, is
    // destroyed first.
    domain.DestroyEntities();
    world.ProcessDestroyList();
}
BENCHMARK(FlushAndPull);

}  // namespace
}  // namespace Yx
